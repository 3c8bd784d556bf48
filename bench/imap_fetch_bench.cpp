// Speed of a full download: UID FETCH of 1,000 whole messages from the test
// Dovecot by the IMAP client, against the same fetch read by a bare
// `openssl s_client` whose output is only scanned for the completion line.
// Run by hand while the dovecot_full test peer runs:
//   <build>/bench/imap_fetch_bench <build>/test-peers/dovecot_full.json
// It prints both times (best of several runs) and their ratio.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "imap/connect.h"
#include "imap/errors.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t message_count = 1000;
// Client and reference runs alternate in main(), and the fastest of each side is compared, so a
// run slowed by passing load does not decide the ratio.
constexpr int runs = 5;
const std::string user = "bob@example.test";
const std::string mailbox = "bench-fetch-1000";
const std::string fetch_items = "(UID FLAGS INTERNALDATE BODY.PEEK[])";

std::string password_of(const nlohmann::json& peer) {
    for (const auto& entry : peer["users"])
        if (entry["user"] == user) return entry["password"].get<std::string>();
    throw std::runtime_error("the peer has no user " + user);
}

tw::imap::ImapSession open(const nlohmann::json& peer) {
    tw::ServerEndpoint server;
    server.host = peer["tls_name"].get<std::string>();
    server.port = peer["ports"]["imaps"].get<std::uint16_t>();
    server.security = "tls";
    server.user = user;
    server.secret = tw::SecretText(password_of(peer));
    tw::imap::ConnectOptions options;
    options.extra_ca_file = peer["ca_cert"].get<std::string>();
    return tw::imap::imap_connect(server, options);
}

// About 20 KB per message: headers and a wrapped text body.
std::string sample_message(std::uint32_t n) {
    // Body lines of 74 bytes are added until the text reaches 20,000 bytes, so a message ends
    // between 20,000 and 20,073 bytes and a thousand of them make about 20 MB.
    std::string text = "From: Sender <s@example.test>\r\nTo: bob@example.test\r\nSubject: bench " +
                       std::to_string(n) + "\r\nMessage-ID: <bench" + std::to_string(n) +
                       "@example.test>\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\n\r\n";
    while (text.size() < 20'000) text += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.\r\n";
    return text;
}

// Tops the mailbox up to message_count, so a later start of the program appends nothing. With 400
// messages present it appends numbers 400 to 999. A mailbox that holds more is left as it is, and
// client_seconds() then throws at its count check.
void ensure_messages(const nlohmann::json& peer) {
    auto session = open(peer);
    try {
        session.create(mailbox);
    } catch (const tw::imap::ImapError& error) {
        // An error other than a refusal goes on to main(), which prints it and exits with 2.
        if (!error.refused_by_server()) throw;  // it exists already
    }
    std::uint32_t present = session.select(mailbox).exists;
    // With INBOX selected, the appends below go to a mailbox that is not the selected one.
    session.select("INBOX");
    for (; present < message_count; ++present) session.append(mailbox, {"\\Seen"}, sample_message(present));
    tw::imap::logout(session);
}

// Times the fetch alone: connecting, selecting and logging out stay outside the clock, as they do
// in s_client_seconds(), so the two times can be compared.
double client_seconds(const nlohmann::json& peer, std::size_t& bytes) {
    auto session = open(peer);
    session.select(mailbox);
    const auto start = Clock::now();
    const auto messages = session.uid_fetch("1:*", fetch_items);
    const std::chrono::duration<double> took = Clock::now() - start;
    bytes = 0;
    // A message without a body counts as 0 bytes. The sum is taken after the clock has stopped.
    for (const auto& message : messages) bytes += message.body ? message.body->size() : 0;
    if (messages.size() != message_count) throw std::runtime_error("the client fetched a wrong count");
    tw::imap::logout(session);
    return took.count();
}

// A child `openssl s_client` with its standard input and output on pipes.
struct SClient {
    pid_t pid = -1;
    int to_child = -1;
    int from_child = -1;

    explicit SClient(const nlohmann::json& peer) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // The leading :: is needed because open() of this namespace hides the system call of
            // the same name. Standard error goes to /dev/null, so diagnostics do not mix with the
            // benchmark's own output.
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 2);
            // If the child kept the write end of its own input, closing to_child in the parent
            // would not give it an end of file.
            close(in[1]);
            close(out[0]);
            const std::string target = "127.0.0.1:" + std::to_string(peer["ports"]["imaps"].get<int>());
            const std::string ca = peer["ca_cert"].get<std::string>();
            execlp("openssl", "openssl", "s_client", "-quiet", "-connect", target.c_str(), "-CAfile", ca.c_str(),
                   static_cast<char*>(nullptr));
            // Reached when execlp fails. _exit leaves the parent's copied stdio buffers unflushed,
            // and the parent notices the failure as an end of file in read_until().
            _exit(127);
        }
        // The parent drops the child's ends. While it held out[1] itself, read() would block
        // instead of returning 0 once the child has ended.
        close(in[0]);
        close(out[1]);
        to_child = in[1];
        from_child = out[0];
    }
    // Both pipes are closed before the wait, so a child still writing output is not left blocked
    // on a full pipe that nobody reads. waitpid then reaps it.
    ~SClient() {
        close(to_child);
        close(from_child);
        waitpid(pid, nullptr, 0);
    }

    void write_line(const std::string& line) {
        const std::string bytes = line + "\r\n";
        if (write(to_child, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("write to s_client");
    }

    // Reads until `marker` has appeared; returns the number of bytes read.
    std::size_t read_until(const std::string& marker) {
        std::vector<char> buffer(256u << 10);
        // Keeps the last marker.size() bytes between reads, so a marker split over two reads is
        // still found: "\na3" at the end of one and " OK" at the start of the next join up here.
        // The search also stays as short as one read.
        std::string tail;
        std::size_t total = 0;
        for (;;) {
            const ssize_t n = read(from_child, buffer.data(), buffer.size());
            if (n <= 0) throw std::runtime_error("s_client ended before " + marker);
            total += static_cast<std::size_t>(n);
            tail.append(buffer.data(), static_cast<std::size_t>(n));
            if (tail.find(marker) != std::string::npos) return total;
            if (tail.size() > marker.size()) tail.erase(0, tail.size() - marker.size());
        }
    }
};

double s_client_seconds(const nlohmann::json& peer, std::size_t& bytes) {
    SClient client(peer);
    // Dovecot may hold its greeting back until a first command arrives.
    client.write_line("a1 LOGIN \"" + user + "\" \"" + password_of(peer) + "\"");
    // The newline in the marker ties the tag to the start of a line. It can match on the first
    // reply because the greeting line comes before it.
    client.read_until("\na1 ");
    client.write_line("a2 SELECT \"" + mailbox + "\"");
    client.read_until("\na2 ");
    const auto start = Clock::now();
    client.write_line("a3 UID FETCH 1:* " + fetch_items);
    bytes = client.read_until("\na3 OK");
    const std::chrono::duration<double> took = Clock::now() - start;
    client.write_line("a4 LOGOUT");
    return took.count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <test-peers>/dovecot_full.json\n", argv[0]);
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        const auto peer = nlohmann::json::parse(in);
        ensure_messages(peer);
        std::vector<double> ours, reference;
        std::size_t our_bytes = 0, reference_bytes = 0;
        for (int i = 0; i < runs; ++i) {
            ours.push_back(client_seconds(peer, our_bytes));
            std::fprintf(stderr, "client run %d: %.3f s\n", i + 1, ours.back());
            reference.push_back(s_client_seconds(peer, reference_bytes));
            std::fprintf(stderr, "s_client run %d: %.3f s\n", i + 1, reference.back());
        }
        const double best_ours = *std::min_element(ours.begin(), ours.end());
        const double best_reference = *std::min_element(reference.begin(), reference.end());
        std::printf("UID FETCH of %u messages (best of %d)\n", message_count, runs);
        std::printf("  client:     %.3f s (%zu body bytes)\n", best_ours, our_bytes);
        std::printf("  s_client:   %.3f s (%zu bytes on the wire)\n", best_reference, reference_bytes);
        std::printf("  ratio:      %.2f (target at most 1.5)\n", best_ours / best_reference);
        // Exit status 0 means the target was met, 1 that the client was slower than 1.5 times the
        // reference, and 2 is kept for usage and run errors.
        return best_ours / best_reference <= 1.5 ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "imap_fetch_bench: %s\n", error.what());
        return 2;
    }
}
