// A stand-in for the extractor program in the confinement tests: the first
// line of its standard input says what to do, the rest is data.
//   reply <status>   write the data to standard output, exit with <status>
//   surroundings     write its open descriptors and its environment's size
//   allocate <bytes> reserve that much memory, then write "allocated"
//   abort | hang | linger | spin | flood
// Built without the sanitizers, like the real extractor, so that an
// address-space limit applies to it.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <new>
#include <string>

extern char** environ;

namespace {

void write_out(const std::string& text) {
    std::cout << text;
    std::cout.flush();
}

std::string open_descriptors() {
    std::string list;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return "unknown";
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || std::stoi(name) == dirfd(dir)) continue;
        list += (list.empty() ? "" : " ") + name;
    }
    closedir(dir);
    return list;
}

int environment_size() {
    int count = 0;
    for (char** entry = environ; *entry != nullptr; ++entry) ++count;
    return count;
}

int allocate(std::size_t bytes) {
    try {
        char* memory = new char[bytes];
        memory[0] = 1;
        memory[bytes - 1] = 1;
        write_out(memory[0] + memory[bytes - 1] == 2 ? "allocated" : "?");
        delete[] memory;
        return 0;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

}  // namespace

int main() {
    std::string command;
    std::getline(std::cin, command);
    const std::string data{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    if (command.starts_with("reply ")) {
        write_out(data);
        return std::stoi(command.substr(6));
    }
    if (command == "surroundings") {
        write_out(open_descriptors() + "; " + std::to_string(environment_size()));
        return 0;
    }
    if (command.starts_with("allocate ")) return allocate(std::stoull(command.substr(9)));
    if (command == "abort") std::abort();
    if (command == "linger") close(STDOUT_FILENO);
    if (command == "hang" || command == "linger") {
        while (true) pause();
    }
    if (command == "spin") {
        volatile unsigned long n = 0;
        while (true) n = n + 1;
    }
    if (command == "flood") {
        const std::string block(65536, 'x');
        while (std::cout << block) {
        }
    }
    return 2;
}
