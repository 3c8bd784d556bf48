// Secrets in memory: wiping reaches every byte a string can hold, and a
// secret taken over from a string leaves nothing of itself behind there.
#include "base/secret_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

// Every byte of the string's storage, terminator slot excluded.
bool storage_is_zero(const std::string& text) {
    for (std::size_t i = 0; i < text.capacity(); ++i) {
        if (text.data()[i] != '\0') return false;
    }
    return true;
}

TEST(Wipe, ClearsTheWholeCapacityNotOnlyTheText) {
    std::string text(100, 'p');
    text.resize(3);  // the earlier, longer value still sits in the buffer
    wipe(text);
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(storage_is_zero(text));
}

TEST(SecretText, TakingOverAStringLeavesNoCopyInIt) {
    for (const std::string& value : {std::string("short pw"), std::string(64, 's')}) {
        SCOPED_TRACE(value.size());
        std::string source = value;
        SecretText secret(std::move(source));
        EXPECT_EQ(secret.view(), value);
        EXPECT_TRUE(storage_is_zero(source));

        SecretText moved(std::move(secret));
        EXPECT_EQ(moved.view(), value);
        EXPECT_TRUE(secret.empty());
        SecretText assigned;
        assigned = std::move(moved);
        EXPECT_EQ(assigned.view(), value);
        EXPECT_TRUE(moved.empty());
        EXPECT_EQ(std::string(assigned.c_str()), value);
    }
}

TEST(WipeOnExit, WipesHoweverTheScopeEnds) {
    std::string buffer;
    try {
        const WipeOnExit guard(buffer);
        buffer = "LOGIN \"me\" \"secret\"";
        throw std::runtime_error("send failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(buffer.empty());
    EXPECT_TRUE(storage_is_zero(buffer));
}

}  // namespace
}  // namespace tw
