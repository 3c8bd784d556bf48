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

const char* navigation_uri(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    return webkit_uri_request_get_uri(request);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    const char* uri = navigation_uri(decision);
    if (uri != nullptr && may_navigate_to(uri)) return FALSE;
    log_diagnostic(std::string("refused to leave the program's pages for ") + (uri ? uri : "(no address)"));
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

bool may_navigate_to(std::string_view uri) {
    if (is_asset_origin_uri(uri)) return true;
    for (std::string_view local : {"about:", "data:", "blob:"}) {
        if (starts_with_ignoring_case(uri, local)) return true;
    }
    return false;
}

void keep_view_on_own_pages(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace tw::shell
