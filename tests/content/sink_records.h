#pragma once
// What the test harness's SMTP sink saved: one JSON record per accepted
// message in its messages directory, found here by a marker the message's
// bytes hold (tests put a unique one in the subject).
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/base64.h"

namespace tw::test {

// The message bytes of a sink record; nothing when they do not decode.
inline std::optional<std::string> sink_record_bytes(const nlohmann::json& record) {
    const auto bytes = tw::base64_decode(record["data_base64"].get<std::string>());
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Every record the sink (its peer description) saved whose message bytes
// hold `marker`.
inline std::vector<nlohmann::json> sink_records_with(const nlohmann::json& sink, const std::string& marker) {
    std::vector<nlohmann::json> found;
    for (const auto& entry : std::filesystem::directory_iterator(sink["messages_dir"].get<std::string>())) {
        if (entry.path().extension() != ".json") continue;
        std::ifstream in(entry.path());
        auto record = nlohmann::json::parse(in);
        const auto bytes = sink_record_bytes(record);
        if (bytes && bytes->find(marker) != std::string::npos) found.push_back(std::move(record));
    }
    return found;
}

}  // namespace tw::test
