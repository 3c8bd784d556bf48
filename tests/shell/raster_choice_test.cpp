// Whether the web process is told to draw with the processor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "shell/case_name.h"
#include "shellkit/raster_choice.h"
#include "support/temp_dir.h"

namespace tw::shell {
namespace {

namespace fs = std::filesystem;

// Checks when the program asks for drawing on the processor: lacks_render_node judges a device
// folder by its entries, and prefer_cpu_raster_without_gpu sets an environment variable for a
// folder without a render node, unless the variable already has a value. Both get folders under a
// temporary directory, so the machine's own devices play no part. The variable belongs to the
// whole process, so each case of the second test sets it up and restores it before the next.
struct DeviceCase {
    std::string name;
    std::optional<std::vector<std::string>> nodes;  // nullopt: no folder at all
    bool lacks_render_node;
};

void PrintTo(const DeviceCase& c, std::ostream* os) { tw::test::print_case_name(c.name, os); }

class RenderNodeTest : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(RenderNodeTest, OnlyARenderNodeCountsAsAGraphicsDevice) {
    const DeviceCase& c = GetParam();
    const tw::test::TempDir temp;
    const fs::path dri = temp.path() / "dri";
    if (c.nodes) {
        // The subfolder is there in each case that has a folder, so "empty_folder" also shows that
        // a directory entry does not count as a device.
        fs::create_directories(dri / "by-path");
        // The nodes are ordinary empty files, which means the answer has to come from their names
        // and not from their file type.
        for (const auto& node : *c.nodes) std::ofstream(dri / node) << "";
    }
    EXPECT_EQ(lacks_render_node(dri), c.lacks_render_node);
}

INSTANTIATE_TEST_SUITE_P(Devices, RenderNodeTest,
                         ::testing::Values(DeviceCase{"no_folder", std::nullopt, true},
                                           DeviceCase{"empty_folder", std::vector<std::string>{}, true},
                                           DeviceCase{"display_card_only", std::vector<std::string>{"card0"}, true},
                                           DeviceCase{"render_node", std::vector<std::string>{"card0", "renderD128"}, false},
                                           DeviceCase{"second_render_node", std::vector<std::string>{"renderD129"}, false}),
                         ::testing::PrintToStringParamName());

// Sets or clears the variable for one test and puts back what was there.
class RasterVariable {
public:
    explicit RasterVariable(const char* value) {
        // The old value is copied into a string, because the pointer from getenv may not survive
        // the setenv below.
        if (const char* old = std::getenv(kCpuRasterVariable)) old_ = old;
        if (value) setenv(kCpuRasterVariable, value, 1);
        else unsetenv(kCpuRasterVariable);
    }
    ~RasterVariable() {
        if (old_) setenv(kCpuRasterVariable, old_->c_str(), 1);
        else unsetenv(kCpuRasterVariable);
    }
    static std::optional<std::string> now() {
        const char* value = std::getenv(kCpuRasterVariable);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

private:
    std::optional<std::string> old_;
};

TEST(CpuRasterTest, AskedForOnlyWithoutARenderNodeAndNeverOverTheUsersWord) {
    const tw::test::TempDir temp;
    const fs::path gpu = temp.path() / "gpu";
    fs::create_directories(gpu);
    std::ofstream(gpu / "renderD128") << "";
    // This folder is never created, so it stands for a machine without graphics devices.
    const fs::path none = temp.path() / "none";

    struct Case {
        const char* before;
        fs::path dri;
        std::optional<std::string> after;
    };
    // An unset variable becomes "1" without a render node and stays unset with one. A value that
    // is already there survives both ways: "0" without a node and "1" with one.
    for (const Case& c : {Case{nullptr, none, "1"}, Case{nullptr, gpu, std::nullopt}, Case{"0", none, "0"},
                          Case{"1", gpu, "1"}}) {
        const RasterVariable variable(c.before);
        prefer_cpu_raster_without_gpu(c.dri);
        EXPECT_EQ(RasterVariable::now(), c.after) << (c.before ? c.before : "unset") << " " << c.dri;
    }
}

}  // namespace
}  // namespace tw::shell
