// F10's and F12's names: the first flyover-NNNN.EXTENSION that no file has
// and no output option names, and the next one when a name is taken.
#include <gtest/gtest.h>

#include <fstream>

#include "host/window/window_outputs.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

TEST(FreeNames, TheFirstNameNoFileAndNoOptionHas) {
    TempDir dir;
    touch(dir / "flyover-0001.png");
    touch(dir / "flyover-0003.gif");                                // another extension
    fs::create_symlink(dir / "missing", dir / "flyover-0002.png");  // a dangling link is a file
    const host::FreeNames names({(dir / "flyover-0003.png").string()}, dir.path());
    EXPECT_EQ(names.first("png"), (dir / "flyover-0004.png").string());
    EXPECT_EQ(names.first("gif"), (dir / "flyover-0001.gif").string());
    EXPECT_EQ(names.first("png", 5), (dir / "flyover-0005.png").string());
}

TEST(FreeNames, WithoutAFolderNamesAreInTheCurrentOne) {
    TempDir dir;
    const testing_support::ScopedCwd cwd(dir.path());
    touch("flyover-0001.mp4");
    const host::FreeNames names({}, {});
    EXPECT_EQ(names.make_folder(), "");
    EXPECT_EQ(names.first("mp4"), "flyover-0002.mp4");
    EXPECT_EQ(names.range("mp4"), "flyover-0001.mp4 to flyover-9999.mp4");
}

TEST(FreeNames, ATakenNameGivesTheNextFreeOne) {
    TempDir dir;
    touch(dir / "flyover-0008.png");
    const host::FreeNames names({}, dir.path());
    const auto after = names.after("png");
    EXPECT_EQ(after((dir / "flyover-0007.png").string()), (dir / "flyover-0009.png").string());
    EXPECT_EQ(after((dir / "flyover-9999.png").string()), "");
    EXPECT_EQ(after((dir / "picture.png").string()), "");  // not one of ours
}

TEST(FreeNames, TheFolderIsMadeWhenMissingOrSaysWhyNot) {
    TempDir dir;
    const host::FreeNames nested({}, dir / "a" / "b");
    EXPECT_EQ(nested.make_folder(), "");
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
    EXPECT_EQ(nested.first("png"), (dir / "a" / "b" / "flyover-0001.png").string());

    touch(dir / "file");
    const host::FreeNames blocked({}, dir / "file" / "pictures");
    const std::string failure = blocked.make_folder();
    EXPECT_TRUE(failure.starts_with((dir / "file" / "pictures").string() + ": cannot make the folder: ")) << failure;
}

TEST(FreeNames, OptionOutputsAreEveryFileTheRunsOptionsWrite) {
    host::WindowOptions options;
    options.session.trace_path = "t.txt";
    options.recording.path = "r.gif";
    options.record_keys_path = "k.keys";
    options.session.screenshots.push_back({});
    options.session.screenshots.back().path = "s.png";
    EXPECT_EQ(host::option_outputs(options), (std::vector<std::string>{"t.txt", "r.gif", "k.keys", "s.png"}));
}

}  // namespace
