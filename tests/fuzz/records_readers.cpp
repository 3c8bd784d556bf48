// Every text reader of the records gets the same bytes. A reader may answer
// a value or a ReadError; anything else (a crash, a leak, another exception)
// is a finding. What reads must also survive a write and a second read.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "records/account.h"
#include "records/args.h"
#include "records/codec.h"
#include "records/key_files.h"
#include "records/op.h"
#include "records/remote.h"
#include "records/rpc.h"

namespace {

using namespace tw::records;

template <class Read>
void refuse_or_read(Read&& read) {
    try {
        read();
    } catch (const ReadError&) {
    }
}

void require(bool holds) {
    if (!holds) std::abort();
}

void read_as_text(std::string_view text) {
    refuse_or_read([&] { (void)read_text<LoginReq>(text); });
    refuse_or_read([&] { (void)read_text<ResumeReq>(text); });
    refuse_or_read([&] { (void)read_text<LogoutReq>(text); });
    refuse_or_read([&] { (void)read_upload_query(text); });
    refuse_or_read([&] {
        Op op = deserialize_op(text);
        require(deserialize_op(serialize_op(op)) == op);
    });
    refuse_or_read([&] {
        Meta meta = parse_meta(text);
        require(parse_meta(serialize_meta(meta)) == meta);
    });
    refuse_or_read([&] {
        KeyFile key_file = parse_key_file(text);
        require(parse_key_file(serialize_key_file(key_file)) == key_file);
    });
    for (std::string_view command : rpc_commands()) refuse_or_read([&] { (void)read_rpc_args(command, text); });
}

void read_as_value(std::string_view text) {
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return;
    refuse_or_read([&] {
        Account account = read_value<Account>(value);
        require(read_value<Account>(to_value(account)) == account);
        require(read_value<Account>(nlohmann::json::parse(write_compact(account))) == account);
    });
    refuse_or_read([&] { (void)read_value<AccountInput>(value); });
    refuse_or_read([&] { (void)read_value<View>(value); });
    refuse_or_read([&] { (void)read_value<DraftInput>(value); });
    refuse_or_read([&] {
        AttachIn attach = read_value<AttachIn>(value);
        require(read_value<AttachIn>(to_value(attach)) == attach);
    });
    refuse_or_read([&] { (void)read_value<std::vector<std::int64_t>>(value); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    read_as_text(text);
    read_as_value(text);
    return 0;
}
