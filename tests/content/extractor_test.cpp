#include "content/extract/extractor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tw::content {
namespace {

namespace fs = std::filesystem;
using extractor::DocumentKind;
using extractor::output_end;
using extractor::output_header;

std::optional<std::vector<std::string>> pieces_of(std::string_view output) {
    std::vector<std::string> pieces;
    if (!extractor::read_output(output, [&](std::string_view piece) { pieces.emplace_back(piece); })) {
        return std::nullopt;
    }
    return pieces;
}

TEST(ExtractorOutput, OnlyACompleteAnswerIsRead) {
    const std::string header(output_header);
    const std::string end(output_end);
    using Pieces = std::vector<std::string>;
    const std::vector<std::pair<std::string, std::optional<Pieces>>> cases{
        {header + end, Pieces{}},
        {header + "5\nab\ncd" + "0\n" + "1\n\n" + end, Pieces{"ab\ncd", "", "\n"}},
        {"", std::nullopt},
        {"garbage", std::nullopt},
        {header, std::nullopt},
        {header + "3\nabc", std::nullopt},
        {header + "9\nabc" + end, std::nullopt},
        {header + "x\nabc" + end, std::nullopt},
        {header + "-3\nabc" + end, std::nullopt},
        {header + "+3\nabc" + end, std::nullopt},
        {header + "\nabc" + end, std::nullopt},
        {header + "99999999999999999999999\n" + end, std::nullopt},
        {header + end + "1\nx", std::nullopt},
        {"tanglewick-extract 2\n" + end, std::nullopt},
    };
    for (const auto& [output, expected] : cases) EXPECT_EQ(pieces_of(output), expected) << output;
}

TEST(RunExtractor, AFaultyExtractorGivesNoAnswer) {
    const fs::path child = TW_CONFINED_CHILD;
    ConfinementLimits quick;
    quick.time_out = std::chrono::milliseconds(300);
    const std::string answer = std::string(output_header) + "4\ntext" + std::string(output_end);
    const std::vector<std::pair<std::string, std::string>> faults{
        {"garbage", "reply 0\n%PDF-1.4 not what was asked"},
        {"cut short", "reply 0\n" + answer.substr(0, answer.size() - 2)},
        {"complete answer, failure status", "reply 1\n" + answer},
        {"crash", "abort\n"},
        {"hang", "hang\n"},
    };
    for (const auto& [label, input] : faults) {
        bool called = false;
        const ConfinementLimits limits = label == "hang" ? quick : ConfinementLimits{};
        EXPECT_FALSE(run_extractor(child, DocumentKind::pdf, input, limits, [&](std::string_view) { called = true; }))
            << label;
        EXPECT_FALSE(called) << label;
    }
    std::vector<std::string> pieces;
    EXPECT_TRUE(run_extractor(child, DocumentKind::pdf, "reply 0\n" + answer, {},
                              [&](std::string_view piece) { pieces.emplace_back(piece); }));
    EXPECT_EQ(pieces, std::vector<std::string>{"text"});
}

void make_program(const fs::path& path, fs::perms permissions = fs::perms::owner_all) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, permissions);
}

TEST(FindExtractor, BesideTheProgramOrInItsLibexecFolder) {
    const test::TempDir dir;
    const fs::path flat = dir / "flat";
    make_program(flat / "tanglewick");
    make_program(flat / "tanglewick-extract");
    EXPECT_EQ(find_extractor_near(flat / "tanglewick"), flat / "tanglewick-extract");

    const fs::path installed = dir / "usr";
    make_program(installed / "bin" / "tanglewick");
    make_program(installed / "libexec" / "tanglewick" / "tanglewick-extract");
    EXPECT_EQ(find_extractor_near(installed / "bin" / "tanglewick"),
              installed / "libexec" / "tanglewick" / "tanglewick-extract");

    const fs::path unusable = dir / "unusable";
    make_program(unusable / "bin" / "tanglewick");
    make_program(unusable / "bin" / "tanglewick-extract", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(unusable / "libexec" / "tanglewick" / "tanglewick-extract");
    EXPECT_EQ(find_extractor_near(unusable / "bin" / "tanglewick"), std::nullopt);
}

TEST(FindExtractor, TestBuildsFindTheBuiltExtractor) {
    ASSERT_TRUE(extractor_program());
    EXPECT_EQ(extractor_program()->filename(), "tanglewick-extract");
}

}  // namespace
}  // namespace tw::content
