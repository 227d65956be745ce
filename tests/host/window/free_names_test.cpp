// F10's and F12's names: the first flyover-NNNN.EXTENSION that no file has
// and no output option names, and the next one when a name is taken.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "host/window/window_outputs.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// One byte is enough, since these tests only look at whether a name exists, not at what the file
// holds.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

TEST(FreeNames, TheFirstNameNoFileAndNoOptionHas) {
    TempDir dir;
    touch(dir / "flyover-0001.png");
    touch(dir / "flyover-0003.gif");                                // another extension
    // A check that follows links would find no target and call 0002 free, so the name itself has
    // to be looked up.
    fs::create_symlink(dir / "missing", dir / "flyover-0002.png");  // a dangling link is a file
    const host::FreeNames names({(dir / "flyover-0003.png").string()}, dir.path());
    // For png, 0001 is a file, 0002 a link and 0003 an option's output, which leaves 0004. For gif
    // only 0003 is taken, so the gap at 0001 is used.
    EXPECT_EQ(names.first("png"), (dir / "flyover-0004.png").string());
    EXPECT_EQ(names.first("gif"), (dir / "flyover-0001.gif").string());
    // The second argument is where the search starts: 0004 is free too, but lies below it.
    EXPECT_EQ(names.first("png", 5), (dir / "flyover-0005.png").string());
}

TEST(FreeNames, WithoutAFolderNamesAreInTheCurrentOne) {
    TempDir dir;
    // Declared after dir, so it is destroyed first, while the folder still exists.
    const testing_support::ScopedCwd cwd(dir.path());
    touch("flyover-0001.mp4");
    const host::FreeNames names({}, {});
    EXPECT_EQ(names.make_folder(), "");
    EXPECT_EQ(names.first("mp4"), "flyover-0002.mp4");
    // The range is the whole series for the extension, so it starts at 0001 although that name is
    // taken.
    EXPECT_EQ(names.range("mp4"), "flyover-0001.mp4 to flyover-9999.mp4");
}

TEST(FreeNames, ATakenNameGivesTheNextFreeOne) {
    TempDir dir;
    touch(dir / "flyover-0008.png");
    const host::FreeNames names({}, dir.path());
    // The result is a callable that keeps the extension and is given the name that turned out to
    // be taken. From 0007 it tries 0008, finds the file there and gives 0009.
    const auto after = names.after("png");
    EXPECT_EQ(after((dir / "flyover-0007.png").string()), (dir / "flyover-0009.png").string());
    // 9999 is the last number of the series, so an empty string says that no name is left.
    EXPECT_EQ(after((dir / "flyover-9999.png").string()), "");
    EXPECT_EQ(after((dir / "picture.png").string()), "");  // not one of ours
}

TEST(FreeNames, TheFolderIsMadeWhenMissingOrSaysWhyNot) {
    TempDir dir;
    // Both a and b are missing, so the parent has to be made as well.
    const host::FreeNames nested({}, dir / "a" / "b");
    EXPECT_EQ(nested.make_folder(), "");
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
    EXPECT_EQ(nested.first("png"), (dir / "a" / "b" / "flyover-0001.png").string());

    // A plain file in the parent's place makes the creation fail whatever the user's permissions.
    touch(dir / "file");
    const host::FreeNames blocked({}, dir / "file" / "pictures");
    const std::string failure = blocked.make_folder();
    EXPECT_TRUE(failure.starts_with((dir / "file" / "pictures").string() + ": cannot make the folder: ")) << failure;
}

// Two windows recording into one folder: each holds the name it announces
// while it records, so the other takes the next one, and each recording
// is saved under the name it announced. A name is free again when its
// hold goes.
TEST(FreeNames, EachRecordingHoldsTheNameItAnnouncesUntilSaved) {
    // Without Unix sockets no name can be held, so the test is skipped rather than failed.
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) GTEST_SKIP() << "no Unix sockets here to hold names with";
    close(probe);
    TempDir dir;
    const host::FreeNames first_window({}, dir.path()), second_window({}, dir.path());
    host::NameHold first_hold, second_hold;
    // No file exists yet, so only the hold filled in here can make the second window pass over
    // 0001.
    const std::string first = first_window.first("gif", 1, &first_hold);
    const std::string second = second_window.first("gif", 1, &second_hold);
    EXPECT_EQ(first, (dir / "flyover-0001.gif").string());
    EXPECT_EQ(second, (dir / "flyover-0002.gif").string());
    // Called without a hold, this reserves nothing, and 0003 is still free for the same check
    // further down.
    EXPECT_EQ(first_window.first("gif"), (dir / "flyover-0003.gif").string()) << "a screenshot passes over them too";

    std::vector<std::optional<host::Recording>> recordings;
    for (const auto* named : {&first, &second}) {
        std::string error;
        // next_name offers another name should this one be taken. The path checked after finish
        // shows that neither recording moved to one.
        recordings.push_back(host::Recording::open(*named, host::RecordFormat::gif, 1, error,
                                                   {.live = true, .next_name = first_window.after("gif")}));
        ASSERT_TRUE(recordings.back()) << error;
    }
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        std::string error;
        ASSERT_TRUE(recordings[i]->finish(error)) << error;
        EXPECT_EQ(recordings[i]->path(), i == 0 ? first : second);
    }
    // Assigning an empty hold lets the name go. The saved files now keep 0001 and 0002 taken, so
    // the answer is still 0003.
    first_hold = {};
    second_hold = {};
    EXPECT_EQ(first_window.first("gif"), (dir / "flyover-0003.gif").string());
    // With its hold and its file both gone, 0001 is free for the other window too; a hold left
    // over would give 0003.
    fs::remove(dir / "flyover-0001.gif");
    EXPECT_EQ(second_window.first("gif"), (dir / "flyover-0001.gif").string()) << "free again once saved and gone";
}

TEST(FreeNames, OptionOutputsAreEveryFileTheRunsOptionsWrite) {
    host::WindowOptions options;
    options.session.trace_path = "t.txt";
    options.recording.path = "r.gif";
    options.record_keys_path = "k.keys";
    options.session.screenshots.push_back({});
    options.session.screenshots.back().path = "s.png";
    // The comparison includes the order: trace, recording, keys, then the screenshots.
    EXPECT_EQ(host::option_outputs(options), (std::vector<std::string>{"t.txt", "r.gif", "k.keys", "s.png"}));
}

}  // namespace
