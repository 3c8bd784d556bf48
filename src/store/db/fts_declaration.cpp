/*
 * Builds the SQL that creates the mail index from the constants shared with the search.
 */
#include "store/db/fts_declaration.h"

namespace tw::store::db {

std::string fts_table_declaration() {
    std::string tokenize = kFtsTokenizer;
    for (const char* argument : kFtsTokenizerArguments) tokenize += std::string(" ") + argument;
    // An existing index keeps its tokenizer and prefixes: IF NOT EXISTS changes nothing there.
    return "CREATE VIRTUAL TABLE IF NOT EXISTS msg_fts USING fts5(\n"
           "  subject, sender, recipients, body, attachments,\n"
           "  tokenize = '" + tokenize + "',\n"
           "  prefix = '" + std::string(kFtsPrefixLengths) + "'\n"
           ");";
}

}  // namespace tw::store::db
