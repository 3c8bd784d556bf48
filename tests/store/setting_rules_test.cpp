// Which setting keys the desktop and a remote viewer may write, and the
// value size limit.
#include <gtest/gtest.h>

#include <string>

#include "store/db/setting_rules.h"

namespace {

using tw::store::db::SettingWriter;
using tw::store::db::setting_key_writable;
using tw::store::db::setting_value_fits;

TEST(SettingRules, KeysEachWriterMaySet) {
    struct Case {
        std::string key;
        bool desktop;
        bool remote;
    };
    const Case cases[] = {
        {"columns", true, false},           {"sort", true, false},
        {"layout", true, false},            {"list_side", true, false},
        {"list_stack", true, false},        {"reply_window", true, false},
        {"remote_senders", true, true},     {"block_remote", true, true},
        {"index_attachments", true, true},  {"archive_local_7", true, false},
        {"archive_local_+7", true, false},  {"archive_local_-3", true, false},
        {"archive_local_9223372036854775807", true, false},
        {"archive_local_", false, false},   {"archive_local_7a", false, false},
        {"archive_local_+", false, false},  {"archive_local_+-3", false, false},
        {"archive_local_ 7", false, false}, {"archive_local_99999999999999999999", false, false},
        {"remote_port", false, false},      {"remote_enabled", false, false},
        {"Sort", false, false},             {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(setting_key_writable(c.key, SettingWriter::desktop), c.desktop);
        EXPECT_EQ(setting_key_writable(c.key, SettingWriter::remote), c.remote);
    }
}

TEST(SettingRules, ValuesUpTo100000Bytes) {
    EXPECT_TRUE(setting_value_fits(""));
    EXPECT_TRUE(setting_value_fits(std::string(100000, 'x')));
    EXPECT_FALSE(setting_value_fits(std::string(100001, 'x')));
}

}  // namespace
