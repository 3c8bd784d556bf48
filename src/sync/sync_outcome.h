#pragma once
// What a replay or a folder synchronisation leaves for the rest of the pass:
// the server folders to synchronise next, and the problems the account's
// status should show although the pass went on.
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tw::sync {

struct SyncOutcome {
    std::set<std::string> touched;      // server paths of folders to synchronise next
    std::vector<std::string> problems;  // changes the server did not take, folders skipped

    void merge(SyncOutcome&& other) {
        touched.merge(other.touched);
        for (auto& problem : other.problems) problems.push_back(std::move(problem));
    }
};

}  // namespace tw::sync
