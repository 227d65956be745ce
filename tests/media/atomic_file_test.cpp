// Atomic outputs in both of their ways, unnamed files and named
// temporaries: names that are never replaced, and temporaries that a
// signal handler removes however many there are.
#include <gtest/gtest.h>

#include <fcntl.h>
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

}  // namespace
