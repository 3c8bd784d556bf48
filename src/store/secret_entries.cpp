/*
 * Reads, writes and deletes secrets in the desktop's Secret Service through libsecret, finding
 * each item by its service and user attributes. The client functions connect anew for each
 * operation and throw ClientError; the public functions turn that into an Error worded for their
 * callers, or swallow it in the noexcept deletes. The binary store key travels through get_secret
 * and set_secret as base64 text.
 */
#include "store/secret_entries.h"

#include <cstdlib>
#include <memory>

#include <libsecret/secret.h>
#include <openssl/crypto.h>

#include "base/base64.h"
#include "base/error.h"
#include "base/white_space.h"

namespace tw::store {
namespace {

// ---- The secret-store client: four operations on one (service, user) item.

struct GDeleter {
    void operator()(SecretService* p) const { g_object_unref(p); }
    void operator()(GHashTable* p) const { g_hash_table_unref(p); }
    void operator()(SecretValue* p) const { secret_value_unref(p); }
    // The search result owns both its list nodes and a reference to each item, so both are
    // released together.
    void operator()(GList* p) const { g_list_free_full(p, g_object_unref); }
    void operator()(GError* p) const { g_error_free(p); }
};
using Service = std::unique_ptr<SecretService, GDeleter>;
using Attributes = std::unique_ptr<GHashTable, GDeleter>;
using Value = std::unique_ptr<SecretValue, GDeleter>;
using ItemList = std::unique_ptr<GList, GDeleter>;
using GErrorPtr = std::unique_ptr<GError, GDeleter>;

// The client's own description of a failure; the callers put it into
// their message.
struct ClientError {
    std::string text;
};

constexpr const char* locked_text = "the keyring is locked; unlock it and try again";

// Built once on first use; the static lifetime keeps the returned pointer valid for every later
// call.
const SecretSchema* entry_schema() {
    static const SecretSchema schema = [] {
        // Zeroing leaves the name after the last attribute null, which is how libsecret finds the
        // end of the list.
        SecretSchema s{};
        s.name = "org.tanglewick.Tanglewick.Secret";
        // With no flags set, libsecret matches the schema name too, so renaming the schema would
        // hide items already stored.
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// Takes ownership of `raw` and returns quietly when it is null. The message is copied into the
// exception before the GError is freed.
void throw_client_error(GError* raw, const char* prefix) {
    GErrorPtr error(raw);
    if (error) throw ClientError{std::string(prefix) + error->message};
}

Service connect() {
    GError* error = nullptr;
    Service service(secret_service_get_sync(
        static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS),
        nullptr, &error));
    throw_client_error(error, "Couldn't access platform secure storage: ");
    // A null service without an error is refused here, so callers can use the result unchecked.
    if (!service) throw ClientError{"Couldn't access platform secure storage: no Secret Service"};
    return service;
}

Attributes attributes_of(const SecretEntry& entry) {
    // The table frees its keys and values with g_free, so each one must be a g_strdup copy, the
    // literals included.
    Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(entry.service.c_str()));
    g_hash_table_insert(table.get(), g_strdup("user"), g_strdup(entry.user.c_str()));
    return table;
}

// Nothing when no item exists; a locked item (the keyring stayed locked, or
// its unlock prompt was dismissed) is an error. The client keeps the value
// in memory it wipes; this copy is the only other one.
std::optional<SecretText> client_read(const SecretEntry& entry) {
    Service service = connect();
    GError* error = nullptr;
    // Without SECRET_SEARCH_LOAD_SECRETS the item would come back without its value. As
    // SECRET_SEARCH_ALL is not set, at most one item is returned, so reading the first node is
    // enough.
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    ItemList items(secret_service_search_sync(service.get(), entry_schema(), attributes_of(entry).get(),
                                              flags, nullptr, &error));
    throw_client_error(error, "Platform secure storage failure: ");
    // An empty GList is a null pointer, and so is the result of a failed search; the error check
    // must come first to tell them apart.
    if (!items) return std::nullopt;
    auto* item = static_cast<SecretItem*>(items->data);
    // Tested before the value is fetched, so that a locked keyring gets its own message instead of
    // the general loading failure.
    if (secret_item_get_locked(item)) throw ClientError{locked_text};
    Value value(secret_item_get_secret(item));
    if (!value) throw ClientError{"Platform secure storage failure: the secret could not be loaded"};
    gsize length = 0;
    // The bytes belong to `value`, which is released on return. The length is taken along because
    // a secret may contain zero bytes.
    const gchar* bytes = secret_value_get(value.get(), &length);
    return SecretText(std::string_view(bytes, length));
}

void client_write(const SecretEntry& entry, std::string_view secret) {
    Service service = connect();
    // The explicit size matters because a string_view need not end in a zero byte.
    Value value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    const std::string label = entry.service + " " + entry.user;
    GError* error = nullptr;
    // Storing under attributes that already exist in the collection updates that item, so a second
    // write replaces the first. The label is for display and plays no part in lookups.
    secret_service_store_sync(service.get(), entry_schema(), attributes_of(entry).get(),
                              SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &error);
    throw_client_error(error, "Platform secure storage failure: ");
}

void client_delete(const SecretEntry& entry) {
    Service service = connect();
    GError* error = nullptr;
    // Finding nothing to delete sets no error, so deleting a missing entry counts as success.
    secret_service_clear_sync(service.get(), entry_schema(), attributes_of(entry).get(), nullptr, &error);
    throw_client_error(error, "Platform secure storage failure: ");
}

// ---- Helpers of the store key.

bool valid_utf8(const char* text) { return g_utf8_validate(text, -1, nullptr) != FALSE; }

}  // namespace

// The variable is read at every call, and its mere presence decides, even when empty; a value that
// is not valid UTF-8 counts as unset. Entries written under one name are not found under the
// other.
std::string secret_service_name() {
    const char* data_dir = std::getenv("TANGLEWICK_DATA_DIR");
    return data_dir != nullptr && valid_utf8(data_dir) ? "Tanglewick-test" : "Tanglewick";
}

SecretEntry secret_entry(std::string_view user) {
    return SecretEntry{secret_service_name(), std::string(user)};
}

// Account 7 has the user name "account-7"; changing this form would lose sight of passwords
// already saved.
SecretEntry account_password_entry(std::int64_t account_id) {
    return secret_entry("account-" + std::to_string(account_id));
}

SecretText get_account_password(std::int64_t account_id) {
    try {
        auto password = client_read(account_password_entry(account_id));
        // Thrown inside the try block so that a missing password gets the same wording as a failed
        // read.
        if (!password) throw ClientError{std::string(no_entry_text)};
        return std::move(*password);
    } catch (const ClientError& error) {
        throw Error("no saved password for this account (" + error.text + ")");
    }
}

void set_account_password(std::int64_t account_id, std::string_view password) {
    try {
        client_write(account_password_entry(account_id), password);
    } catch (const ClientError& error) {
        throw Error("could not save the password: " + error.text);
    }
}

void delete_account_password(std::int64_t account_id) noexcept {
    try {
        client_delete(account_password_entry(account_id));
    } catch (...) {
        // An entry that cannot be deleted stays as it was.
    }
}

// An absent entry gives nullopt while a failed read throws, so callers can tell the two apart. The
// result is an ordinary string, and wiping it is up to the caller.
std::optional<std::string> get_secret(std::string_view user) {
    try {
        auto secret = client_read(secret_entry(user));
        if (!secret) return std::nullopt;
        return std::string(secret->view());
    } catch (const ClientError& error) {
        throw Error("could not read Tanglewick's key from your desktop's keyring: " + error.text);
    }
}

void set_secret(std::string_view user, std::string_view secret) {
    try {
        client_write(secret_entry(user), secret);
    } catch (const ClientError& error) {
        throw Error("could not save Tanglewick's key in your desktop's keyring: " + error.text);
    }
}

void delete_secret(std::string_view user) noexcept {
    try {
        client_delete(secret_entry(user));
    } catch (...) {
        // An entry that cannot be deleted stays as it was.
    }
}

std::optional<SecretText> read_entry(const SecretEntry& entry) {
    try {
        return client_read(entry);
    } catch (const ClientError& error) {
        throw Error(error.text);
    }
}

void write_entry(const SecretEntry& entry, std::string_view secret) {
    try {
        client_write(entry, secret);
    } catch (const ClientError& error) {
        throw Error(error.text);
    }
}

// Unlike the noexcept deletes, this one reports a failure to its caller.
void delete_entry(const SecretEntry& entry) {
    try {
        client_delete(entry);
    } catch (const ClientError& error) {
        throw Error(error.text);
    }
}

// Nothing means that no key was saved. A key that is present but unusable throws instead, so it
// cannot be mistaken for a missing one.
std::optional<RawKey> read_store_key() {
    auto text = get_secret(store_key_entry);
    if (!text) return std::nullopt;
    auto decoded = base64_decode(trim(*text));
    // Wiped as soon as decoding has read it, ahead of the checks, so the throwing path is covered
    // too.
    OPENSSL_cleanse(text->data(), text->size());
    // std::copy below checks no bounds, so only a key of exactly gcm_key_size bytes may reach it.
    if (!decoded || decoded->size() != gcm_key_size) {
        if (decoded) OPENSSL_cleanse(decoded->data(), decoded->size());
        throw Error("the saved store key is damaged");
    }
    RawKey key{};
    std::copy(decoded->begin(), decoded->end(), key.begin());
    OPENSSL_cleanse(decoded->data(), decoded->size());
    return key;
}

void save_store_key(const RawKey& key) {
    std::string text = base64_encode(key);
    try {
        set_secret(store_key_entry, text);
    } catch (...) {
        // The encoded text is the key in another form, so it is wiped on failure as well before
        // the error passes on unchanged.
        OPENSSL_cleanse(text.data(), text.size());
        throw;
    }
    OPENSSL_cleanse(text.data(), text.size());
}

}  // namespace tw::store
