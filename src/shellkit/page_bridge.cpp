#include "shellkit/page_bridge.h"

#include <webkit2/webkit2.h>

#include <utility>

#include "base/error.h"
#include "base/json_dump.h"
#include "shellkit/app_core.h"
#include "shellkit/asset_response.h"
#include "shellkit/main_thread.h"

namespace tw::shell {
namespace {

struct BridgeTarget {
    std::weak_ptr<AppCore> core;
    std::string label;
};

// WebKit's reply handle and the JavaScript context to make the answer in;
// both are used and released on the main thread only.
struct PendingAnswer {
    WebKitScriptMessageReply* reply;
    JSCContext* context;

    PendingAnswer(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;
    ~PendingAnswer() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }

    // Made from the bytes with their length, an ASCII answer is copied as
    // it is; made from a C string it went through a buffer of two bytes per
    // character first (1.8 ms for a search's 256 KB answer, against 0.6).
    void answer(const std::string& text) const {
        GBytes* bytes = g_bytes_new_static(text.data(), text.size());
        JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
        g_bytes_unref(bytes);
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }
};

Reply reply_for(const std::string& label, WebKitScriptMessageReply* webkit_reply, JSCValue* message) {
    auto pending = std::make_shared<PendingAnswer>(webkit_reply, jsc_value_get_context(message));
    return Reply(label, [pending](std::string text) mutable {
        // An answer in ASCII is copied as it is and kept at one byte per
        // character, here and in the page; a single other character (the
        // ellipsis of a search snippet) has the whole answer decoded into two
        // bytes per character, on the main thread.
        std::string ascii = ascii_json(text);
        // Hand the only reference to the main thread, so that WebKit's
        // objects are never touched from the answering thread.
        post_to_main_thread([owned = std::move(pending), ascii = std::move(ascii)] { owned->answer(ascii); });
    });
}

// The bridge is the program's whole power over the computer: only the
// program's own pages may use it, whatever a view was made to show.
bool shows_own_page(const AppCore& core, const std::string& label) {
    const OpenWindow* window = core.find(label);
    if (window == nullptr) return false;
    const char* uri = webkit_web_view_get_uri(window->view);
    return uri != nullptr && is_asset_origin_uri(uri);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* webkit_reply,
                    gpointer data) {
    const auto& target = *static_cast<const BridgeTarget*>(data);
    Reply reply = reply_for(target.label, webkit_reply, message);
    std::shared_ptr<AppCore> core = target.core.lock();
    if (!core) return TRUE;  // the dropped reply answers the page
    if (!shows_own_page(*core, target.label)) {
        log_diagnostic("refused a call from a page that is not the program's own");
        reply.reject(kForeignPageText);
        return TRUE;
    }
    std::string text;
    if (jsc_value_is_string(message)) {
        char* raw = jsc_value_to_string(message);
        text = raw;
        g_free(raw);
    }
    dispatch_message(core->commands, core->hooks.invoke, text, reply);
    return TRUE;
}

void delete_target(gpointer data, GClosure*) { delete static_cast<BridgeTarget*>(data); }

}  // namespace

void attach_page_bridge(WebKitUserContentManager* manager, std::weak_ptr<AppCore> core, std::string label) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "tw", nullptr);
    g_signal_connect_data(manager, "script-message-with-reply-received::tw", G_CALLBACK(on_message),
                          new BridgeTarget{std::move(core), std::move(label)}, delete_target, GConnectFlags{});
}

}  // namespace tw::shell
