#pragma once
// Runs a test in a fixed local time zone (Central European, with summer
// time, given as a rule so that no zone database is needed) and restores
// the previous one afterwards.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace tw::test {

class PinnedZone {
public:
    explicit PinnedZone(const char* zone = "CET-1CEST,M3.5.0,M10.5.0/3") {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~PinnedZone() {
        if (previous_) setenv("TZ", previous_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    PinnedZone(const PinnedZone&) = delete;
    PinnedZone& operator=(const PinnedZone&) = delete;

private:
    std::optional<std::string> previous_;
};

}  // namespace tw::test
