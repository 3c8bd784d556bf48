#include "shellkit/test_launch.h"

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

#include "shellkit/debug_port.h"

namespace tw::shell {
namespace {

std::vector<std::filesystem::path> paths_of_line(const std::string& line) {
    std::vector<std::filesystem::path> paths;
    std::istringstream fields(line);
    std::string path;
    while (std::getline(fields, path, '\t')) {
        if (!path.empty()) paths.emplace_back(path);
    }
    return paths;
}

}  // namespace

bool launched_by_webdriver(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && std::strcmp(argv[i], kAutomationArgument) == 0) return true;
    }
    return false;
}

BrowserArgs browser_args(const Environment& environment, const TestHooks& hooks, bool by_webdriver,
                         const char* folder_variable) {
    const bool folder_set = environment(folder_variable).has_value();
    const std::optional<std::string> port = environment(kDebugPortVariable);
    BrowserArgs args;
    if (hooks.inspector_port) {
        args.inspector_port = debug_port(folder_set, port ? std::optional<std::string_view>(*port) : std::nullopt);
    }
    args.allow_automation = hooks.webdriver_automation && folder_set && by_webdriver;
    return args;
}

ApplicationOptions program_options(std::string product_name, AssetBundle assets, const BrowserArgs& args) {
    ApplicationOptions options;
    options.product_name = std::move(product_name);
    options.assets = assets;
    options.debug_port = args.inspector_port;
    options.allow_automation = args.allow_automation;
    if (const Asset* icon = program_icons().find("128x128.png")) options.window_icon_png = icon->bytes;
    return options;
}

std::optional<std::filesystem::path> dialog_answers_file(const Environment& environment, const TestHooks& hooks,
                                                         const char* folder_variable) {
    if (!hooks.file_dialog_answers || !environment(folder_variable)) return std::nullopt;
    std::optional<std::string> file = environment(kDialogAnswersVariable);
    if (!file || file->empty()) return std::nullopt;
    return std::filesystem::path(*file);
}

std::vector<std::filesystem::path> take_dialog_answer(const std::filesystem::path& file) {
    static std::mutex one_reader;
    std::lock_guard lock(one_reader);
    std::ifstream in(file);
    std::string first;
    if (!in || !std::getline(in, first)) return {};
    std::ostringstream rest;
    rest << in.rdbuf();
    in.close();
    std::ofstream(file, std::ios::trunc) << rest.str();
    return paths_of_line(first);
}

}  // namespace tw::shell
