// Atomic outputs in both of their ways, unnamed files and named
// temporaries: names that are never replaced, temporaries that a signal
// handler removes however many there are, and those of killed runs that
// the next output in their folder removes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "media/atomic_file.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;

enum class Temporaries { unnamed, named };

std::string PrintToString(Temporaries way) { return way == Temporaries::unnamed ? "unnamed" : "named"; }

bool unnamed_files_possible(const fs::path& dir) {
    const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class AtomicFileWays : public ::testing::TestWithParam<Temporaries> {
protected:
    void SetUp() override {
        if (GetParam() == Temporaries::unnamed && !unnamed_files_possible(dir.path()))
            GTEST_SKIP() << "the file system of " << dir.path() << " has no unnamed files (O_TMPFILE)";
        media::use_named_temporary_files(GetParam() == Temporaries::named);
    }
    void TearDown() override { media::use_named_temporary_files(false); }

    // A file written with `text` at `name` that never replaces another,
    // trying a.N+1 after a.N; what commit() said.
    bool write_new(const std::string& name, const std::string& text, std::string& got) {
        media::AtomicFile file((dir / name).string());
        file.never_replace([this](const std::string& taken) {
            const int n = std::stoi(taken.substr(taken.rfind('.') + 1));
            return n < 3 ? (dir / ("a." + std::to_string(n + 1))).string() : std::string();
        });
        std::fputs(text.c_str(), file.stream());
        const bool committed = file.commit();
        got = committed ? fs::path(file.path()).filename().string() : file.error();
        return committed;
    }

    TempDir dir;
};

// Taken names are passed over, never replaced; with none left the file
// is dropped and nothing of it stays.
TEST_P(AtomicFileWays, ANewNameIsTakenOnlyWhereNoFileIs) {
    testing_support::write_text(dir / "a.2", "kept");
    std::string got;
    ASSERT_TRUE(write_new("a.1", "first", got)) << got;
    EXPECT_EQ(got, "a.1");
    ASSERT_TRUE(write_new("a.1", "second", got)) << got;
    EXPECT_EQ(got, "a.3");
    EXPECT_FALSE(write_new("a.1", "third", got));
    EXPECT_EQ(got, "File exists");
    EXPECT_EQ(read_file(dir / "a.1"), "first");
    EXPECT_EQ(read_file(dir / "a.2"), "kept");
    EXPECT_EQ(read_file(dir / "a.3"), "second");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.1", "a.2", "a.3"}));
}

// What a signal handler removes: every temporary of outputs not yet
// committed, however many are open (a fixed table once held only 64).
TEST_P(AtomicFileWays, EveryTemporaryIsFoundBySignalHandlers) {
    std::vector<std::unique_ptr<media::AtomicFile>> files;
    for (int i = 0; i < 100; ++i) {
        files.push_back(std::make_unique<media::AtomicFile>((dir / ("out" + std::to_string(i))).string()));
        ASSERT_TRUE(files.back()->stream()) << files.back()->error();
    }
    // A file committed is no temporary any more: it stays.
    std::fputs("whole", files.front()->stream());
    EXPECT_TRUE(files.front()->commit()) << files.front()->error();
    // Unnamed files have nothing to remove: they have no name from the start.
    if (GetParam() == Temporaries::unnamed) {
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"out0"}));
    }
    media::remove_temporary_files();
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"out0"}));
    EXPECT_EQ(read_file(dir / "out0"), "whole");
}

INSTANTIATE_TEST_SUITE_P(Both, AtomicFileWays, ::testing::Values(Temporaries::unnamed, Temporaries::named),
                         [](const auto& info) { return PrintToString(info.param); });

// Where unnamed files are not possible, a run killed while it writes leaves
// its temporary file; the next output made in that folder removes it, and
// only such files: a temporary still written (here or by another process)
// stays, and so does anything not ours that looks like one.
TEST(StaleTemporaries, OnlyThoseOfDeadWritersAreRemoved) {
    TempDir dir;
    media::use_named_temporary_files(true);
    struct Named {
        ~Named() { media::use_named_temporary_files(false); }
    } named;
    const auto made = [&](const std::string& name) { testing_support::write_text(dir / name, name); };
    made(".flyover-Dead01");  // a writer's, killed before writers held locks
    made(".flyover-short");
    made(".flyover-seven07");
    made("flyover-Nodot1");
    made("target");
    fs::create_symlink("target", dir / ".flyover-Link01");
    fs::create_directory(dir / ".flyover-Dir001");
    std::vector<std::string> kept = {".flyover-Dir001", ".flyover-Link01", ".flyover-seven07",
                                     ".flyover-short",  "flyover-Nodot1",  "target"};
    made(".flyover-Other1");
    if (chown((dir / ".flyover-Other1").c_str(), 65534, 65534) == 0) kept.push_back(".flyover-Other1");
    else fs::remove(dir / ".flyover-Other1");  // only a superuser can make another user's file

    // Another process writing: it holds its temporary until told to stop.
    int ready[2], finish[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(finish), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        media::AtomicFile file((dir / "theirs").string());
        char byte = file.stream() ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        (void)!read(finish[0], &byte, 1);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    std::string theirs;
    for (const auto& name : names_in(dir.path())) {
        if (name.starts_with(".flyover-") && name.size() == 15 &&
            std::find(kept.begin(), kept.end(), name) == kept.end() && name != ".flyover-Dead01")
            theirs = name;
    }
    ASSERT_NE(theirs, "");

    media::AtomicFile ours((dir / "ours").string());
    ASSERT_TRUE(ours.stream()) << ours.error();
    const auto temporaries_besides = [&](std::vector<std::string> expected) {
        std::vector<std::string> left;
        for (const auto& name : names_in(dir.path())) {
            if (std::find(kept.begin(), kept.end(), name) == kept.end()) left.push_back(name);
        }
        std::sort(expected.begin(), expected.end());
        return left == expected;
    };
    // The dead writer's file is gone; the two being written stay.
    EXPECT_EQ(names_in(dir.path()).size(), kept.size() + 2);
    EXPECT_TRUE(fs::exists(dir / theirs));
    EXPECT_FALSE(fs::exists(dir / ".flyover-Dead01"));
    EXPECT_EQ(read_file(dir / "target"), "target");

    // Another output of this process leaves ours, written, alone.
    {
        media::AtomicFile second((dir / "second").string());
        ASSERT_TRUE(second.stream()) << second.error();
        EXPECT_EQ(names_in(dir.path()).size(), kept.size() + 3);
        second.discard();
    }
    EXPECT_TRUE(fs::exists(dir / theirs));

    // Killed, the other writer leaves its temporary to the next output.
    kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    close(ready[0]);
    close(ready[1]);
    close(finish[0]);
    close(finish[1]);
    EXPECT_TRUE(fs::exists(dir / theirs));
    {
        media::AtomicFile third((dir / "third").string());
        ASSERT_TRUE(third.stream()) << third.error();
        std::fputs("3", third.stream());
        EXPECT_TRUE(third.commit()) << third.error();
    }
    EXPECT_FALSE(fs::exists(dir / theirs));
    std::fputs("ours", ours.stream());
    ASSERT_TRUE(ours.commit()) << ours.error();
    EXPECT_TRUE(temporaries_besides({"ours", "third"}));
    EXPECT_EQ(read_file(dir / "ours"), "ours");
    EXPECT_TRUE(fs::is_symlink(dir / ".flyover-Link01"));
}

}  // namespace
