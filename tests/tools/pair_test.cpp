// flyover-maps writes a map pair as a pair, and says what is wrong with a
// command line the way the README says.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>

#include <iterator>
#include <sstream>

#include <string>
#include <vector>

#include "tests/host/run/child.h"
#include "tests/support/bmp.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Pair : public ::testing::Test {
protected:
    void SetUp() override { write_file(dir / "h.bmp", {'o', 'l', 'd'}); }
    ChildSetup in_dir() const {
        ChildSetup setup;
        setup.dir = dir.path();
        return setup;
    }
    std::vector<std::string> files() const {
        auto names = files_starting(dir.path(), "");
        std::erase_if(names, [](const std::string& n) { return n == ".out" || n == ".err"; });
        std::sort(names.begin(), names.end());
        return names;
    }
    TempDir dir;
};

// The colour map cannot be written: the height map stays as it was.
TEST_F(Pair, OneUnwritableFileLeavesBothAsTheyWere) {
    fs::create_directory(dir / "cdir");
    Child tool(maps_tool_binary(), {"generate", "h.bmp", "cdir"}, in_dir());
    EXPECT_EQ(tool.wait(), 1);
    EXPECT_EQ(tool.err(), "flyover-maps: cannot write cdir: Is a directory\n");
    EXPECT_EQ(read_file(dir / "h.bmp"), "old");
    EXPECT_EQ(files(), (std::vector<std::string>{"cdir", "h.bmp"}));
}

// A signal while the pair is being written takes the temporary files with
// it. The colour map here is a pipe that nobody reads: the tool waits there
// with the height map's temporary file written.
TEST_F(Pair, ASignalDuringTheWriteRemovesTheTemporaryFiles) {
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    Child tool(maps_tool_binary(), {"generate", "h.bmp", "pipe"}, in_dir());
    // (Where the file system has files without names, the height map's has none to see.)
    if (!eventually([&] { return waits_for_pipe_partner(tool.pid()).value_or(false); }, 10s))
        GTEST_SKIP() << "the kernel does not say where a process waits (/proc/PID/wchan)";
    tool.signal(SIGTERM);
    const auto status = tool.wait(20s);
    ASSERT_TRUE(status) << "the signal did not end the wait";
    EXPECT_EQ(*status, 128 + SIGTERM);
    EXPECT_EQ(read_file(dir / "h.bmp"), "old");
    EXPECT_EQ(files(), (std::vector<std::string>{"h.bmp", "pipe"}));
}

// Whether process `pid` waits for a lock, as /proc/locks says ("->" marks a waiter).
bool waits_for_a_lock(pid_t pid) {
    std::istringstream locks(read_file("/proc/locks"));
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
        if (words.size() > 5 && words[1] == "->" && words[5] == std::to_string(pid)) return true;
    }
    return false;
}

// The pair replaces its files under a lock of their folder, so that two runs
// to one pair end as one run's pair: while another holds it, neither file is
// replaced.
TEST_F(Pair, IsReplacedUnderALockOfItsFolder) {
    const int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(flock(folder, LOCK_EX), 0);
    Child tool(maps_tool_binary(), {"generate", "h.bmp", "c.bmp"}, in_dir());
    const bool waited = eventually([&] { return waits_for_a_lock(tool.pid()); }, 20s);
    EXPECT_TRUE(waited) << "the pair was written without waiting for the folder's lock";
    EXPECT_EQ(read_file(dir / "h.bmp"), "old");
    EXPECT_FALSE(fs::exists(dir / "c.bmp"));
    close(folder);
    EXPECT_EQ(tool.wait(), 0) << tool.err();
    EXPECT_EQ(read_file(dir / "h.bmp").size(), 1078u + 512 * 512);
    EXPECT_EQ(read_file(dir / "c.bmp").size(), 1078u + 512 * 512);
}

// A bad command line exits with 2, one line naming the argument.
TEST_F(Pair, ABadCommandLineExitsWithTwo) {
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"generate", "--seed", "abc", "h2.bmp", "c2.bmp"}, "--seed abc"},
        {{"convert", "--height", "h.bmp", "--color", "h.bmp", "--height-range", "9:1", "h2.bmp", "c2.bmp"},
         "--height-range 9:1"},
        {{"preview", "h.bmp", "h.bmp", "o.png", "--view", "1,2,3"}, "--view 1,2,3"},
        {{"frobnicate", "h.bmp"}, "unknown command 'frobnicate'"},
        {{"convert", "--height", "h.bmp", "--color", "c.png", "c.png", "c2.bmp"}, "HEIGHT.bmp c.png and --color c.png"},
        {{"preview", "h.bmp", "c.bmp", "./h.bmp"}, "OUT.png ./h.bmp and HEIGHT.bmp h.bmp"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.says);
        Child tool(maps_tool_binary(), test.args, in_dir());
        EXPECT_EQ(tool.wait(), 2);
        const std::string err = tool.err();
        EXPECT_TRUE(err.starts_with("flyover-maps: ")) << err;
        EXPECT_NE(err.substr(0, err.find('\n')).find(test.says), std::string::npos) << err;
        EXPECT_EQ(read_file(dir / "h.bmp"), "old");
        EXPECT_EQ(files(), (std::vector<std::string>{"h.bmp"}));
    }
}

}  // namespace
