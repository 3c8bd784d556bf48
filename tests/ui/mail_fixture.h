#pragma once
// A mail database for the front end's checks in the real window: three
// accounts with folders (roles, nested project folders, folders kept only
// on this computer) and generated messages, `big_inbox` of them in the first
// account's inbox, with their search rows. Encrypted like a real store, with
// a fixed key instead of the keyring's. Deterministic for a given size.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "store/db/connection.h"

namespace tw::test {

class MailFixture {
public:
    explicit MailFixture(int big_inbox);
    ~MailFixture();
    MailFixture(const MailFixture&) = delete;
    MailFixture& operator=(const MailFixture&) = delete;

    store::db::Connection& db() { return *connection_; }
    const std::filesystem::path& data_dir() const { return dir_; }

private:
    void fill(int big_inbox);

    std::filesystem::path dir_;
    std::optional<store::db::Connection> connection_;
};

}  // namespace tw::test
