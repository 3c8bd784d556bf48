// Command pieces and the session's state table: what goes on the wire is
// quoted so that no outside text ends a command early, and each state lets
// through exactly the commands it allows.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imap/command.h"
#include "imap/errors.h"
#include "imap/session_state.h"

namespace {

using namespace tw::imap;

TEST(Command, QuotesEscapeQuoteAndBackslashAndRefuseLineBreaks) {
    struct Case {
        std::string text;
        std::string expected;  // "error" when refused
    };
    const std::vector<Case> cases = {
        {"INBOX", "\"INBOX\""},
        {"", "\"\""},
        {"a \"b\" c", "\"a \\\"b\\\" c\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"Entw&APw-rfe", "\"Entw&APw-rfe\""},
        {"pass\r\na2 DELETE INBOX", "error"},
        {"line\nfeed", "error"},
        {std::string("nul\0byte", 8), "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            EXPECT_EQ(tw::imap::quoted(c.text), c.expected);
        } catch (const ImapError& error) {
            EXPECT_EQ(c.expected, "error");
            EXPECT_EQ(error.failure(), ImapFailure::usage);
        }
    }
}

TEST(Command, UidSetsAndFlagLists) {
    EXPECT_EQ(uid_set({}), "");
    EXPECT_EQ(uid_set({7}), "7");
    EXPECT_EQ(uid_set({9, 3, 4, 4294967295u}), "9,3,4,4294967295");
    EXPECT_EQ(flag_list({}), "()");
    EXPECT_EQ(flag_list({"\\Seen", "\\Flagged", "$Label1"}), "(\\Seen \\Flagged $Label1)");
    for (const std::string bad : {"", "\\", "two words", "a)b", "\\Se\\en", "x\r\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(flag_list({bad}), ImapError);
    }
}

TEST(SessionState, EachStateAllowsItsCommands) {
    using S = SessionState;
    using C = CommandKind;
    struct Case {
        S state;
        C command;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {S::not_authenticated, C::capability, true},  {S::not_authenticated, C::starttls, true},
        {S::not_authenticated, C::login, true},       {S::not_authenticated, C::authenticate, true},
        {S::not_authenticated, C::list, false},       {S::not_authenticated, C::select, false},
        {S::not_authenticated, C::logout, true},      {S::authenticated, C::login, false},
        {S::authenticated, C::starttls, false},       {S::authenticated, C::list, true},
        {S::authenticated, C::select, true},          {S::authenticated, C::create, true},
        {S::authenticated, C::append, true},          {S::authenticated, C::uid_fetch, false},
        {S::authenticated, C::expunge, false},        {S::authenticated, C::idle, false},
        {S::selected, C::uid_fetch, true},            {S::selected, C::uid_move, true},
        {S::selected, C::idle, true},                 {S::selected, C::select, true},
        {S::selected, C::authenticate, false},        {S::selected, C::idle_done, false},
        {S::idling, C::idle_done, true},              {S::idling, C::uid_fetch, false},
        {S::idling, C::logout, false},                {S::logged_out, C::capability, false},
        {S::broken, C::logout, false},                {S::broken, C::uid_fetch, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(state_name(c.state)) + " / command " + std::to_string(static_cast<int>(c.command)));
        EXPECT_EQ(command_allowed(c.state, c.command), c.allowed);
    }
}

TEST(SessionState, CommandsMoveBetweenStates) {
    using S = SessionState;
    using C = CommandKind;
    struct Case {
        S before;
        C command;
        bool ok;
        S after;
    };
    const std::vector<Case> cases = {
        {S::not_authenticated, C::login, true, S::authenticated},
        {S::not_authenticated, C::login, false, S::not_authenticated},
        {S::not_authenticated, C::authenticate, true, S::authenticated},
        {S::not_authenticated, C::starttls, true, S::not_authenticated},
        {S::authenticated, C::select, true, S::selected},
        {S::selected, C::select, false, S::authenticated},
        {S::selected, C::uid_fetch, false, S::selected},
        {S::selected, C::idle, true, S::idling},
        {S::idling, C::idle_done, true, S::selected},
        {S::selected, C::logout, true, S::logged_out},
        {S::authenticated, C::create, false, S::authenticated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(state_name(c.before)) + (c.ok ? " ok" : " refused"));
        EXPECT_EQ(state_after(c.before, c.command, c.ok), c.after);
    }
}

}  // namespace
