// Loaded by WebKit into the web process of every program window. A message
// is shown in a frame sandboxed without scripts, and in such a frame WebKit
// runs no script listener at all, also none that the page attaches from
// outside: clicks on its links, the pointer over them and keys pressed
// while it has focus would never reach the page. Native DOM listeners are
// not scripts, so they still run there; this module attaches them to the
// document of each frame the program's page loads and hands every event,
// while it is being dispatched, to the page's own function
// window.__twFrameInput(frame, input) in the page's own script world. What
// that function answers decides whether the event's default action is
// cancelled. The message's document itself still runs nothing: its sandbox
// and its content policy are untouched.
//
// This module shares the web process with WebKit only: it links none of the
// program's libraries and is built without the sanitizers.
#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>
#include <string_view>

#include "shellkit/web_process/dom_key.h"

// The GObject DOM bindings are deprecated in favour of scripts, but a
// script listener is exactly what the sandbox refuses to run.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <webkitdom/webkitdom.h>

namespace {

using tw::shell::web_process::dom_key;

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

struct Freed {
    void operator()(gchar* text) const { g_free(text); }
};
using OwnedText = std::unique_ptr<gchar, Freed>;

// What the program hands over when it loads the module: the origin of its
// own pages. No other page gets the frames' events.
struct OwnPages {
    std::string origin;

    bool shown_in(WebKitWebPage* page) const {
        const char* uri = webkit_web_page_get_uri(page);
        if (uri == nullptr || origin.empty()) return false;
        const std::string_view address(uri);
        if (!address.starts_with(origin)) return false;
        return address.size() == origin.size() || std::string_view("/?#").find(address[origin.size()]) != std::string_view::npos;
    }
};

// The page function that takes the frames' events, and the flag by which
// the page knows that they come this way.
constexpr const char* kPageFunction = "__twFrameInput";
constexpr const char* kBridgeFlag = "__twFrameBridge";

// Events of the frame's document (and, for leaving it, of its root element)
// that the page's message frame handles.
constexpr const char* kDocumentEvents[] = {"click", "auxclick", "mouseover", "keydown"};
constexpr const char* kRootEvents[] = {"mouseleave"};

// One loaded frame document: the page and the frame element (in the page's
// document) its events are told with.
struct FrameTarget {
    const OwnPages* own;  // lives as long as the process
    WebKitWebPage* page;  // outlives the documents it shows
    Owned<WebKitDOMElement> frame;
};

// A page's document and the program's pages, for the page's load listener.
struct PageTarget {
    const OwnPages* own;
    WebKitWebPage* page;
};

void set_text(JSCValue* object, const char* name, const std::string& text) {
    Owned<JSCValue> value(jsc_value_new_string(jsc_value_get_context(object), text.c_str()));
    jsc_value_object_set_property(object, name, value.get());
}

void set_flag(JSCValue* object, const char* name, bool flag) {
    Owned<JSCValue> value(jsc_value_new_boolean(jsc_value_get_context(object), flag ? TRUE : FALSE));
    jsc_value_object_set_property(object, name, value.get());
}

void set_number(JSCValue* object, const char* name, double number) {
    Owned<JSCValue> value(jsc_value_new_number(jsc_value_get_context(object), number));
    jsc_value_object_set_property(object, name, value.get());
}

void add_modifiers(JSCValue* input, WebKitDOMEvent* event) {
    if (WEBKIT_DOM_IS_KEYBOARD_EVENT(event)) {
        auto* key = WEBKIT_DOM_KEYBOARD_EVENT(event);
        const bool shift = webkit_dom_keyboard_event_get_shift_key(key) != FALSE;
        OwnedText identifier(webkit_dom_keyboard_event_get_key_identifier(key));
        const long code = webkit_dom_ui_event_get_key_code(WEBKIT_DOM_UI_EVENT(event));
        set_text(input, "key", dom_key(identifier ? identifier.get() : "", code, shift));
        set_flag(input, "ctrlKey", webkit_dom_keyboard_event_get_ctrl_key(key) != FALSE);
        set_flag(input, "shiftKey", shift);
        set_flag(input, "altKey", webkit_dom_keyboard_event_get_alt_key(key) != FALSE);
        set_flag(input, "metaKey", webkit_dom_keyboard_event_get_meta_key(key) != FALSE);
    } else if (WEBKIT_DOM_IS_MOUSE_EVENT(event)) {
        auto* mouse = WEBKIT_DOM_MOUSE_EVENT(event);
        set_number(input, "button", webkit_dom_mouse_event_get_button(mouse));
        set_flag(input, "ctrlKey", webkit_dom_mouse_event_get_ctrl_key(mouse) != FALSE);
        set_flag(input, "shiftKey", webkit_dom_mouse_event_get_shift_key(mouse) != FALSE);
        set_flag(input, "altKey", webkit_dom_mouse_event_get_alt_key(mouse) != FALSE);
        set_flag(input, "metaKey", webkit_dom_mouse_event_get_meta_key(mouse) != FALSE);
    }
}

// The event as the page's function takes it: {type, target, key,
// ctrlKey, shiftKey, altKey, metaKey, button}, the target being the node of
// the frame's document that the event is aimed at.
Owned<JSCValue> input_of(WebKitFrame* main, JSCContext* js, WebKitDOMEvent* event) {
    Owned<JSCValue> input(jsc_value_new_object(js, nullptr, nullptr));
    OwnedText type(webkit_dom_event_get_event_type(event));
    set_text(input.get(), "type", type ? type.get() : "");
    Owned<WebKitDOMEventTarget> target(webkit_dom_event_get_target(event));
    Owned<JSCValue> node(target && WEBKIT_DOM_IS_NODE(target.get())
                             ? webkit_frame_get_js_value_for_dom_object(main, WEBKIT_DOM_OBJECT(target.get()))
                             : jsc_value_new_null(js));
    jsc_value_object_set_property(input.get(), "target", node.get());
    add_modifiers(input.get(), event);
    return input;
}

// Hands the event to the page and cancels its default action when the page
// asks for it. A page that is not the program's own, or not (yet) listening,
// gets nothing.
void on_frame_event(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer data) {
    const auto& target = **static_cast<std::shared_ptr<FrameTarget>*>(data);
    if (!target.own->shown_in(target.page)) return;
    WebKitFrame* main = webkit_web_page_get_main_frame(target.page);
    Owned<JSCContext> js(webkit_frame_get_js_context(main));
    Owned<JSCValue> function(jsc_context_get_value(js.get(), kPageFunction));
    if (!jsc_value_is_function(function.get())) return;
    Owned<JSCValue> frame(webkit_frame_get_js_value_for_dom_object(main, WEBKIT_DOM_OBJECT(target.frame.get())));
    Owned<JSCValue> input = input_of(main, js.get(), event);
    Owned<JSCValue> answer(
        jsc_value_function_call(function.get(), JSC_TYPE_VALUE, frame.get(), JSC_TYPE_VALUE, input.get(), G_TYPE_NONE));
    if (JSCException* failure = jsc_context_get_exception(js.get())) {
        g_printerr("[Tanglewick] the page failed to take an event of a frame: %s\n",
                   jsc_exception_get_message(failure));
        jsc_context_clear_exception(js.get());
        return;
    }
    if (answer && jsc_value_to_boolean(answer.get())) webkit_dom_event_prevent_default(event);
}

void forget_target(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<FrameTarget>*>(data); }

void listen(WebKitDOMEventTarget* node, const char* type, const std::shared_ptr<FrameTarget>& target) {
    GClosure* closure =
        g_cclosure_new(G_CALLBACK(on_frame_event), new std::shared_ptr<FrameTarget>(target), forget_target);
    webkit_dom_event_target_add_event_listener_with_closure(node, type, closure, FALSE);
}

// A frame's document has loaded (its load event reaches the page's
// document on its way to the frame element): its events go to the page.
void on_load(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer data) {
    Owned<WebKitDOMEventTarget> loaded(webkit_dom_event_get_target(event));
    if (!loaded || !WEBKIT_DOM_IS_HTML_IFRAME_ELEMENT(loaded.get())) return;
    auto* element = WEBKIT_DOM_HTML_IFRAME_ELEMENT(loaded.get());
    WebKitDOMDocument* document = webkit_dom_html_iframe_element_get_content_document(element);
    if (document == nullptr) return;  // a document of another origin
    const auto& page = *static_cast<const PageTarget*>(data);
    auto target = std::make_shared<FrameTarget>(
        FrameTarget{page.own, page.page, Owned<WebKitDOMElement>(WEBKIT_DOM_ELEMENT(g_object_ref(element)))});
    for (const char* type : kDocumentEvents) listen(WEBKIT_DOM_EVENT_TARGET(document), type, target);
    if (WebKitDOMElement* root = webkit_dom_document_get_document_element(document)) {
        for (const char* type : kRootEvents) listen(WEBKIT_DOM_EVENT_TARGET(root), type, target);
    }
}

void forget_page(gpointer data, GClosure*) { delete static_cast<PageTarget*>(data); }

void on_document_loaded(WebKitWebPage* page, gpointer data) {
    const auto* own = static_cast<const OwnPages*>(data);
    if (!own->shown_in(page)) return;
    WebKitDOMDocument* document = webkit_web_page_get_dom_document(page);
    if (document == nullptr) return;
    // Load events do not bubble; the page's document sees them on their way
    // down to the frame element.
    GClosure* closure = g_cclosure_new(G_CALLBACK(on_load), new PageTarget{own, page}, forget_page);
    webkit_dom_event_target_add_event_listener_with_closure(WEBKIT_DOM_EVENT_TARGET(document), "load", closure, TRUE);
}

// Before the page's scripts run, it learns that the frames' events come
// through this module (and not through listeners of its own).
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer data) {
    if (!webkit_frame_is_main_frame(frame) || !static_cast<const OwnPages*>(data)->shown_in(page)) return;
    Owned<JSCContext> js(webkit_frame_get_js_context_for_script_world(frame, world));
    Owned<JSCValue> flag(jsc_value_new_boolean(js.get(), TRUE));
    jsc_context_set_value(js.get(), kBridgeFlag, flag.get());
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer data) {
    g_signal_connect(page, "document-loaded", G_CALLBACK(on_document_loaded), data);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                                 const GVariant* user_data) {
    auto* own = new OwnPages;
    auto* data = const_cast<GVariant*>(user_data);
    if (data != nullptr && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) {
        own->origin = g_variant_get_string(data, nullptr);
    }
    // The extension object lives as long as the web process, and so do the
    // settings it keeps.
    g_object_set_data_full(G_OBJECT(extension), "tw-own-pages", own,
                           [](gpointer owned) { delete static_cast<OwnPages*>(owned); });
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), own);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     own);
}
