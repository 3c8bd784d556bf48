#pragma once
// Answers to the program's file dialogs written down beforehand, for tests
// that drive the real window and cannot click in a system dialog. Only a
// build made for tests reads them.
#include <filesystem>
#include <optional>
#include <vector>

#include "app/environment.h"
#include "base/test_hooks.h"

namespace tw::app {

inline constexpr const char* kDialogAnswersVariable = "TANGLEWICK_DIALOG_ANSWERS";

// With the hook: the file TANGLEWICK_DIALOG_ANSWERS names, when it and
// TANGLEWICK_DATA_DIR are both set and it is not empty. Nothing otherwise.
std::optional<std::filesystem::path> dialog_answers_file(const Environment& environment, const TestHooks& hooks);

// Takes the file's first line away and answers its paths, which tabs
// separate; an empty line, a used-up or unreadable file answer none (the
// dialog was cancelled). One dialog at a time reads the file.
std::vector<std::filesystem::path> take_dialog_answer(const std::filesystem::path& file);

}  // namespace tw::app
