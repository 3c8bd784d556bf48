#pragma once
// A script of tests/remote that the test talks with while it runs: its
// output read a line at a time, answers written to its standard input.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/paths.h"

namespace tw::test {

class TalkingScript {
public:
    explicit TalkingScript(const std::vector<std::string>& args) {
        int to_child[2], from_child[2];
        if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipes for the script");
        std::vector<std::string> argv = {"/usr/bin/python3", (source_dir() / "tests/remote" / args.at(0)).string()};
        argv.insert(argv.end(), args.begin() + 1, args.end());
        // Made before the fork: the child of a process with other threads
        // must not allocate (another thread may have held the allocator's
        // lock at the fork, and the child would wait for it for ever).
        std::vector<char*> raw;
        for (auto& arg : argv) raw.push_back(arg.data());
        raw.push_back(nullptr);
        child_ = ::fork();
        if (child_ < 0) throw std::runtime_error("the script did not start");
        if (child_ == 0) {
            ::dup2(to_child[0], 0);
            ::dup2(from_child[1], 1);
            ::execv(raw[0], raw.data());
            ::_exit(127);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        in_ = ::fdopen(to_child[1], "w");
        out_ = ::fdopen(from_child[0], "r");
    }
    ~TalkingScript() { finish(); }
    TalkingScript(const TalkingScript&) = delete;
    TalkingScript& operator=(const TalkingScript&) = delete;

    // Reads its lines into output() up to one that starts with "ready ",
    // and answers the rest of it; empty when the script ended first.
    std::string wait_ready() {
        for (std::string line = next_line(); !line.empty(); line = next_line()) {
            if (line.rfind("ready ", 0) == 0) return line.substr(6);
            output_ += line + "\n";
        }
        return "";
    }

    void answer(const std::string& line) {
        std::fputs((line + "\n").c_str(), in_);
        std::fflush(in_);
    }

    // Reads the rest, waits for its end; true when it ended with "all ok".
    bool finish() {
        if (child_ <= 0) return false;
        for (std::string line = next_line(); !line.empty(); line = next_line()) output_ += line + "\n";
        std::fclose(in_);
        std::fclose(out_);
        int status = 0;
        ::waitpid(child_, &status, 0);
        child_ = -1;
        ok_ = WIFEXITED(status) && WEXITSTATUS(status) == 0 && output_.find("all ok") != std::string::npos;
        return ok_;
    }

    const std::string& output() const { return output_; }

private:
    std::string next_line() {
        std::array<char, 4096> buffer{};
        if (std::fgets(buffer.data(), static_cast<int>(buffer.size()), out_) == nullptr) return "";
        std::string text = buffer.data();
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text.empty() ? " " : text;
    }

    pid_t child_ = -1;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
    std::string output_;
    bool ok_ = false;
};

}  // namespace tw::test
