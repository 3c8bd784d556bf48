#pragma once
// WebKit opens its inspector, with the pages and the native bridge they
// hold, to whoever reaches the address that either of these variables
// names. Only a build made for tests may let them through.
#include <array>

#include "base/test_hooks.h"

namespace tw::shell {

inline constexpr std::array<const char*, 2> kInspectorVariables = {"WEBKIT_INSPECTOR_SERVER",
                                                                   "WEBKIT_INSPECTOR_HTTP_SERVER"};

// Removes both variables from the process's environment unless `hooks`
// honour the inspector port, so that a user's environment cannot open an
// inspector on their mail. Call it at start, before any thread runs (the
// environment is not guarded). Never fails.
void forget_inspector_variables(const TestHooks& hooks);

// The same with the hooks of this build.
void forget_inspector_variables();

}  // namespace tw::shell
