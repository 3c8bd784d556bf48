#pragma once
// Which message list the page shows. Unknown kind, role or sort texts are no
// reading error: the list queries give them their meaning.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "records/record.h"

namespace tw::records {

struct View {
    std::optional<std::int64_t> account_id;  // none: every account in scope
    std::string kind;                        // "role", "folder" or "starred"
    std::optional<std::string> role;         // none: the empty role
    std::optional<std::int64_t> folder_id;
    std::optional<std::string> sort;  // "date", "from", "to", "subject", "size"
    std::optional<bool> desc;         // only false sorts ascending

    bool operator==(const View&) const = default;
};

template <>
struct Record<View> {
    static constexpr std::string_view name = "View";
    static constexpr Travel travel = Travel::read;
    static constexpr auto fields = std::tuple{
        field("account_id", &View::account_id),
        field("kind", &View::kind),
        field("role", &View::role),
        field("folder_id", &View::folder_id),
        defaulted("sort", &View::sort),
        defaulted("desc", &View::desc),
    };
};

}  // namespace tw::records
