#include "shellkit/navigation_policy.h"

#include <webkit2/webkit2.h>

#include <string>

#include "base/error.h"
#include "shellkit/asset_response.h"

namespace tw::shell {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

WebKitNavigationAction* navigation_action(WebKitPolicyDecision* decision) {
    return webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
}

const char* navigation_uri(WebKitPolicyDecision* decision) {
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation_action(decision)));
}

LinkClick link_click_of(WebKitPolicyDecision* decision, bool new_window) {
    WebKitNavigationAction* action = navigation_action(decision);
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    LinkClick click;
    const char* uri = navigation_uri(decision);
    click.uri = uri ? uri : "";
    click.link_clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                         webkit_navigation_action_is_user_gesture(action);
    click.new_window = new_window;
    click.button = webkit_navigation_action_get_mouse_button(action);
    click.ctrl = (modifiers & GDK_CONTROL_MASK) != 0;
    click.shift = (modifiers & GDK_SHIFT_MASK) != 0;
    click.alt = (modifiers & GDK_MOD1_MASK) != 0;
    click.meta = (modifiers & (GDK_META_MASK | GDK_SUPER_MASK)) != 0;
    return click;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (!new_window && type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    if (LinkClick click = link_click_of(decision, new_window); opens_outside(click)) {
        webkit_policy_decision_ignore(decision);
        try {
            (*static_cast<const UriOpener*>(data))(click.uri);
        } catch (const std::exception& error) {
            log_diagnostic(std::string("the system could not open a link: ") + error.what());
        }
        return TRUE;
    }
    if (new_window) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    const char* uri = navigation_uri(decision);
    if (uri != nullptr && may_navigate_to(uri)) return FALSE;
    log_diagnostic(std::string("refused to leave the program's pages for ") + (uri ? uri : "(no address)"));
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

bool may_navigate_to(std::string_view uri) {
    if (is_asset_origin_uri(uri)) return true;
    // A message's frame is made from its own document and stays on it: a
    // link inside it that navigated the frame (to a data: or blob: page of
    // the message's making) would show a document outside the sanitiser.
    for (std::string_view local : {"about:srcdoc", "about:blank"}) {
        if (uri == local) return true;
    }
    return false;
}

bool opens_outside(const LinkClick& click) {
    if (!click.link_clicked || click.button != 1 || click.alt || click.meta) return false;
    if (!click.new_window && !click.ctrl && !click.shift) return false;
    for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:"}) {
        if (starts_with_ignoring_case(click.uri, scheme)) return true;
    }
    return false;
}

void keep_view_on_own_pages(WebKitWebView* view, UriOpener opener) {
    g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy), new UriOpener(std::move(opener)),
                          [](gpointer data, GClosure*) { delete static_cast<UriOpener*>(data); }, GConnectFlags{});
}

}  // namespace tw::shell
