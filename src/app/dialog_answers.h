#pragma once
// Answers to the client's file dialogs written down beforehand, for tests
// that drive the real window and cannot click in a system dialog (see
// shellkit/test_launch.h). Only a build made for tests reads them.
#include <filesystem>
#include <optional>

#include "app/environment.h"
#include "base/test_hooks.h"
#include "shellkit/test_launch.h"

namespace tw::app {

using shell::take_dialog_answer;

// The file TANGLEWICK_DIALOG_ANSWERS names, with the hook and
// TANGLEWICK_DATA_DIR set; nothing otherwise.
std::optional<std::filesystem::path> dialog_answers_file(const Environment& environment, const TestHooks& hooks);

}  // namespace tw::app
