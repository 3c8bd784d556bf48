// The viewer's native side as remote_viewer_bench.py drives it: every step
// through the viewer's own dispatcher, as the page calls it, on the
// viewer's run time, with no window. The data folder and the secret-store
// service are the test ones (TANGLEWICK_REMOTE_DIR set by the caller).
//
//   viewer_bench sign-in HOST PORT EMAIL PASSWORD
//       probes the Host, signs in with its fingerprint and remembers this
//       computer: "signed-in FINGERPRINT"
//   viewer_bench first-page
//       the start of a remembered viewer: its state read from the data
//       folder, the resume with the stored device token, then the first
//       page (200) of account 1's inbox through the forwarded list_messages:
//       "first-page SETUP_MS RESUME_MS PAGE_MS TOTAL_MS ROWS", the times from
//       the entry of main
//   viewer_bench rpc-loop CALLS
//       after the resume, the same page forwarded CALLS times one after
//       another: "rpc-loop P50_MS P90_MS MIN_MS" over the calls after the first
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/environment.h"
#include "base/memory_tuning.h"
#include "shellkit/async_runtime.h"
#include "viewer/viewer_commands.h"
#include "viewer/viewer_platform.h"
#include "viewer/viewer_state.h"

namespace {

using Clock = std::chrono::steady_clock;
using tw::viewer::ViewerState;

class BenchPlatform final : public tw::viewer::ViewerPlatform {
public:
    void emit(const std::string&, const nlohmann::json&) override {}
    void spawn(std::function<void()> task) override { runtime_.spawn(std::move(task)); }
    void spawn_blocking(std::function<void()> work) override { runtime_.spawn_blocking(std::move(work)); }
    std::optional<std::filesystem::path> ask_save_path(const std::string&, const tw::shell::SaveDialogSpec&) override {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> ask_open_paths(const std::string&, const tw::shell::OpenDialogSpec&) override {
        return {};
    }
    void open_file(const std::filesystem::path&) override { throw std::runtime_error("no opener here"); }
    void open_web_link(const std::string&) override { throw std::runtime_error("no opener here"); }
    void open_window(const tw::shell::WindowSpec&) override { throw std::runtime_error("no windows here"); }
    void destroy_window(const std::string&) override {}
    tw::shell::AsyncRuntime& runtime() { return runtime_; }

private:
    tw::shell::AsyncRuntime runtime_;
};

// The page's call and its answer: the value, or a thrown error with the
// viewer's text.
// The page's call and its answer as the page receives it: the JSON text
// {"ok": value} or {"error": text}.
std::string call_text(const std::shared_ptr<ViewerState>& state, BenchPlatform& platform, const std::string& name,
                      nlohmann::json args) {
    auto answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answered = answer->get_future();
    tw::shell::PageCall page{name, std::move(args),
                             tw::shell::Reply("main", [answer](std::string json) { answer->set_value(std::move(json)); })};
    if (!tw::viewer::viewer_invoke_handler(state, platform, page)) throw std::runtime_error("no command " + name);
    std::string reply = answered.get();
    if (reply.rfind("{\"ok\":", 0) != 0) throw std::runtime_error(name + ": " + reply);
    return reply;
}

nlohmann::json call(const std::shared_ptr<ViewerState>& state, BenchPlatform& platform, const std::string& name,
                    nlohmann::json args) {
    const nlohmann::json reply = nlohmann::json::parse(call_text(state, platform, name, std::move(args)));
    if (reply.contains("error")) throw std::runtime_error(name + ": " + reply["error"].get<std::string>());
    return reply["ok"];
}

nlohmann::json first_page_args() {
    return {{"cmd", "list_messages"},
            {"args",
             {{"view", {{"account_id", 1}, {"kind", "role"}, {"role", "inbox"}}}, {"offset", 0}, {"limit", 200}}}};
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::size_t rows_of(const nlohmann::json& page) {
    if (page.is_array()) return page.size();
    for (const char* key : {"messages", "rows", "items"}) {
        if (page.is_object() && page.contains(key) && page[key].is_array()) return page[key].size();
    }
    return 0;
}

int sign_in(const std::shared_ptr<ViewerState>& state, BenchPlatform& platform, char** argv) {
    const int port = std::atoi(argv[3]);
    const nlohmann::json probe = call(state, platform, "connection_probe", {{"host", argv[2]}, {"port", port}});
    const std::string fingerprint = probe["fingerprint"];
    call(state, platform, "connection_login",
         {{"host", argv[2]}, {"port", port}, {"fingerprint", fingerprint}, {"email", argv[4]},
          {"password", argv[5]}, {"remember", true}});
    std::printf("signed-in %s\n", fingerprint.c_str());
    return 0;
}

int first_page(Clock::time_point start) {
    BenchPlatform platform;
    const std::shared_ptr<ViewerState> state = tw::viewer::setup_viewer_state(tw::process_environment());
    const double setup = ms_since(start);
    call(state, platform, "connection_resume", nlohmann::json::object());
    const double resumed = ms_since(start);
    const std::string answer = call_text(state, platform, "rpc", first_page_args());
    const double total = ms_since(start);
    const nlohmann::json page = nlohmann::json::parse(answer)["ok"];
    std::printf("first-page %.1f %.1f %.1f %.1f %zu\n", setup, resumed - setup, total - resumed, total, rows_of(page));
    std::fflush(stdout);
    tw::viewer::clear_session(*state);
    platform.runtime().shutdown(std::chrono::seconds(10));
    return 0;
}

int rpc_loop(int calls) {
    BenchPlatform platform;
    const std::shared_ptr<ViewerState> state = tw::viewer::setup_viewer_state(tw::process_environment());
    call(state, platform, "connection_resume", nlohmann::json::object());
    std::vector<double> times;
    for (int n = 0; n < calls; ++n) {
        const Clock::time_point started = Clock::now();
        call_text(state, platform, "rpc", first_page_args());
        if (n > 0) times.push_back(ms_since(started));
    }
    std::sort(times.begin(), times.end());
    const auto at = [&](double share) { return times[static_cast<std::size_t>(share * static_cast<double>(times.size() - 1))]; };
    std::printf("rpc-loop %.2f %.2f %.2f\n", at(0.5), at(0.9), times.front());
    std::fflush(stdout);
    tw::viewer::clear_session(*state);
    platform.runtime().shutdown(std::chrono::seconds(10));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Clock::time_point start = Clock::now();
    tw::tune_allocator();  // as the program's own start does
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "sign-in" && argc == 6) {
            BenchPlatform platform;
            const auto state = tw::viewer::setup_viewer_state(tw::process_environment());
            const int status = sign_in(state, platform, argv);
            tw::viewer::clear_session(*state);
            platform.runtime().shutdown(std::chrono::seconds(10));
            return status;
        }
        if (mode == "first-page" && argc == 2) return first_page(start);
        if (mode == "rpc-loop" && argc == 3 && std::atoi(argv[2]) > 1) return rpc_loop(std::atoi(argv[2]));
        std::fprintf(stderr, "usage: viewer_bench sign-in HOST PORT EMAIL PASSWORD | first-page | rpc-loop CALLS\n");
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "viewer_bench: %s\n", error.what());
        return 1;
    }
}
