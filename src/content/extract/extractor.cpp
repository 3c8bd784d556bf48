#include "content/extract/extractor.h"

#include <unistd.h>

#include <string>
#include <system_error>

#include "base/error.h"

namespace tw::content {
namespace {

bool is_executable_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> running_program() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> look_up_extractor() {
    if (const auto program = running_program()) {
        if (auto found = find_extractor_near(*program)) return found;
    }
#ifdef TW_EXTRACTOR_BUILD_PATH
    if (is_executable_file(TW_EXTRACTOR_BUILD_PATH)) return std::filesystem::path(TW_EXTRACTOR_BUILD_PATH);
#endif
    log_diagnostic("the attachment text extractor (" + std::string(extractor_file_name) +
                   ") is missing: attachments are indexed by name only");
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> find_extractor_near(const std::filesystem::path& program) {
    const std::filesystem::path folder = program.parent_path();
    for (const std::filesystem::path& candidate :
         {folder / extractor_file_name, folder / ".." / "libexec" / "tanglewick" / extractor_file_name}) {
        if (is_executable_file(candidate)) return candidate.lexically_normal();
    }
    return std::nullopt;
}

const std::optional<std::filesystem::path>& extractor_program() {
    static const std::optional<std::filesystem::path> program = look_up_extractor();
    return program;
}

bool run_extractor(const std::filesystem::path& program, extractor::DocumentKind kind, std::string_view data,
                   const ConfinementLimits& limits, const std::function<void(std::string_view)>& each_piece) {
    const ConfinedProgram command{program, {std::string(extractor::kind_argument(kind))}};
    const auto output = run_confined(command, data, limits).success_output();
    return output && extractor::read_output(*output, each_piece);
}

}  // namespace tw::content
