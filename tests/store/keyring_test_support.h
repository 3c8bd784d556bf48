#pragma once
// What the keyring tests do to the private Secret Service behind the
// store's back: lock its default collection as a desktop would.
#include <memory>
#include <stdexcept>
#include <string>

#include <libsecret/secret.h>

namespace tw::test {

// Locks the default collection; reading from it then needs an unlock prompt,
// which fails at once in the test session (no display).
inline void lock_default_keyring() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(
        static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS),
        nullptr, &error);
    if (error) throw std::runtime_error(error->message);
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    if (error || collection == nullptr) throw std::runtime_error("no default collection");
    GList* objects = g_list_append(nullptr, collection);
    secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
    if (error) throw std::runtime_error(error->message);
}

}  // namespace tw::test
