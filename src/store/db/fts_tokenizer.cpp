/*
 * Splits text into words with the same tokenizer and arguments the search index is declared with,
 * by asking SQLite for its FTS5 interface and running the tokenizer directly, without a query on
 * the index.
 */
#include "store/db/fts_tokenizer.h"

#include <memory>

#include "base/error.h"
#include "store/db/fts_declaration.h"

namespace tw::store::db {
namespace {

constexpr const char* kNoTokenizerText = "The search index cannot read the words";

int add_word(void* words, int /*flags*/, const char* token, int size, int /*start*/, int /*end*/) {
    // Copied by length: the token is not null-terminated and may not outlive this call.
    static_cast<std::vector<std::string>*>(words)->emplace_back(token, static_cast<std::size_t>(size));
    // Any other code would stop the tokenizing early.
    return SQLITE_OK;
}

}  // namespace

fts5_api* fts5_api_of(sqlite3* handle) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) return nullptr;
    // fts5() hands its interface back by writing through this pointer, and only if the type string
    // matches exactly; otherwise api stays null.
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    return api;
}

std::vector<std::string> index_query_words(sqlite3* handle, std::string_view text) {
    fts5_api* api = fts5_api_of(handle);
    void* context = nullptr;
    fts5_tokenizer methods{};
    if (!api || api->xFindTokenizer(api, kFtsTokenizer, &context, &methods) != SQLITE_OK) throw Error(kNoTokenizerText);
    Fts5Tokenizer* made = nullptr;
    // A local copy, as xCreate takes a non-const array.
    auto arguments = kFtsTokenizerArguments;
    if (methods.xCreate(context, arguments.data(), static_cast<int>(arguments.size()), &made) != SQLITE_OK)
        throw Error(kNoTokenizerText);
    // Frees the tokenizer on the throw below too.
    const std::unique_ptr<Fts5Tokenizer, void (*)(Fts5Tokenizer*)> tokenizer(made, methods.xDelete);
    std::vector<std::string> words;
    if (methods.xTokenize(tokenizer.get(), &words, FTS5_TOKENIZE_QUERY, text.data(), static_cast<int>(text.size()),
                          add_word) != SQLITE_OK)
        throw Error(kNoTokenizerText);
    return words;
}

}  // namespace tw::store::db
