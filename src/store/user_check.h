#pragma once
// The user check before the recovery key is shown or renewed: polkit's
// pkcheck confirms, with the user's interaction, that the person at the
// computer is the logged-in user. It blocks until the user answers: call it
// on a worker thread, never on the main thread.
#include <string>
#include <string_view>

#include "base/test_hooks.h"

namespace tw::store {

inline constexpr std::string_view application_id = "org.tanglewick.Tanglewick";
// The polkit action of the check, defined by the policy file shipped in
// data/polkit.
inline constexpr std::string_view verify_user_action = "org.tanglewick.Tanglewick.verify-user";
// The system's pkcheck, run by its full path: a program of the same name
// earlier on the search path must not answer for it.
inline constexpr std::string_view system_pkcheck = "/usr/bin/pkcheck";

// The polkit subject "<pid>,<start time>,<uid>" of a process from the texts
// of its /proc/<pid>/stat and /proc/<pid>/status. Throws Error "unreadable
// /proc/self/stat" or "unreadable /proc/self/status".
std::string process_subject(long pid, std::string_view stat_text, std::string_view status_text);

// The pkcheck to run: system_pkcheck, or with the hook of a test build
// "pkcheck" looked up on the search path.
std::string pkcheck_program(const TestHooks& hooks);

// Runs pkcheck for this process. True: confirmed; false: refused or
// dismissed by the user (the caller answers "cancelled"). Throws Error
// "Checking who you are needs polkit (the policykit-1 package)" when pkcheck
// cannot be started, "Checking who you are needs a polkit authentication
// agent, and none is running" for exit status 2, and "Could not check who
// you are. Is Tanglewick installed from its .deb package? (<its error
// output>)" for any other end; or the system's text when /proc cannot be
// read.
bool verify_user(const TestHooks& hooks = test_hooks());

// True when the check answers yes without asking: only in a test build, and
// only while TANGLEWICK_DATA_DIR is set (to anything).
bool user_check_waived(const TestHooks& hooks = test_hooks());

// True at once when the check is waived; otherwise verify_user.
bool user_check_task(const TestHooks& hooks = test_hooks());

}  // namespace tw::store
