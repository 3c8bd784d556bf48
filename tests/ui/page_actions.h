#pragma once
// What a person does in a form of the front end, done from a test in the
// page of a real web view.
#include <webkit2/webkit2.h>

#include <string>

#include <nlohmann/json.hpp>

#include "shell/web_view_harness.h"

namespace tw::test {

// Types `text` into the input of the field labelled `label` as typing does,
// then leaves the field; false when the page has no such field.
inline bool type_into_field(WebKitWebView* view, const std::string& label, const std::string& text) {
    using nlohmann::json;
    const auto done = run_page_function(
        view, "const field = [...document.querySelectorAll('label')].find(l => l.firstElementChild?.textContent === " +
                  json(label).dump() + ")?.querySelector('input'); if (!field) return false;"
                  "field.value = " + json(text).dump() + "; field.dispatchEvent(new Event('input', {bubbles: true}));"
                  "field.dispatchEvent(new FocusEvent('blur')); await new Promise(r => setTimeout(r, 30)); return true;");
    return done && *done == true;
}

}  // namespace tw::test
