// Wiping secrets: every byte the string's buffer held is cleared, also
// those past its end from an earlier, longer content.
#include <gtest/gtest.h>

#include <string>

#include "base/secure_wipe.h"

namespace tw {
namespace {

TEST(SecureWipe, ClearsTheWholeBufferOfAString) {
    std::string secret(100, 'k');
    secret.resize(10);  // the other 90 characters still sit in the buffer
    const std::size_t capacity = secret.capacity();
    const char* buffer = secret.data();
    secure_wipe(secret);
    EXPECT_TRUE(secret.empty());
    ASSERT_EQ(secret.capacity(), capacity);
    ASSERT_EQ(secret.data(), buffer);
    for (std::size_t at = 0; at < capacity; ++at) ASSERT_EQ(buffer[at], '\0') << at;
}

}  // namespace
}  // namespace tw
