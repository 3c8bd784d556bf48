// Sanitised message HTML shown in a real web view: no script runs in either
// mode, nothing is fetched from the web for HTML that was not reported as
// holding web content, and a quote fetches nothing at all. Web requests go
// to a proxy that is not there, so no test ever reaches the network.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "content/html/display_html.h"
#include "content/html/remote_content.h"
#include "mxss_corpus.h"
#include "shell/web_view_harness.h"

namespace tw::content {
namespace {

// The forms a browser reads as web addresses although they do not look it,
// and styles that point at scripts.
const std::vector<std::string> kUrlForms{
    "<img src=\"ht\ttp://tab.invalid/p.png\">",
    "<img src=\"h\nttps://newline.invalid/p.png\">",
    "<img src=\"\\\\backslashes.invalid\\p.png\">",
    "<img src=\"/\\slash-backslash.invalid/p.png\">",
    "<img src=\"HTTPS:\\\\\\\\scheme-backslashes.invalid/p.png\">",
    "<img src=\"https:no-slashes.invalid/p.png\">",
    "<img src=\"relative.png\"><img src=\"/rooted.png\">",
    "<p style=\"background:url('ht\ttps://css-tab.invalid/p.png')\">x</p>",
    "<p style=\"background:url(&quot;\\\\\\\\css-backslash.invalid/p.png&quot;)\">x</p>",
    "<style>p{background:url(\\68 ttps://css-escape.invalid/p.png)}</style><p>x</p>",
    "<style>p{background-image:image-set('a.png' 1x, 'https:image-set.invalid/b.png' 2x)}</style><p>x</p>",
    "<style>@import 'https:import.invalid/s.css';</style><p>x</p>",
    "<p style=\"background:url(javascript:alert(1))\">x</p>",
    "<style>p{background:url('java\tscript:alert(1)')}</style><p>x</p>",
    "<a href=\"  JaVaScRiPt:alert(1)\" face=\"  JaVaScRiPt:alert(1)\">x</a>",
};

struct Observed {
    int dialogs = 0;
    std::vector<std::string> web_requests;
};

// One web view in an ephemeral context whose web requests go to a dead proxy.
class MessageView {
public:
    MessageView() {
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
        WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new("http://127.0.0.1:9", nullptr);
        webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
        webkit_network_proxy_settings_free(proxy);
        context_ = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
        window_ = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show_all(window_);
        g_signal_connect(view_, "script-dialog", G_CALLBACK(on_dialog), &observed_);
        g_signal_connect(view_, "resource-load-started", G_CALLBACK(on_resource), &observed_);
        g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), &finished_);
    }
    ~MessageView() {
        gtk_widget_destroy(window_);
        g_object_unref(context_);
    }
    MessageView(const MessageView&) = delete;
    MessageView& operator=(const MessageView&) = delete;

    // Shows `html` as a page of a web site, so that a relative or
    // protocol-relative address would be fetched from the web too.
    Observed show(const std::string& html) {
        observed_ = {};
        finished_ = false;
        webkit_web_view_load_html(view_, ("<!doctype html><html><body>" + html + "</body></html>").c_str(),
                                  "https://mail.invalid/");
        EXPECT_TRUE(test::iterate_until([&] { return finished_; })) << html;
        // Style and layout are done once a frame has been produced.
        const auto done = test::run_page_function(
            view_, "document.body.getBoundingClientRect();"
                   "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
                   "return true;");
        EXPECT_TRUE(done && *done == true) << html;
        return observed_;
    }

private:
    static gboolean on_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer data) {
        ++static_cast<Observed*>(data)->dialogs;
        return TRUE;
    }
    static void on_resource(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request,
                            gpointer data) {
        if (resource == webkit_web_view_get_main_resource(view)) return;
        const std::string uri = webkit_uri_request_get_uri(request);
        if (uri.starts_with("http:") || uri.starts_with("https:")) {
            static_cast<Observed*>(data)->web_requests.push_back(uri);
        }
    }
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
    }

    WebKitWebContext* context_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWidget* window_ = nullptr;
    Observed observed_;
    bool finished_ = false;
};

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += item + " ";
    return out;
}

TEST(RenderedInWebKit, NoScriptRunsAndUnreportedWebContentNeverLoads) {
    gtk_init(nullptr, nullptr);
    MessageView view;
    // The view notices a script and a web picture, or the checks below
    // would prove nothing.
    const Observed control = view.show("<script>alert(1)</script><img src=\"https://control.invalid/p.png\">");
    ASSERT_EQ(control.dialogs, 1);
    ASSERT_EQ(control.web_requests, std::vector<std::string>{"https://control.invalid/p.png"});
    std::vector<std::string> vectors = test::read_mxss_corpus();
    ASSERT_GT(vectors.size(), 40u);
    vectors.insert(vectors.end(), kUrlForms.begin(), kUrlForms.end());
    const CidPictures no_pictures;
    for (const std::string& vector : vectors) {
        const std::string display = sanitize_html(vector, no_pictures, false);
        const Observed shown = view.show(display);
        EXPECT_EQ(shown.dialogs, 0) << vector;
        if (!has_remote_content(display)) {
            EXPECT_EQ(shown.web_requests, std::vector<std::string>{}) << vector << "\n=> " << display;
        }
        const std::string quote = sanitize_html(vector, no_pictures, true);
        const Observed quoted = view.show(quote);
        EXPECT_EQ(quoted.dialogs, 0) << vector;
        EXPECT_TRUE(quoted.web_requests.empty()) << vector << "\n=> " << quote << "\n" << joined(quoted.web_requests);
    }
}

TEST(RenderedInWebKit, BrowserReadWebAddressesAreReported) {
    // Each of these would fetch from the web once shown: they must be
    // reported, and the browser must agree that they fetch.
    gtk_init(nullptr, nullptr);
    MessageView view;
    const CidPictures no_pictures;
    for (std::size_t i = 0; i < 6; ++i) {
        const std::string display = sanitize_html(kUrlForms[i], no_pictures, false);
        EXPECT_TRUE(has_remote_content(display)) << display;
        EXPECT_FALSE(view.show(display).web_requests.empty()) << display;
    }
}

}  // namespace
}  // namespace tw::content
