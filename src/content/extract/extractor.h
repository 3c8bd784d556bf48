#pragma once
// Finding and running tanglewick-extract, the program that reads PDF and
// office documents for the search index in a confined process of its own.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "content/extract/confined_run.h"
#include "content/extract/extractor_protocol.h"

namespace tw::content {

inline constexpr std::string_view extractor_file_name = "tanglewick-extract";

// The extractor that belongs to the program at `program`: beside it (the
// build tree, or a flat install) or in ../libexec/tanglewick/ from its folder
// (an installed layout). Nothing when neither is an executable file.
std::optional<std::filesystem::path> find_extractor_near(const std::filesystem::path& program);

// The extractor of the running program (/proc/self/exe), looked up once;
// builds made for tests fall back to the one in their build tree, since the
// test programs do not lie beside it. Nothing when there is none.
const std::optional<std::filesystem::path>& extractor_program();

// Runs `program` on `data` read as `kind` and calls `each_piece` with the
// pieces of text it gave. False, without a call, when the extractor fails,
// crashes, is stopped by a limit or writes anything but a complete answer.
bool run_extractor(const std::filesystem::path& program, extractor::DocumentKind kind, std::string_view data,
                   const ConfinementLimits& limits, const std::function<void(std::string_view)>& each_piece);

}  // namespace tw::content
