#pragma once
// Small helpers shared by the store tests: files, environment, keys, errors.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "base/error.h"
#include "store/sealed_file.h"
#include "store/store_key.h"

namespace tw::test {

// The user's text of the Error the action throws; empty when it succeeds.
std::string error_of(auto&& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.message();
    }
    return "";
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777u;
}

// A database key text with the given characters.
inline store::DatabaseKeyText key_text_of(std::string_view text) {
    store::DatabaseKeyText key(text.size());
    std::copy(text.begin(), text.end(), key.data());
    return key;
}

inline store::RawKey filled_key(std::uint8_t byte) {
    store::RawKey key{};
    key.fill(byte);
    return key;
}

// Sets (or unsets) one environment variable for the life of the object.
class EnvGuard {
public:
    EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    ~EnvGuard() { set(old_); }

    void set(const std::optional<std::string>& value) {
        if (value) ::setenv(name_, value->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The process's umask for the life of the object.
class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask) : before_(::umask(mask)) {}
    UmaskGuard(const UmaskGuard&) = delete;
    UmaskGuard& operator=(const UmaskGuard&) = delete;
    ~UmaskGuard() { ::umask(before_); }

private:
    mode_t before_;
};

}  // namespace tw::test
