// Hosts the remote access server for the tests that drive it with real
// clients (remote_listener_test.py). Its routes echo what the HTTP layer
// handed over, answering from a thread of their own as the blocking pool
// will; the token "live-token" names the one live session.
//
//   remote_test_host --cert FILE --key FILE [--port N] [--own-acceptor] [--no-lan]
//       [--refuse ADDRESS]... [--signed-out]
//       [--handshake-ms N] [--headers-ms N] [--body-ms N] [--idle-ms N] [--write-ms N]
//
// Prints "listening PORT" once serving. Commands on standard input, one a
// line: "restart" stops (waiting up to 5 s), prints "stopped 1" (or 0),
// starts again on the same port and prints "listening PORT" or "error TEXT";
// "quit" stops and ends.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "base/error.h"
#include "base/hex.h"
#include "records/codec.h"
#include "remote/https_server.h"
#include "remote/replies.h"

namespace {

using namespace tw::remote;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const char* route_name(Route route) {
    switch (route) {
    case Route::hello: return "hello";
    case Route::login: return "login";
    case Route::resume: return "resume";
    case Route::logout: return "logout";
    case Route::rpc: return "rpc";
    case Route::events: return "events";
    case Route::attachment: return "attachment";
    case Route::upload: return "upload";
    }
    return "?";
}

nlohmann::json record_json(const RequestRecord& record) {
    if (const auto* login = std::get_if<tw::records::LoginReq>(&record)) {
        return {{"email", login->email}, {"device_id", login->device_id}, {"remember", login->remember}};
    }
    if (const auto* resume = std::get_if<tw::records::ResumeReq>(&record)) return {{"tokens", resume->tokens.size()}};
    if (const auto* logout = std::get_if<tw::records::LogoutReq>(&record)) return {{"forget", logout->forget}};
    return nullptr;
}

nlohmann::json describe(const Request& request) {
    return {{"route", route_name(request.route)},
            {"peer", request.peer.address().to_string()},
            {"token", request.token ? nlohmann::json(*request.token) : nlohmann::json()},
            {"command", request.command},
            {"attachment", {request.attachment_id, request.attachment_index}},
            {"upload_name", request.upload_name},
            {"body_bytes", request.body.size()},
            {"record", record_json(request.record)}};
}

// Answers from a thread of its own. The command "sync_now" drops its
// responder unanswered (the blocking work failed); "get_settings" keeps it
// until the server stops (a handler still busy).
// Counts the pieces of a body as they come and digests them in order,
// keeping none; an upload named "refuse-at-N" is refused at its N-th piece.
class CountingSink final : public BodySink {
public:
    explicit CountingSink(Request request) : request_(std::move(request)), digest_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        EVP_DigestInit_ex(digest_.get(), EVP_sha256(), nullptr);
        if (request_.upload_name.starts_with("refuse-at-")) refuse_at_ = std::stoi(request_.upload_name.substr(10));
    }
    void write(std::string piece, Kept kept) override {
        if (++pieces_ == refuse_at_) return kept(error_reply(500, "Could not keep the file: piece refused"));
        bytes_ += piece.size();
        EVP_DigestUpdate(digest_.get(), piece.data(), piece.size());
        kept(std::nullopt);
    }
    void finish(Responder respond) override {
        nlohmann::json description = describe(request_);
        description["body_bytes"] = bytes_;
        std::array<std::uint8_t, EVP_MAX_MD_SIZE> sum{};
        unsigned int size = 0;
        EVP_DigestFinal_ex(digest_.get(), sum.data(), &size);
        description["body_sha256"] = tw::to_hex(std::span<const std::uint8_t>(sum.data(), size));
        respond.answer(json_reply(200, description));
    }

private:
    Request request_;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest_;
    std::size_t bytes_ = 0;
    int pieces_ = 0;
    int refuse_at_ = 0;
};

class EchoRoutes final : public RouteHandlers {
public:
    ~EchoRoutes() override {
        for (std::thread& worker : workers_) worker.join();
    }
    bool session_alive(std::string_view token) override { return token == "live-token"; }
    void handle(Request request, Responder respond) override {
        if (request.command == "get_settings") {
            std::lock_guard lock(mutex_);
            parked_.push_back(respond);
            return;
        }
        std::lock_guard lock(mutex_);
        workers_.emplace_back([request = std::move(request), respond]() {
            if (request.command == "sync_now") return;
            respond.answer(json_reply(200, describe(request)));
        });
    }
    // An upload's body arrives in pieces; the reply describes it whole.
    BodyStart open_body(const Request& request, std::uint64_t) override {
        if (!request.token || !session_alive(*request.token)) return error_reply(401, "signed-out");
        return std::make_shared<CountingSink>(request);
    }
    void release_parked() {
        std::lock_guard lock(mutex_);
        parked_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<Responder> parked_;
};

struct Settings {
    std::string cert, key;
    std::uint16_t port = 0;
    bool own_acceptor = false;  // bind 127.0.0.1 here and hand the acceptor over
    bool signed_out = false;
    ListenerOptions options;
};

Settings read_arguments(int argc, char** argv) {
    Settings settings;
    std::vector<std::string> refused;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        const auto millis = [&]() { return std::chrono::milliseconds(std::stol(value())); };
        if (flag == "--cert") settings.cert = read_file(value());
        else if (flag == "--key") settings.key = read_file(value());
        else if (flag == "--port") settings.port = static_cast<std::uint16_t>(std::stoi(value()));
        else if (flag == "--own-acceptor") settings.own_acceptor = true;
        else if (flag == "--no-lan") settings.options.lan_only = false;
        else if (flag == "--refuse") refused.push_back(value());
        else if (flag == "--signed-out") settings.signed_out = true;
        else if (flag == "--handshake-ms") settings.options.deadlines.handshake = millis();
        else if (flag == "--headers-ms") settings.options.deadlines.request_headers = millis();
        else if (flag == "--body-ms") settings.options.deadlines.body_progress = millis();
        else if (flag == "--idle-ms") settings.options.deadlines.keep_alive_idle = millis();
        else if (flag == "--write-ms") settings.options.deadlines.write = millis();
        else throw std::runtime_error("unknown argument " + flag);
    }
    settings.options.is_local_peer = [refused](const boost::asio::ip::address& address) {
        return std::find(refused.begin(), refused.end(), address.to_string()) == refused.end();
    };
    return settings;
}

}  // namespace

int main(int argc, char** argv) {
    const Settings settings = read_arguments(argc, argv);
    boost::asio::thread_pool pool(4);
    auto echo = std::make_shared<EchoRoutes>();
    std::shared_ptr<RouteHandlers> routes = echo;
    if (settings.signed_out) routes = signed_out_handlers();

    std::unique_ptr<HttpsServer> server;
    std::uint16_t port = settings.port;
    const auto start = [&] {
        try {
            if (settings.own_acceptor) {
                boost::asio::ip::tcp::acceptor acceptor(pool, {boost::asio::ip::make_address("127.0.0.1"), port});
                server = HttpsServer::start(pool.get_executor(), std::move(acceptor), settings.cert, settings.key,
                                            settings.options, routes);
            } else {
                server = HttpsServer::start(pool.get_executor(), port, settings.cert, settings.key, settings.options,
                                            routes);
            }
            port = server->port();
            std::cout << "listening " << port << std::endl;
        } catch (const tw::Error& error) {
            std::cout << "error " << error.message() << std::endl;
        }
    };
    start();
    std::string command;
    while (std::getline(std::cin, command) && command != "quit") {
        if (command == "restart") {
            const bool ended = server ? server->stop(kStopWait) : true;
            echo->release_parked();
            std::cout << "stopped " << ended << std::endl;
            server.reset();
            start();
        }
    }
    if (server) server->stop(kStopWait);
    echo->release_parked();
    server.reset();
    pool.join();
    return 0;
}
