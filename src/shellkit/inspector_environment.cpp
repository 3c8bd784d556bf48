#include "shellkit/inspector_environment.h"

#include <cstdlib>

namespace tw::shell {

void forget_inspector_variables(const TestHooks& hooks) {
    if (hooks.inspector_port) return;
    for (const char* name : kInspectorVariables) ::unsetenv(name);
}

void forget_inspector_variables() { forget_inspector_variables(test_hooks()); }

}  // namespace tw::shell
