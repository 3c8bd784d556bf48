#include "shellkit/asset_scheme.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shellkit/asset_response.h"

namespace tw::shell {
namespace {

void delete_bundle(gpointer data) { delete static_cast<AssetBundle*>(data); }

void answer_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& bundle = *static_cast<const AssetBundle*>(data);
    AssetResponse answer = respond_to_asset_uri(bundle, webkit_uri_scheme_request_get_uri(request));

    // The bytes live in the program image for its whole life: no copy.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(answer.body.data(), static_cast<gssize>(answer.body.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    std::string mime(answer.mime);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());

    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    std::string policy(content_security_policy());
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers

    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AssetBundle& assets) {
    std::string scheme(kAssetScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer_request, new AssetBundle(assets),
                                           delete_bundle);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}  // namespace tw::shell
