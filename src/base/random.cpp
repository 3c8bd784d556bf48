#include "store/random.h"

#include <algorithm>
#include <climits>

#include <openssl/rand.h>

#include "base/openssl.h"

namespace tw::store {

void random_bytes(std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::size_t chunk = std::min<std::size_t>(buffer.size() - done, INT_MAX);
        if (RAND_bytes(buffer.data() + done, static_cast<int>(chunk)) != 1)
            ossl::abort_with_error_text("fatal: system random numbers (", ")");
        done += chunk;
    }
}

}  // namespace tw::store
