#include "app/dialog_answers.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "app/data_dir.h"

namespace tw::app {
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

std::optional<std::filesystem::path> dialog_answers_file(const Environment& environment, const TestHooks& hooks) {
    if (!hooks.file_dialog_answers || !environment(kDataDirVariable)) return std::nullopt;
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

}  // namespace tw::app
