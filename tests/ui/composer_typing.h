#pragma once
// What a user types through the composer's tool row, as one page script:
// "Hello " and a bold "world", then a new paragraph "See " with a link added
// through the link pop-up. It leaves `area` (the editor), `sel` and `tool`
// (a click on the tool titled so) for a script that goes on from there.
namespace tw::test {

inline constexpr const char* kTypeBoldWordAndLink =
    "const area = document.querySelector('.editor-area'); area.focus();"
    "const sel = getSelection(); sel.selectAllChildren(area); sel.collapseToStart();"
    "const tool = (t) => document.querySelector(`[title=\"${t}\"]`).click();"
    "document.execCommand('insertText', false, 'Hello ');"
    "tool('Bold (Ctrl+B)'); document.execCommand('insertText', false, 'world'); tool('Bold (Ctrl+B)');"
    "document.execCommand('insertParagraph'); document.execCommand('insertText', false, 'See ');"
    "tool('Insert link'); await new Promise(r => setTimeout(r, 50));"
    "const input = document.querySelector('.link-input'); input.value = 'example.com/plan';"
    "input.dispatchEvent(new Event('input', {bubbles: true})); await new Promise(r => setTimeout(r, 50));"
    "[...document.querySelectorAll('.link-popup button')].find(b => b.textContent === 'Add link').click();"
    "await new Promise(r => setTimeout(r, 50));";

}  // namespace tw::test
