#include "base/os_error.h"

#include <system_error>

namespace tw {

std::string os_error_text(int error_number) {
    return std::generic_category().message(error_number);
}

}  // namespace tw
