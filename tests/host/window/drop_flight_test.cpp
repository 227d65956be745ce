// Maps dropped on the window, flown there: SDL's drop events pushed into
// the window's loop, which runs in this process on SDL's dummy video
// driver. A bad pair is named and the flight goes on; a good one, dropped
// in either order, ends the flight for one over it; one image, or an
// elevation file with a photo, is converted into a pair first.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "host/drops/drop_pair.h"
#include "host/window/window.h"
#include "tests/host/window/trace_follower.h"
#include "tests/support/bmp.h"
#include "tests/support/files.h"
#include "tests/support/png.h"
#include "tests/support/process.h"

// SDL keeps its D-Bus connection for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::read_file;
using window_harness::TraceFollower;

void write_pair(const fs::path& dir) {
    testing_support::write_map(dir / "height.bmp",
                               [](int x, int y) { return int(40 + 20 * std::sin(x / 40.0 + y / 60.0)); });
    testing_support::write_map(
        dir / "color.bmp", [](int x, int y) { return (x / 32 + y / 32) % 8; },
        [](int i) {
            return std::array<std::uint8_t, 3>{std::uint8_t(i * 30), 200, std::uint8_t(255 - i * 20)};
        });
    testing_support::BmpSpec small;
    small.width = small.height = 256;
    testing_support::write_file(dir / "small.bmp", testing_support::make_bmp(small));
}

TEST(DroppedMaps, APairIsCheckedAndPutInOrder) {
    testing_support::TempDir dir;
    write_pair(dir.path());
    const std::string height = (dir / "height.bmp").string(), color = (dir / "color.bmp").string();
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> maps;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"in order", {height, color}, {height, color}, ""},
        {"the colour map first", {color, height}, {height, color}, ""},
        {"not a map", {height, (dir / "small.bmp").string()}, {}, "small.bmp: 256x256, a map must be 512x512"},
        {"missing", {(dir / "none.bmp").string(), color}, {}, "none.bmp: cannot open: No such file or directory"},
        {"three",
         {height, color, color},
         {},
         "drop two maps together: a height map and a colour map (8-bit 512x512 BMP files)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const host::DropPair choice = host::choose_drop_pair(c.files);
        EXPECT_EQ(choice.maps, c.maps);
        EXPECT_EQ(choice.problem, c.problem);
    }
}

// What SDL sends for files dropped on a window.
void push_drop(const std::vector<fs::path>& files) {
    SDL_Event event{};
    event.type = SDL_DROPBEGIN;
    SDL_PushEvent(&event);
    for (const auto& file : files) {
        event = {};
        event.type = SDL_DROPFILE;
        event.drop.file = SDL_strdup(file.c_str());
        SDL_PushEvent(&event);
    }
    event = {};
    event.type = SDL_DROPCOMPLETE;
    SDL_PushEvent(&event);
}

TEST(DroppedMaps, ADroppedPairFliesInTheWindow) {
    testing_support::TempDir dir;
    write_pair(dir.path());
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());  // ERRORS.TXT goes there
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // The window finds the converter on the path when it is not beside it.
    const std::string path = fs::path(testing_support::maps_tool_binary()).parent_path().string() + ":" +
                             (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);
    setenv("TMPDIR", dir.path().c_str(), 1);  // where the converted maps go, for the while
    testing_support::write_file(dir / "notes.txt", std::vector<std::uint8_t>{'h', 'i', '\n'});
    std::vector<std::uint16_t> samples(300 * 200);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint16_t(i % 300 * 200 / 300);
    ASSERT_TRUE(testing_support::write_grey_png(dir / "terrain.png", 300, 200, 8, samples));
    // An SRTM tile: 1201 x 1201 big-endian metres.
    std::vector<std::uint8_t> tile(1201 * 1201 * 2);
    for (std::size_t i = 0; i < tile.size() / 2; ++i) {
        const auto metres = std::uint16_t(500 + 400 * std::sin(double(i % 1201) / 90.0 + double(i / 1201) / 130.0));
        tile[2 * i] = std::uint8_t(metres >> 8);
        tile[2 * i + 1] = std::uint8_t(metres & 0xFF);
    }
    testing_support::write_file(dir / "N46E007.hgt", tile);

    host::WindowOptions options;
    options.session.trace_path = "trace.txt";
    options.session.frames = 3000;  // a stop should the drop never work
    options.scale = 1;
    TraceFollower trace(dir / "trace.txt");
    // Standard error, where the run says what it did, is a file for the while.
    // Whether a line of it (without "flyover: ") begins and ends so; the
    // middle of a converter's reason is its own to word.
    const auto said_like = [&](const std::string& begins, const std::string& ends) {
        for (const auto deadline = Clock::now() + 60s; Clock::now() < deadline;) {
            for (const auto& line : testing_support::lines_of(read_file(dir / "errors.txt")))
                if (line.size() >= 9 + begins.size() + ends.size() && line.starts_with("flyover: " + begins) &&
                    line.ends_with(ends))
                    return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    };
    const auto said = [&](const std::string& line) { return said_like(line, ""); };
    std::string problem;
    std::thread dropping([&] {
        struct TlsCleanup {
            ~TlsCleanup() { SDL_TLSCleanup(); }
        } cleanup;
        const auto step = [&](bool ok, const char* what) {
            if (!ok && problem.empty()) problem = what;
            return ok;
        };
        step(trace.wait_frames(5), "no frames");
        push_drop({dir / "height.bmp", dir / "small.bmp"});
        step(said("small.bmp: 256x256, a map must be 512x512; the flight goes on"), "a bad pair was not named");
        step(trace.wait_frames(10), "the flight stopped at a bad pair");
        push_drop({dir / "color.bmp", dir / "height.bmp"});
        step(said("flying height.bmp over color.bmp"), "a good pair did not fly");
        push_drop({dir / "notes.txt"});
        step(said("converting notes.txt"), "no conversion began");
        step(said_like("notes.txt: not a readable image (", "); the flight goes on"),
             "a file that cannot be converted was not named");
        push_drop({dir / "terrain.png"});
        step(said("flying terrain.png, converted"), "a converted image did not fly");
        push_drop({dir / "terrain.png", dir / "N46E007.hgt"});
        step(said("converting N46E007.hgt with the colours of terrain.png"), "no conversion of the pair began");
        step(said("flying N46E007.hgt with the colours of terrain.png, converted"), "a converted pair did not fly");
        std::this_thread::sleep_for(1s);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    const int saved_stderr = dup(STDERR_FILENO);
    const int errors = open((dir / "errors.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(errors, STDERR_FILENO);
    const int status = host::run_window(options, {});
    dup2(saved_stderr, STDERR_FILENO);
    close(errors);
    close(saved_stderr);
    dropping.join();
    trace.end();
    fs::current_path(before);
    unsetenv("TMPDIR");

    ASSERT_EQ(problem, "") << read_file(dir / "errors.txt");
    EXPECT_EQ(status, 0);
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("flyover-maps-")) << "left behind: " << entry;
    // The last flight's log: over the maps given to it.
    const std::string log = read_file(dir / "ERRORS.TXT");
    EXPECT_NE(log.find("\nloading bitmaps"), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("\ninstalling keyboard\nError Message System Closed.\n")) << log;
}

}  // namespace
