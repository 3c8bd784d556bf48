#include "store/random.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <openssl/rand.h>

#include "base/error.h"
#include "base/openssl.h"

namespace tw::store {

void random_bytes(std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::size_t chunk = std::min<std::size_t>(buffer.size() - done, INT_MAX);
        if (RAND_bytes(buffer.data() + done, static_cast<int>(chunk)) != 1) {
            log_diagnostic("fatal: system random numbers (" + ossl::take_error_text() + ")");
            std::abort();
        }
        done += chunk;
    }
}

}  // namespace tw::store
