#include "base/test_hooks.h"

namespace tw {

TestHooks test_hooks() {
#ifdef TW_TEST_HOOKS
    return every_test_hook;
#else
    return {};
#endif
}

}  // namespace tw
