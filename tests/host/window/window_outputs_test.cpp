// What a window run writes when it is used live: the names F10 and F12
// take, a display that goes away, and a recording that cannot be written.
#include <regex>

#include "tests/media/gif_decode.h"
#include "xvfb_harness.h"

namespace {

using namespace window_harness;

// The names a run's standard error says it saved ("flyover: saved NAME").
std::vector<std::string> saved_names(const std::string& errors) {
    std::vector<std::string> names;
    static const std::regex saved("flyover: saved (\\S+)\n");
    for (auto it = std::sregex_iterator(errors.begin(), errors.end(), saved); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

class WindowOutputs : public WindowOnXvfb {
protected:
    // Escape, and the run's exit status.
    std::optional<int> quit(const std::string& window, Process& flyover) {
        press(window, "Escape");
        return flyover.wait(60s);
    }
    void expect_complete_gif(const fs::path& path) {
        const auto gif = testing_support::decode_gif(path.string());
        EXPECT_EQ(gif.error, "") << path;
        EXPECT_FALSE(gif.images.empty()) << path;
    }
    void expect_no_temporaries() {
        for (const auto& entry : fs::directory_iterator(dir_.path()))
            if (entry.path().filename().string().starts_with(".flyover-")) ADD_FAILURE() << "left behind: " << entry;
    }
};

// Two windows in one folder, both recording with F10 (twice, GIFs) and
// saving pictures with F12 at the same moments: every recording and picture
// gets a name of its own, and a file that was there stays as it was.
TEST_F(WindowOutputs, WindowsInOneFolderEachSaveUnderANameOfTheirOwn) {
    testing_support::write_file(dir_ / "flyover-0001.png", {'o', 'l', 'd'});
    std::string first_window, second_window;
    const auto first = start_window({"--scale", "1", "--record-format", "gif", "--record-keys", "a-keys.txt"}, "a.out",
                                    "a.err", first_window);
    ASSERT_TRUE(first);
    const auto second = start_window({"--scale", "1", "--record-format", "gif", "--record-keys", "b-keys.txt"}, "b.out",
                                     "b.err", second_window);
    ASSERT_TRUE(second);
    for (int round = 0; round < 2; ++round) {
        press(first_window, "F10");
        press(second_window, "F10");
        std::this_thread::sleep_for(500ms);
        press(first_window, "F10");
        press(second_window, "F10");
    }
    for (int round = 0; round < 2; ++round) {
        press(first_window, "F12");
        press(second_window, "F12");
    }
    EXPECT_EQ(quit(first_window, *first), 0) << read_file(dir_ / "a.err");
    EXPECT_EQ(quit(second_window, *second), 0) << read_file(dir_ / "b.err");

    auto names = saved_names(read_file(dir_ / "a.err"));
    const auto more = saved_names(read_file(dir_ / "b.err"));
    names.insert(names.end(), more.begin(), more.end());
    ASSERT_EQ(names.size(), 8u) << read_file(dir_ / "a.err") << read_file(dir_ / "b.err");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_NE(name, "flyover-0001.png");
        if (name.ends_with(".gif")) expect_complete_gif(dir_ / name);
        else EXPECT_TRUE(read_file(dir_ / name).starts_with("\x89PNG"));
    }
    EXPECT_EQ(read_file(dir_ / "flyover-0001.png"), "old");
    expect_no_temporaries();
}

// F10 never takes a name an option of the run names, though that file
// appears only when the run ends.
TEST_F(WindowOutputs, F10PassesOverTheNamesOfTheRunsOwnOutputs) {
    std::string window;
    const auto flyover = start_window(
        {"--scale", "1", "--record-format", "gif", "--record", "flyover-0002.gif", "--record-keys", "flyover-0003.gif"},
        "out", "flyover.err", window);
    ASSERT_TRUE(flyover);
    for (int round = 0; round < 2; ++round) {
        press(window, "F10");
        std::this_thread::sleep_for(500ms);
        press(window, "F10");
    }
    ASSERT_EQ(quit(window, *flyover), 0) << read_file(dir_ / "flyover.err");
    EXPECT_EQ(saved_names(read_file(dir_ / "flyover.err")),
              (std::vector<std::string>{"flyover-0001.gif", "flyover-0004.gif"}));
    for (const char* name : {"flyover-0001.gif", "flyover-0002.gif", "flyover-0004.gif"})
        expect_complete_gif(dir_ / name);
    EXPECT_FALSE(host::parse_key_script(read_file(dir_ / "flyover-0003.gif")).error);  // the keys, as asked
}

// The display goes away under a recording run (the X server ends, or it
// kills the client as `xdotool windowkill` does): the run ends as Escape
// ends it, every output finished and the log closed, with one line and
// status 1.
TEST_F(WindowOutputs, ALostDisplayEndsTheRunInOrder) {
    enum class Loss { client_killed, server_gone };
    for (const Loss loss : {Loss::client_killed, Loss::server_gone}) {
        SCOPED_TRACE(loss == Loss::client_killed ? "windowkill" : "server killed");
        for (const char* name : {"r.gif", "keys.txt", "trace.txt", "ERRORS.TXT"}) fs::remove(dir_ / name);
        std::string window;
        const auto flyover = start_flyover({}, window, {"--record", "r.gif"});
        ASSERT_TRUE(flyover);
        std::this_thread::sleep_for(1s);
        if (loss == Loss::client_killed) ASSERT_TRUE(x({"windowkill", window}));
        else xvfb_->kill();
        const auto status = flyover->wait(60s);
        ASSERT_TRUE(status) << "flyover went on";
        EXPECT_EQ(*status, 1);
        EXPECT_EQ(read_file(dir_ / "flyover.err"),
                  "flyover: lost the connection to the display; the run ends as Escape ends it\n");
        EXPECT_TRUE(read_file(dir_ / "ERRORS.TXT").ends_with("\nError Message System Closed.\n"));
        expect_complete_gif(dir_ / "r.gif");
        const auto keys = host::parse_key_script(read_file(dir_ / "keys.txt"));
        ASSERT_FALSE(keys.error);
        ASSERT_FALSE(keys.script.frames.empty());
        EXPECT_EQ(keys.script.frames.back().bytes.back(), 0x01);  // the Escape that ended it
        expect_no_temporaries();
        expect_replay_gives_the_trace();
    }
}

// A recording started with F10 whose writes fail (here: past the file size
// limit, as on a full disk) ends with a line at the first failed write,
// keeping the frames that fit; the flight goes on.
TEST_F(WindowOutputs, AFailedRecordingEndsAtOnceAndTheFlightGoesOn) {
    std::string window;
    // About 100 KB a file: the recording's first frames, and a trace of minutes.
    const auto flyover =
        start_flyover({}, window, {"--record-format", "gif"}, {"sh", "-c", "ulimit -f 200 && exec \"$@\"", "sh"});
    ASSERT_TRUE(flyover);
    press(window, "F10");
    const std::regex failed(
        "flyover: flyover-0001\\.gif: cannot write: File too large \\(the GIF keeps its first [0-9]+ frames\\); "
        "the recording stopped\n");
    bool said = false;
    for (const auto until = Clock::now() + 30s; Clock::now() < until && !said; std::this_thread::sleep_for(100ms))
        said = std::regex_search(read_file(dir_ / "flyover.err"), failed);
    ASSERT_TRUE(said) << read_file(dir_ / "flyover.err");
    const auto lines = read_trace(dir_ / "trace.txt").size();
    std::this_thread::sleep_for(1s);
    EXPECT_GT(read_trace(dir_ / "trace.txt").size(), lines + 5) << "the flight stopped";
    ASSERT_EQ(quit(window, *flyover), 0);
    const std::string errors = read_file(dir_ / "flyover.err");
    EXPECT_TRUE(errors.starts_with("flyover: recording flyover-0001.gif (F10 stops)\n")) << errors;
    EXPECT_EQ(testing_support::lines_of(errors).size(), 2u) << errors;
    expect_complete_gif(dir_ / "flyover-0001.gif");
    expect_no_temporaries();
}

}  // namespace
