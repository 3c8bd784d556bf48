// The session table on a clock the test moves: tokens, the six checks, the
// 12-hour idle rule, eviction of the least recently used, and every way a
// session ends telling its id once so that its upload folder goes.
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote/session_table.h"
#include "remote/tokens.h"
#include "support/temp_dir.h"

namespace tw::remote {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const boost::asio::ip::address kPeer = boost::asio::ip::make_address("127.0.0.9");

// Each test drives one SessionTable through two hooks: the table reads the time from now_, so a
// test ages sessions by adding to it, and it reports ended sessions into ended_. Both are declared
// before table_, so they are built before it and destroyed after it.
class SessionTableTest : public testing::Test {
protected:
    SteadyClock::time_point now_ = SteadyClock::time_point{} + 1000h;
    std::vector<SessionId> ended_;
    // The second callback appends rather than assigns, so ended_ gathers the ids of all endings in
    // a test and a session reported twice would show up as an extra entry.
    SessionTable table_{[this] { return now_; },
                        [this](const std::vector<SessionId>& ids) { ended_.insert(ended_.end(), ids.begin(), ids.end()); }};

    // Passing no token asks for a new session, and only a new session carries a token, so the
    // dereference would not hold for a start that joins an existing one.
    std::string start(AccountIds accounts, const std::string& device = "laptop") {
        return *table_.start_session(std::nullopt, accounts, device, "Laptop", kPeer).token;
    }
    // A session's id is the first 16 hex digits of its token's hash, which lets a test work out
    // the expected id without asking the table.
    static SessionId id_of(const std::string& token) { return *SessionId::parse(token_hash(token).substr(0, 16)); }
};

TEST(Tokens, AreFortyThreeUrlSafeCharactersHashedToSixtyFourHexDigits) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string token = new_device_token();
        ASSERT_EQ(token.size(), kTokenChars);
        EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << token;
        // A repeated token makes insert return false, so this is the uniqueness check over the 200
        // tokens.
        EXPECT_TRUE(seen.insert(token).second);
    }
    // A fixed answer for a fixed input pins the hash function itself and not just its length.
    // Changing it would also change the session ids that id_of takes from it.
    EXPECT_EQ(token_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(SessionTableTest, TheChecksAnswerTheLiveSessionAndCountAsUse) {
    const std::string token = start({3, 1});
    EXPECT_EQ(table_.check_accounts(token), (AccountIds{3, 1}));
    EXPECT_EQ(table_.check_device(token), "laptop");
    EXPECT_TRUE(table_.check_add_upload(token, "/u/a"));
    EXPECT_TRUE(table_.check_add_paths(token, {"/d/b", "/d/c"}));
    // One path came in through check_add_upload and two through check_add_paths, and the command
    // sees them all together.
    EXPECT_EQ(table_.check_command(token)->attachable, (AttachablePaths{"/u/a", "/d/b", "/d/c"}));
    EXPECT_EQ(table_.check_command(token)->id, table_.check_upload_size(token, 0).id) << "the command knows its session";
    // Besides a well-formed stranger, the list has a token far longer than the 43 characters of a
    // real one and an empty one. They must be answered as no session, not as an error.
    for (const std::string& other : {std::string("unknown"), std::string(129, 'x'), std::string()}) {
        EXPECT_FALSE(table_.check_accounts(other));
        EXPECT_FALSE(table_.check_add_upload(other, "/u/x"));
        EXPECT_EQ(table_.check_upload_size(other, 1).kind, UploadGrant::Kind::no_session);
    }
    // Each check restarts the idle time: 11 hours apart, four times over.
    for (int i = 0; i < 4; ++i) {
        // The loop covers 44 hours in steps below the 12-hour limit. If check_device did not count
        // as use, the second pass, 22 hours in, would already fail.
        now_ += 11h;
        ASSERT_TRUE(table_.check_device(token)) << i;
    }
}

TEST_F(SessionTableTest, UploadsSummingToOneGibibyteAreGrantedAndOneByteMoreIsNot) {
    const std::string token = start({1});
    // With 10 bytes left, 11 are refused without being added, 10 then land exactly on the limit,
    // and after that a single byte is too many.
    const UploadGrant first = table_.check_upload_size(token, kSessionUploadLimit - 10);
    EXPECT_EQ(first.kind, UploadGrant::Kind::granted);
    EXPECT_EQ(first.id, id_of(token));
    EXPECT_EQ(table_.check_upload_size(token, 11).kind, UploadGrant::Kind::over_limit);
    // Added to a total of limit - 10, this size would wrap around to limit - 11 and look
    // acceptable, so the table has to compare without overflowing.
    EXPECT_EQ(table_.check_upload_size(token, UINT64_MAX).kind, UploadGrant::Kind::over_limit);
    EXPECT_EQ(table_.check_upload_size(token, 10).kind, UploadGrant::Kind::granted) << "the total stayed";
    EXPECT_EQ(table_.check_upload_size(token, 1).kind, UploadGrant::Kind::over_limit);
}

TEST_F(SessionTableTest, EmptyUploadsCountTowardTenThousandPerSession) {
    const std::string token = start({1});
    // Zero-byte uploads never move the byte total, so only the count can stop them: the last
    // allowed one is granted and the next is over the limit.
    for (std::size_t i = 0; i < kSessionUploadCount; ++i)
        ASSERT_EQ(table_.check_upload_size(token, 0).kind, UploadGrant::Kind::granted) << i;
    EXPECT_EQ(table_.check_upload_size(token, 0).kind, UploadGrant::Kind::over_limit);
    const std::string fresh = start({1});
    EXPECT_EQ(table_.check_upload_size(fresh, 0).kind, UploadGrant::Kind::granted) << "a new session starts at zero";
}

TEST_F(SessionTableTest, TwelveHoursIdleIsLiveAndHalfASecondMoreEndsTheSessionAtItsNextUse) {
    const std::string token = start({1});
    // Exactly twelve hours still counts as live, so the limit is inclusive. The check_accounts
    // below then restarts the idle time from here.
    now_ += kSessionIdle;
    EXPECT_TRUE(table_.session_exists(token));
    EXPECT_TRUE(table_.check_accounts(token));
    // The half second catches a comparison made in whole seconds, which would round the idle time
    // down to twelve hours and keep the session.
    now_ += kSessionIdle + 500ms;
    EXPECT_FALSE(table_.session_accounts(token)) << "stale";
    EXPECT_EQ(table_.size(), 1u) << "session_accounts neither refreshes nor removes";
    EXPECT_TRUE(ended_.empty());
    // Unlike session_accounts, this check removes the stale session it meets and reports its id.
    EXPECT_FALSE(table_.check_accounts(token));
    EXPECT_EQ(table_.size(), 0u);
    EXPECT_EQ(ended_, std::vector<SessionId>{id_of(token)}) << "an expired session ends with its uploads";
}

TEST_F(SessionTableTest, TheSixtyFifthSessionEvictsTheLeastRecentlyUsed) {
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < kMaxSessions; ++i) {
        tokens.push_back(start({1}, "d" + std::to_string(i)));
        // One second between starts gives each session its own last use, so which one is oldest is
        // never a tie.
        now_ += 1s;
    }
    // This use moves the first session to the recent end, leaving tokens[1] as the oldest when the
    // next start needs room.
    ASSERT_TRUE(table_.check_accounts(tokens[0])) << "the oldest is used again";
    const std::string newest = start({1}, "d64");
    EXPECT_EQ(table_.size(), kMaxSessions);
    EXPECT_TRUE(table_.check_accounts(tokens[0]));
    EXPECT_FALSE(table_.check_accounts(tokens[1])) << "the least recently used went";
    EXPECT_TRUE(table_.check_accounts(newest));
    EXPECT_EQ(ended_, std::vector<SessionId>{id_of(tokens[1])}) << "an evicted session ends with its uploads";
}

TEST_F(SessionTableTest, ALiveTokenJoinsItsSessionAndAStaleOneMakesANewSession) {
    const std::string token = start({1});
    // Joining adds the new accounts to the session's own, with account 1 appearing once, and hands
    // out no token because the caller already holds it.
    const SessionStart joined = table_.start_session(token, {2, 1}, "laptop", "Laptop", kPeer);
    EXPECT_FALSE(joined.token);
    EXPECT_EQ(joined.accounts, (AccountIds{1, 2}));
    EXPECT_EQ(table_.check_accounts(token), (AccountIds{1, 2}));
    const SessionStart fresh = table_.start_session(std::string("unknown"), {2}, "laptop", "Laptop", kPeer);
    ASSERT_TRUE(fresh.token);
    EXPECT_NE(*fresh.token, token);
    now_ += kSessionIdle + 1s;
    const SessionStart after_stale = table_.start_session(token, {3}, "laptop", "Laptop", kPeer);
    ASSERT_TRUE(after_stale.token);
    // The stale session's accounts 1 and 2 are not carried into the new one.
    EXPECT_EQ(after_stale.accounts, AccountIds{3});
}

TEST_F(SessionTableTest, DeviceIdsAreKeptWholeAndNamesLoseControlCharactersAndAreCut) {
    const std::string long_id(256, 'i');
    start({1}, long_id);
    // The bytes c2 85 are UTF-8 for the control character U+0085, so removal has to work on
    // characters beyond ASCII too.
    table_.start_session(std::nullopt, {1}, "other", std::string("Bob\x01\x1f\x7f") + "\xc2\x85" + std::string(100, 'n'),
                         kPeer);
    std::vector<LiveSession> live = table_.live_sessions();
    ASSERT_EQ(live.size(), 2u);
    std::sort(live.begin(), live.end(), [](const auto& a, const auto& b) { return a.device_id < b.device_id; });
    EXPECT_EQ(live[0].device_id, long_id) << "one form of the id, as the remembered rows keep it";
    // Three letters and 77 more make 80 characters. The cut comes after the removal, otherwise the
    // dropped characters would have used up part of the 80.
    EXPECT_EQ(live[1].device_name, "Bob" + std::string(77, 'n'));
    EXPECT_EQ(table_.end_device_sessions(long_id).size(), 1u);
}

TEST_F(SessionTableTest, EndingsTellEachSessionOnce) {
    const std::string a = start({1, 2}, "laptop");
    const std::string b = start({2}, "phone");
    const std::string c = start({1}, "laptop");
    const std::string d = start({3}, "tablet");
    // Session a held accounts 1 and 2 and lives on with 1, while b held only 2 and ends.
    EXPECT_EQ(table_.drop_account(2), std::vector<SessionId>{id_of(b)}) << "only those left empty end";
    EXPECT_EQ(table_.check_accounts(a), AccountIds{1});
    const std::vector<SessionId> laptop = table_.end_device_sessions("laptop");
    EXPECT_EQ(std::set<std::string>({laptop.at(0).text(), laptop.at(1).text()}),
              std::set<std::string>({id_of(a).text(), id_of(c).text()}));
    EXPECT_EQ(table_.end_session(d), id_of(d));
    EXPECT_FALSE(table_.end_session(d));
    const std::string e = start({4});
    EXPECT_EQ(table_.end_all_sessions(), std::vector<SessionId>{id_of(e)});
    // Five entries here and five distinct ids below together prove that b, a, c, d and e were each
    // told exactly once.
    EXPECT_EQ(ended_.size(), 5u);
    EXPECT_EQ(std::set<std::string>(
                  {ended_[0].text(), ended_[1].text(), ended_[2].text(), ended_[3].text(), ended_[4].text()})
                  .size(),
              5u);
}

TEST(SessionUploads, AnEndedSessionsUploadFolderIsRemoved) {
    const test::TempDir data;
    // Time plays no part here, so the clock is left empty. The ending callback is the one that
    // deletes upload folders under the data directory.
    SessionTable table({}, remove_upload_dirs_of(data.path()));
    const std::string token = *table.start_session(std::nullopt, {1}, "d", "n", kPeer).token;
    const UploadGrant grant = table.check_upload_size(token, 3);
    const fs::path dir = session_upload_dir(data.path(), *grant.id);
    // Without this the final check would pass even if the folder had never been there.
    ASSERT_TRUE(fs::is_directory(dir));
    table.end_all_sessions();
    EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
}  // namespace tw::remote
