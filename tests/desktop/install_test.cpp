// `cmake --install` into a temporary prefix: the tree a desktop expects,
// checked by the desktop's own validators, and manual pages that render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "../support/bmp.h"
#include "tests/support/process.h"
#include "tests/support/png.h"

namespace {

namespace fs = std::filesystem;
using testing_support::png_size;
using testing_support::read_file;
using testing_support::run;
using testing_support::TempDir;

using testing_support::have_command;
using testing_support::on_ci;

// Installs the build once for the whole suite into a temporary prefix, then checks the resulting
// tree from several sides. The suite's setup keeps the install's output and exit status in static
// members, and the setup of each test asserts on them, so after a failed install no test body runs
// and the failure shows the install's own output. The tests build their paths from root() and
// share the one tree. External tools judge the desktop entry, the metainfo and the manual pages,
// while the tests compare names, sizes and version strings themselves.
class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = new TempDir;
        // The "usr" passed here must match the one in root(), or the checks would look beside the
        // installed tree.
        const auto ran = run({"cmake", "--install", FLYOVER_BUILD_DIR, "--prefix", (prefix_->path() / "usr").string()});
        install_output_ = ran.output();
        install_status_ = ran.status;
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(install_status_, 0) << install_output_; }

    // Dereferences prefix_, so it may be called only between the suite's setup and its teardown.
    static fs::path root() { return prefix_->path() / "usr"; }

    // A validator of the desktop's; CI must have it, elsewhere it may be missing.
    void need(const std::string& tool) {
        if (have_command(tool)) return;
        if (on_ci()) FAIL() << tool << " is missing; scripts/setup test installs it";
        GTEST_SKIP() << tool << " is not installed";
    }

    // A pointer, so that the directory object is created in the suite's setup and destroyed in its
    // teardown rather than with the program's other statics.
    static inline TempDir* prefix_ = nullptr;
    static inline std::string install_output_;
    // Starts at -1 so that SetUp cannot mistake an install that has not run for a successful one.
    static inline int install_status_ = -1;
};

TEST_F(Installed, TheTreeHasTheProgramsPagesEntryIconsMetainfoAndDocuments) {
    for (const char* program : {"bin/flyover", "bin/flyover-maps"}) {
        const auto path = root() / program;
        ASSERT_TRUE(fs::is_regular_file(path)) << program;
        EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_exec, fs::perms::none) << program;
    }
    for (const char* file :
         {"share/man/man6/flyover.6", "share/man/man1/flyover-maps.1", "share/applications/org.flyover.flyover.desktop",
          "share/metainfo/org.flyover.flyover.metainfo.xml", "share/doc/flyover/README.md",
          "share/doc/flyover/quirks.md", "share/doc/flyover/LICENSE"})
        EXPECT_TRUE(fs::is_regular_file(root() / file)) << file;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string dir = std::to_string(size) + "x" + std::to_string(size);
        const auto icon = root() / "share/icons/hicolor" / dir / "apps/org.flyover.flyover.png";
        EXPECT_EQ(png_size(icon), std::make_pair(size, size)) << icon;
    }
    // Nothing lands outside the prefix's usual folders.
    for (const auto& entry : fs::directory_iterator(root()))
        EXPECT_TRUE(entry.path().filename() == "bin" || entry.path().filename() == "share") << entry.path();

    const auto version = run({(root() / "bin/flyover").string(), "--version"});
    EXPECT_TRUE(version.output().starts_with("flyover " FLYOVER_VERSION "\nrenderer walk: ")) << version.output();
    const std::string page = read_file(root() / "share/man/man6/flyover.6");
    EXPECT_NE(page.find("flyover " FLYOVER_VERSION), std::string::npos);
    EXPECT_EQ(page.find('@'), std::string::npos) << "an unfilled placeholder";
    EXPECT_NE(read_file(root() / "share/metainfo/org.flyover.flyover.metainfo.xml")
                  .find("<release version=\"" FLYOVER_VERSION "\""),
              std::string::npos);
}

TEST_F(Installed, TheDesktopEntryValidates) {
    need("desktop-file-validate");
    const auto ran =
        run({"desktop-file-validate", (root() / "share/applications/org.flyover.flyover.desktop").string()});
    EXPECT_EQ(ran.status, 0) << ran.output();
    EXPECT_EQ(ran.output(), "");
}

// The validator's strictest reading leaves notes only (a tag newer than the
// installed AppStream knows, such as <developer>, is one): no error,
// warning or pedantic hint.
TEST_F(Installed, TheMetainfoValidates) {
    need("appstreamcli");
    const auto ran = run({"appstreamcli", "validate", "--pedantic", "--no-net",
                          (root() / "share/metainfo/org.flyover.flyover.metainfo.xml").string()});
    EXPECT_EQ(ran.status, 0) << ran.output();
    std::istringstream lines(ran.output());
    for (std::string line; std::getline(lines, line);)
        EXPECT_FALSE(line.starts_with("E:") || line.starts_with("W:") || line.starts_with("P:")) << ran.output();
    EXPECT_NE(ran.output().find("Validation was successful"), std::string::npos) << ran.output();
}

// The first group of each match of `pattern` in `text`.
std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex expression(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

std::size_t characters(const std::string& utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// What the largest Linux app store checks beyond the validator: a summary
// of at most 35 characters, captioned screenshots (the repository's own
// pictures), a homepage and a bug tracker, a developer with an id, the
// brand colour for light and for dark pages, and releases that say what
// changed.
TEST_F(Installed, TheMetainfoMeetsTheAppStoresRules) {
    const std::string xml = read_file(root() / "share/metainfo/org.flyover.flyover.metainfo.xml");

    const auto summaries = matches(xml, "<summary>([^<]*)</summary>");
    ASSERT_EQ(summaries.size(), 1u);
    const std::string& summary = summaries[0];
    EXPECT_LE(characters(summary), 35u) << summary;
    EXPECT_FALSE(summary.ends_with(".")) << summary;
    EXPECT_FALSE(summary.starts_with("flyover")) << "the name is shown beside it: " << summary;

    const auto screenshots = matches(xml, "<screenshot[ >]([\\s\\S]*?)</screenshot>");
    ASSERT_GE(screenshots.size(), 1u);
    EXPECT_EQ(matches(xml, "(<screenshot type=\"default\">)").size(), 1u);
    for (const auto& screenshot : screenshots) {
        SCOPED_TRACE(screenshot);
        const auto captions = matches(screenshot, "<caption>([^<]+)</caption>");
        ASSERT_EQ(captions.size(), 1u);
        EXPECT_LE(characters(captions[0]), 100u);
        EXPECT_FALSE(captions[0].ends_with("."));
        const auto images = matches(screenshot, "<image type=\"source\"[^>]*>(https://[^<]+/docs/[^<]+\\.png)</image>");
        ASSERT_EQ(images.size(), 1u);
        // The published picture is the repository's, whose size the entry says.
        const fs::path picture = fs::path(FLYOVER_SOURCE_DIR) / "docs" / fs::path(images[0]).filename();
        ASSERT_TRUE(fs::is_regular_file(picture)) << picture;
        const auto [width, height] = png_size(picture);
        EXPECT_NE(screenshot.find("width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\""),
                  std::string::npos);
    }

    for (const char* type : {"homepage", "bugtracker"})
        EXPECT_EQ(matches(xml, std::string("<url type=\"") + type + "\">(https://[^<]+)</url>").size(), 1u) << type;
    EXPECT_EQ(matches(xml, "<developer id=\"([a-z0-9.]+)\">\\s*<name>[^<]+</name>\\s*</developer>").size(), 1u);
    for (const char* scheme : {"light", "dark"})
        EXPECT_EQ(matches(xml, std::string("<color type=\"primary\" scheme_preference=\"") + scheme +
                                   "\">(#[0-9a-f]{6})</color>")
                      .size(),
                  1u)
            << scheme;

    const auto releases = matches(xml, "<release ([\\s\\S]*?)</release>");
    ASSERT_GE(releases.size(), 1u);
    for (const auto& release : releases)
        EXPECT_EQ(matches(release, "<description>\\s*<p>([^<]+)</p>").size(), 1u) << release;
}

// man renders each page without a warning of groff's, with the sections a
// reader looks for.
TEST_F(Installed, TheManualPagesRender) {
    need("man");
    // The sections list also holds option, key and command names; each string has only to occur
    // somewhere in the rendered text, in any order.
    struct Page {
        const char* file;
        std::vector<std::string> sections;
    };
    const std::vector<Page> pages = {
        {"share/man/man6/flyover.6",
         {"NAME", "SYNOPSIS", "OPTIONS", "KEYS", "FILES", "ERRORS.TXT", "EXIT STATUS", "EXAMPLES", "--record-keys",
          "F10", "F12", "gamepad"}},
        {"share/man/man1/flyover-maps.1",
         {"NAME", "SYNOPSIS", "COMMANDS", "EXIT STATUS", "EXAMPLES", "--height-range", "--max-height", "--crop", "auto",
          "preview"}},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.file);
        // MANWIDTH fixes the line length whatever the terminal, and -l renders the installed file
        // itself instead of searching the manual path.
        const auto ran = run({"env", "MANWIDTH=100", "MAN_KEEP_FORMATTING=0", "man", "--warnings=all", "-E", "UTF-8",
                              "-l", (root() / page.file).string()});
        ASSERT_EQ(ran.status, 0) << ran.output();
        EXPECT_EQ(ran.output().find("warning"), std::string::npos) << ran.output();
        // man writes bold and underline by overstriking when not on a terminal.
        std::string text;
        for (std::size_t i = 0; i < ran.output().size(); ++i) {
            // Drops a character followed by a backspace, and the backspace too, keeping the one
            // printed over it: N, backspace, N becomes a single N.
            if (i + 1 < ran.output().size() && ran.output()[i + 1] == '\b') {
                ++i;
                continue;
            }
            text += ran.output()[i];
        }
        for (const auto& section : page.sections) EXPECT_NE(text.find(section), std::string::npos) << section;
    }
}

// whatis and apropos show the summary mandb reads from the NAME line, which
// drops what it cannot spell in plain text (a multiplication sign's escape,
// say); it must read as the rendered page does.
TEST_F(Installed, WhatisShowsTheSummaryAsThePageReads) {
    need("lexgrog");
    for (const char* page : {"share/man/man6/flyover.6", "share/man/man1/flyover-maps.1"}) {
        SCOPED_TRACE(page);
        // Plain ASCII matches what the summary can spell, and the wide lines leave room so that a
        // long summary is less likely to be hyphenated into two pieces.
        const auto rendered = run({"env", "MANWIDTH=200", "man", "-E", "ascii", "-l", (root() / page).string()});
        ASSERT_EQ(rendered.status, 0) << rendered.output();
        // The words under NAME, overstrikes and spacing left out.
        std::string text, name;
        for (std::size_t i = 0; i < rendered.out.size(); ++i) {
            if (i + 1 < rendered.out.size() && rendered.out[i + 1] == '\b') {
                ++i;
                continue;
            }
            text += rendered.out[i];
        }
        const auto start = text.find("NAME\n");
        ASSERT_NE(start, std::string::npos) << text;
        // Skips the five characters of the heading line and stops at the next blank line; without
        // one, the count is so large that substr runs to the end.
        std::istringstream words(text.substr(start + 5, text.find("\n\n", start) - start - 5));
        // Reading word by word removes the indentation and joins wrapped lines with single spaces.
        for (std::string word; words >> word;) name += (name.empty() ? "" : " ") + word;

        const auto summary = run({"lexgrog", (root() / page).string()});
        ASSERT_EQ(summary.status, 0) << summary.output();
        // lexgrog prints the path, a colon and the quoted summary, so the whole line is compared.
        EXPECT_EQ(summary.out, (root() / page).string() + ": \"" + name + "\"\n");
    }
}

}  // namespace
