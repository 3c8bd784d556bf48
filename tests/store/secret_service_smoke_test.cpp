// Proves the private Secret Service of the keyring wrapper works through the
// SecretService/SecretItem API: items are stored in the unlocked default
// collection, found by their attributes with their secret bytes intact,
// replaced when stored again, and cleared one by one.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

namespace {

struct GFree {
    void operator()(SecretService* p) const { g_object_unref(p); }
    void operator()(GHashTable* p) const { g_hash_table_unref(p); }
    void operator()(SecretValue* p) const { secret_value_unref(p); }
    void operator()(GList* p) const { g_list_free_full(p, g_object_unref); }
    void operator()(GError* p) const { g_error_free(p); }
};
using Service = std::unique_ptr<SecretService, GFree>;
using Attributes = std::unique_ptr<GHashTable, GFree>;
using Value = std::unique_ptr<SecretValue, GFree>;
using ItemList = std::unique_ptr<GList, GFree>;
using Error = std::unique_ptr<GError, GFree>;

const SecretSchema* test_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.tanglewick.test.SmokeSecret";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

void throw_if(GError* raw, const std::string& what) {
    Error error(raw);
    if (error) throw std::runtime_error(what + ": " + error->message);
}

Attributes attributes(const std::string& account, const std::string& kind) {
    Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(account.c_str()));
    g_hash_table_insert(table.get(), g_strdup("kind"), g_strdup(kind.c_str()));
    return table;
}

struct Found {
    std::string secret;
    std::string label;
    std::string account;
    bool locked;
};

class SecretServiceSmoke : public ::testing::Test {
protected:
    void SetUp() override {
        GError* error = nullptr;
        service_.reset(secret_service_get_sync(
            static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS),
            nullptr, &error));
        throw_if(error, "cannot reach the Secret Service");
        ASSERT_TRUE(service_);
    }

    void store(const std::string& account, const std::string& kind, const std::string& secret) {
        Value value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()),
                                     "application/octet-stream"));
        const std::string label = "Tanglewick test " + account + " " + kind;
        GError* error = nullptr;
        secret_service_store_sync(service_.get(), test_schema(), attributes(account, kind).get(),
                                  SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr,
                                  &error);
        throw_if(error, "store failed");
    }

    std::vector<Found> lookup(const std::string& account, const std::string& kind) {
        GError* error = nullptr;
        const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                          SECRET_SEARCH_LOAD_SECRETS);
        ItemList items(secret_service_search_sync(service_.get(), test_schema(),
                                                  attributes(account, kind).get(), flags, nullptr,
                                                  &error));
        throw_if(error, "search failed");
        std::vector<Found> found;
        for (GList* node = items.get(); node != nullptr; node = node->next)
            found.push_back(describe(static_cast<SecretItem*>(node->data)));
        return found;
    }

    void clear(const std::string& account, const std::string& kind) {
        GError* error = nullptr;
        secret_service_clear_sync(service_.get(), test_schema(), attributes(account, kind).get(),
                                  nullptr, &error);
        throw_if(error, "clear failed");
    }

private:
    static Found describe(SecretItem* item) {
        Found found{};
        found.locked = secret_item_get_locked(item) != FALSE;
        Value value(secret_item_get_secret(item));
        if (value) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value.get(), &length);
            found.secret.assign(bytes, length);
        }
        std::unique_ptr<gchar, decltype(&g_free)> label(secret_item_get_label(item), g_free);
        found.label = label ? label.get() : "";
        Attributes attrs(secret_item_get_attributes(item));
        const auto* account = static_cast<const gchar*>(g_hash_table_lookup(attrs.get(), "account"));
        found.account = account ? account : "";
        return found;
    }

    Service service_;
};

struct Entry {
    std::string account;
    std::string kind;
    std::string secret;
};

TEST_F(SecretServiceSmoke, StoredItemsAreFoundByAttributesAndClearedOneByOne) {
    const std::vector<Entry> entries = {
        {"acct-1", "password", "hunter2"},
        {"acct-1", "token", "refresh-token-for-acct-1"},
        {"acct-2", "password", std::string("bin\0ary\xff\xfe bytes", 15)},
        {"acct-3", "password", std::string(4096, 'k')},
    };
    for (const auto& e : entries) store(e.account, e.kind, e.secret);

    for (const auto& e : entries) {
        SCOPED_TRACE(e.account + "/" + e.kind);
        const auto found = lookup(e.account, e.kind);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_FALSE(found[0].locked);
        EXPECT_EQ(found[0].secret, e.secret);
        EXPECT_EQ(found[0].account, e.account);
        EXPECT_EQ(found[0].label, "Tanglewick test " + e.account + " " + e.kind);
    }

    clear("acct-1", "password");
    EXPECT_TRUE(lookup("acct-1", "password").empty());
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_EQ(lookup(entries[i].account, entries[i].kind).size(), 1u) << entries[i].account;
}

TEST_F(SecretServiceSmoke, StoringAgainReplacesTheSecret) {
    store("acct-9", "password", "first");
    store("acct-9", "password", "second");
    const auto found = lookup("acct-9", "password");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].secret, "second");
}

TEST_F(SecretServiceSmoke, MissingItemIsAnEmptyResultNotAnError) {
    EXPECT_TRUE(lookup("no-such-account", "password").empty());
    EXPECT_NO_THROW(clear("no-such-account", "password"));
}

}  // namespace
