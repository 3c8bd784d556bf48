#include "imap/typed_data.h"

#include "imap/decimal.h"
#include "imap/errors.h"

namespace tw::imap {
namespace {

ImapError malformed(const std::string& what) {
    return ImapError(ImapFailure::protocol, "unreadable server response (malformed " + what + ")");
}

}  // namespace

ImapCaps caps_from_atoms(const std::vector<std::string>& atoms) {
    ImapCaps caps;
    for (const auto& atom : atoms) {
        if (atom == "IDLE") caps.idle = true;
        if (atom == "MOVE") caps.move = true;
        if (atom == "UIDPLUS") caps.uidplus = true;
        if (atom == "SPECIAL-USE") caps.special_use = true;
    }
    return caps;
}

std::vector<std::string> read_capabilities(const Response& response) {
    std::vector<std::string> atoms;
    for (const auto& value : response.data)
        if (value.kind == Value::Kind::atom) atoms.push_back(value.text);
    return atoms;
}

bool MailboxEntry::noselect() const {
    for (const auto& attribute : attributes)
        if (ascii_iequals(attribute, "\\Noselect")) return true;
    return false;
}

MailboxEntry read_list_entry(const Response& response) {
    const auto& data = response.data;
    if (data.size() < 3 || !data[0].is_list()) throw malformed("LIST");
    MailboxEntry entry;
    for (const auto& attribute : data[0].items) {
        if (attribute.kind != Value::Kind::atom) throw malformed("LIST attributes");
        entry.attributes.push_back(attribute.text);
    }
    if (data[1].kind == Value::Kind::string) entry.delimiter = data[1].text;
    else if (data[1].kind != Value::Kind::nil) throw malformed("LIST delimiter");
    const auto name = data[2].as_text();
    if (!name) throw malformed("LIST mailbox name");
    entry.name = *name;
    return entry;
}

std::vector<std::uint32_t> read_search(const Response& response) {
    std::vector<std::uint32_t> numbers;
    for (const auto& value : response.data) {
        // A CONDSTORE server may end the list with (MODSEQ n).
        if (value.is_list()) continue;
        const auto number = value.number();
        if (!number) throw malformed("SEARCH");
        numbers.push_back(*number);
    }
    return numbers;
}

void note_select_response(const Response& response, SelectedMailbox& mailbox) {
    if (response.is_data("EXISTS") && response.number) {
        mailbox.exists = *response.number;
        return;
    }
    if (response.status == Status::ok && response.code && response.code->name == "UIDVALIDITY") {
        if (const auto value = decimal<std::uint32_t>(response.code->arguments))
            mailbox.uidvalidity = *value;
    }
}

}  // namespace tw::imap
