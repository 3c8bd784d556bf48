#pragma once
// Environment hooks through which the tests steer the program. A build made
// for tests (the CMake option TW_TEST_HOOKS, which `make test` turns on and
// `make run` leaves off) honours them; any other build ignores them, so that
// nobody can weaken an installed program through its environment.
namespace tw {

struct TestHooks {
    // TANGLEWICK_DATA_DIR set: the user check answers yes without asking.
    bool data_dir_waives_user_check = false;
    // pkcheck is looked up on the search path instead of run from /usr/bin.
    bool pkcheck_from_search_path = false;
    // TANGLEWICK_DEBUG_PORT (with TANGLEWICK_DATA_DIR) opens the WebKit
    // inspector on that port, and WebKit's own inspector variables stay in
    // the environment.
    bool inspector_port = false;
    // TANGLEWICK_DATA_DIR set: WebDriver may take the web views over.
    bool webdriver_automation = false;
    // TANGLEWICK_DIALOG_ANSWERS (with TANGLEWICK_DATA_DIR) names a file the
    // file dialogs take their answers from instead of asking.
    bool file_dialog_answers = false;

    bool operator==(const TestHooks&) const = default;
};

inline constexpr TestHooks every_test_hook{true, true, true, true, true};

// The hooks this build honours: every one in a build made for tests, none
// in any other.
TestHooks test_hooks();

}  // namespace tw
