// `cmake --install` into a temporary prefix: the tree a desktop expects,
// checked by the desktop's own validators, and manual pages that render.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = new TempDir;
        const auto ran = run({"cmake", "--install", FLYOVER_BUILD_DIR, "--prefix", (prefix_->path() / "usr").string()});
        install_output_ = ran.output();
        install_status_ = ran.status;
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(install_status_, 0) << install_output_; }

    static fs::path root() { return prefix_->path() / "usr"; }

    // A validator of the desktop's; CI must have it, elsewhere it may be missing.
    void need(const std::string& tool) {
        if (have_command(tool)) return;
        if (on_ci()) FAIL() << tool << " is missing; scripts/setup test installs it";
        GTEST_SKIP() << tool << " is not installed";
    }

    static inline TempDir* prefix_ = nullptr;
    static inline std::string install_output_;
    static inline int install_status_ = -1;
};

TEST_F(Installed, TheTreeHasTheProgramsPagesEntryIconsMetainfoAndDocuments) {
    for (const char* program : {"bin/flyover", "bin/flyover-maps"}) {
        const auto path = root() / program;
        ASSERT_TRUE(fs::is_regular_file(path)) << program;
        EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_exec, fs::perms::none) << program;
    }
    for (const char* file :
         {"share/man/man6/flyover.6", "share/man/man1/flyover-maps.1", "share/applications/org.flyover.Flyover.desktop",
          "share/metainfo/org.flyover.Flyover.metainfo.xml", "share/doc/flyover/README.md",
          "share/doc/flyover/quirks.md", "share/doc/flyover/LICENSE"})
        EXPECT_TRUE(fs::is_regular_file(root() / file)) << file;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string dir = std::to_string(size) + "x" + std::to_string(size);
        const auto icon = root() / "share/icons/hicolor" / dir / "apps/org.flyover.Flyover.png";
        EXPECT_EQ(png_size(icon), std::make_pair(size, size)) << icon;
    }
    // Nothing lands outside the prefix's usual folders.
    for (const auto& entry : fs::directory_iterator(root()))
        EXPECT_TRUE(entry.path().filename() == "bin" || entry.path().filename() == "share") << entry.path();

    const auto version = run({(root() / "bin/flyover").string(), "--version"});
    EXPECT_EQ(version.output(), "flyover " FLYOVER_VERSION "\n");
    const std::string page = read_file(root() / "share/man/man6/flyover.6");
    EXPECT_NE(page.find("flyover " FLYOVER_VERSION), std::string::npos);
    EXPECT_EQ(page.find('@'), std::string::npos) << "an unfilled placeholder";
    EXPECT_NE(read_file(root() / "share/metainfo/org.flyover.Flyover.metainfo.xml")
                  .find("<release version=\"" FLYOVER_VERSION "\""),
              std::string::npos);
}

TEST_F(Installed, TheDesktopEntryValidates) {
    need("desktop-file-validate");
    const auto ran =
        run({"desktop-file-validate", (root() / "share/applications/org.flyover.Flyover.desktop").string()});
    EXPECT_EQ(ran.status, 0) << ran.output();
    EXPECT_EQ(ran.output(), "");
}

TEST_F(Installed, TheMetainfoValidates) {
    need("appstreamcli");
    const auto ran = run({"appstreamcli", "validate", "--no-net",
                          (root() / "share/metainfo/org.flyover.Flyover.metainfo.xml").string()});
    EXPECT_EQ(ran.status, 0) << ran.output();
    EXPECT_EQ(ran.output().find("warning"), std::string::npos) << ran.output();
    EXPECT_EQ(ran.output().find("error"), std::string::npos) << ran.output();
}

// man renders each page without a warning of groff's, with the sections a
// reader looks for.
TEST_F(Installed, TheManualPagesRender) {
    need("man");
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
        const auto ran = run({"env", "MANWIDTH=100", "MAN_KEEP_FORMATTING=0", "man", "--warnings=all", "-E", "UTF-8",
                              "-l", (root() / page.file).string()});
        ASSERT_EQ(ran.status, 0) << ran.output();
        EXPECT_EQ(ran.output().find("warning"), std::string::npos) << ran.output();
        // man writes bold and underline by overstriking when not on a terminal.
        std::string text;
        for (std::size_t i = 0; i < ran.output().size(); ++i) {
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
        std::istringstream words(text.substr(start + 5, text.find("\n\n", start) - start - 5));
        for (std::string word; words >> word;) name += (name.empty() ? "" : " ") + word;

        const auto summary = run({"lexgrog", (root() / page).string()});
        ASSERT_EQ(summary.status, 0) << summary.output();
        EXPECT_EQ(summary.out, (root() / page).string() + ": \"" + name + "\"\n");
    }
}

}  // namespace
