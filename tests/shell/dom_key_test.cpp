// The page's name of a key pressed inside a message, from the web process's
// key identifier and key code (as WebKit reports them for real key presses).
#include <gtest/gtest.h>

#include <string>

#include "shellkit/web_process/dom_key.h"

namespace tw::shell::web_process {
namespace {

struct KeyCase {
    const char* identifier;
    long code;
    bool shift;
    const char* key;
};

TEST(DomKeyTest, NamesKeysAsThePageKnowsThem) {
    const KeyCase cases[] = {
        {"U+0052", 82, false, "r"},        // Ctrl+R's letter
        {"U+0052", 82, true, "R"},         // Ctrl+Shift+R's
        {"U+0041", 65, false, "a"},
        {"U+0031", 49, false, "1"},
        {"U+0020", 32, false, " "},
        {"U+00E9", 0, false, "\xC3\xA9"},  // é
        {"U+20AC", 0, false, "\xE2\x82\xAC"},
        {"U+007F", 46, false, "Delete"},
        {"U+001B", 27, false, "Escape"},
        {"U+0008", 8, false, "Backspace"},
        {"U+0009", 9, true, "Tab"},
        {"Down", 40, false, "ArrowDown"},
        {"Up", 38, false, "ArrowUp"},
        {"Left", 37, false, "ArrowLeft"},
        {"Right", 39, false, "ArrowRight"},
        {"Enter", 13, false, "Enter"},
        {"F5", 116, false, "F5"},
        {"PageDown", 34, false, "PageDown"},
        {"U+0000", 17, false, "Control"},  // the modifiers alone say U+0000
        {"U+0000", 16, true, "Shift"},
        {"U+0000", 18, false, "Alt"},
        {"U+0000", 91, false, "Meta"},
        {"U+0000", 0, false, "Unidentified"},
        {"U+D800", 0, false, "Unidentified"},
        {"U+12", 0, false, "Unidentified"},
        {"U+00ZZ", 0, false, "Unidentified"},
        {"", 0, false, "Unidentified"},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(dom_key(c.identifier, c.code, c.shift), c.key)
            << c.identifier << " code " << c.code << (c.shift ? " with Shift" : "");
    }
}

}  // namespace
}  // namespace tw::shell::web_process
