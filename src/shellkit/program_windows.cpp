#include "shellkit/program_windows.h"

#include <utility>

#include "base/percent_encoding.h"
#include "base/random.h"

namespace tw::shell {
namespace {

constexpr std::size_t kLabelTailLength = 10;

WindowSpec sized(std::string label, std::string page, std::string title, int width, int height, int min_width,
                 int min_height) {
    WindowSpec spec;
    spec.label = std::move(label);
    spec.page = std::move(page);
    spec.title = std::move(title);
    spec.width = width;
    spec.height = height;
    spec.min_width = min_width;
    spec.min_height = min_height;
    return spec;
}

}  // namespace

std::string new_window_label(std::string_view prefix) {
    return std::string(prefix) + new_uuid_text().substr(0, kLabelTailLength);
}

std::string compose_page(std::string_view mode, std::optional<std::int64_t> id, std::optional<std::int64_t> account,
                         const std::optional<std::string>& to, const std::optional<std::string>& stash) {
    std::string page = "index.html?view=compose&mode=" + url_query_encode(mode);
    if (id) page += "&id=" + std::to_string(*id);
    if (account) page += "&account=" + std::to_string(*account);
    if (to) page += "&to=" + url_query_encode(*to);
    if (stash) page += "&stash=" + url_query_encode(*stash);
    return page;
}

std::string message_page(std::int64_t id) { return "index.html?view=message&id=" + std::to_string(id); }

WindowSpec main_window_spec(std::string title) {
    WindowSpec spec = sized(kMainWindow, "index.html", std::move(title), 1340, 880, 920, 560);
    spec.centred = true;
    spec.file_drops = false;
    return spec;
}

WindowSpec compose_window_spec(std::string label, std::string page, std::string title) {
    return sized(std::move(label), std::move(page), std::move(title), 800, 740, 540, 440);
}

WindowSpec message_window_spec(std::string label, std::string page, std::string title) {
    return sized(std::move(label), std::move(page), std::move(title), 860, 760, 480, 360);
}

}  // namespace tw::shell
