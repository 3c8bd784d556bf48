// The remote access server's listener with the program's limits and
// deadlines, for remote_listener_bench.py: hello as the program answers it,
// and one live session ("bench-token") whose requests get 200 "{}".
//
//   remote_bench_server --cert DER --key DER [--threads N]
//
// Prints "listening PORT"; stops when its standard input ends.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <boost/asio/thread_pool.hpp>

#include "remote/https_server.h"
#include "remote/replies.h"

namespace {

using namespace tw::remote;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class BenchRoutes final : public RouteHandlers {
public:
    bool session_alive(std::string_view token) override { return token == "bench-token"; }
    void handle(Request, Responder respond) override { respond.answer(json_reply(200, nlohmann::json::object())); }
};

}  // namespace

int main(int argc, char** argv) {
    std::string cert, key;
    unsigned threads = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--cert") cert = read_file(argv[i + 1]);
        if (flag == "--key") key = read_file(argv[i + 1]);
        if (flag == "--threads") threads = static_cast<unsigned>(std::stoul(argv[i + 1]));
    }
    boost::asio::thread_pool pool(threads);
    ListenerOptions options;
    options.is_local_peer = [](const boost::asio::ip::address& address) { return address.is_loopback(); };
    auto server = HttpsServer::start(pool.get_executor(), 0, cert, key, options, std::make_shared<BenchRoutes>());
    std::cout << "listening " << server->port() << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    server->stop(kStopWait);
    server.reset();
    pool.join();
    return 0;
}
