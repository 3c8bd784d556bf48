// Feeds arbitrary server bytes through the framer, the response parser and
// the typed readers, split into reads at a point the input chooses. Any
// outcome but a clean response or an ImapError is a fault.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "imap/errors.h"
#include "imap/fetch.h"
#include "imap/framer.h"
#include "imap/mailbox_name.h"
#include "imap/response.h"
#include "imap/typed_data.h"

namespace {

void read_typed(tw::imap::Response&& response) {
    using namespace tw::imap;
    if (response.is_data("CAPABILITY")) (void)caps_from_atoms(read_capabilities(response));
    if (response.is_data("LIST")) (void)mailbox_display_name(read_list_entry(response).name);
    if (response.is_data("SEARCH")) (void)read_search(response);
    SelectedMailbox mailbox;
    note_select_response(response, mailbox);
    if (response.is_data("FETCH")) (void)read_fetch(std::move(response));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
    // Literals of 64 bytes or more are kept apart, so both ways are read.
    tw::imap::ResponseFramer framer(1u << 16, 1u << 16, 64);
    try {
        for (const std::string_view part : {bytes.substr(0, split), bytes.substr(split)}) {
            framer.feed(part);
            while (auto unit = framer.next()) {
                try {
                    read_typed(tw::imap::parse_response(unit->text, std::move(unit->apart)));
                } catch (const tw::imap::ImapError&) {
                }
            }
        }
    } catch (const tw::imap::ImapError&) {
        // A response over the framer's limits.
    }
    return 0;
}
