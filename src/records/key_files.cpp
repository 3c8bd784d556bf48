#include "records/key_files.h"

#include "records/codec.h"

namespace tw::records {

std::string serialize_meta(const Meta& meta) { return write_pretty(meta); }
std::string serialize_key_file(const KeyFile& key_file) { return write_pretty(key_file); }
Meta parse_meta(std::string_view text) { return read_text<Meta>(text); }
KeyFile parse_key_file(std::string_view text) { return read_text<KeyFile>(text); }

}  // namespace tw::records
