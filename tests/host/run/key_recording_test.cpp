// The key script a run records holds every byte the machine took, once, by
// the frame that saw it first, whoever pressed it: the key script, the
// Escape after --frames, and a front-end's keyboard typing in the frames'
// waits as the window and the page do. Replayed headless it flies the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "host/keys/keyboard.h"
#include "host/run/headless.h"
#include "host/run/run.h"
#include "machine/clock.h"
#include "tests/support/bmp.h"
#include "tests/support/files.h"

namespace {

using namespace testing_support;

// What the typist does in the wait of a frame.
struct Typing {
    std::uint64_t frame;
    enum class Action { down, up, tap } action;
    int code;
};

// Virtual time, as headless; in each frame's wait the keyboard model takes
// the typist's keys for that frame and delivers what may go.
class TypingFrontEnd final : public host::FrontEnd, machine::Clock {
public:
    explicit TypingFrontEnd(std::vector<Typing> typing) : typing_(std::move(typing)) {}

    bool open(machine::Pc& pc, host::Session& session, const host::KeyScriptRecorder* keys, std::string&) override {
        session_ = &session;
        keyboard_.emplace(pc, session.tracker());
        keys_ = keys;
        return true;
    }
    machine::Clock* clock() override { return this; }
    bool finish(bool) override {
        if (keys_) recorded_ = keys_->text();
        return true;
    }
    const std::string& recorded() const { return recorded_; }

    std::uint64_t now() override { return ticks_; }
    void idle_until(std::uint64_t tick) override {
        ticks_ = std::max(ticks_, tick);
        keyboard_->deliver();
        const std::uint64_t frame = session_->tracker().frame();
        while (next_ < typing_.size() && typing_[next_].frame <= frame) type(typing_[next_++]);
    }

private:
    void type(const Typing& typing) {
        const host::Keyboard::Clock::time_point at{};  // no repeats: the test says what is held
        if (typing.action != Typing::Action::up) keyboard_->key_down(typing.code, at);
        if (typing.action != Typing::Action::down) keyboard_->key_up(typing.code);
    }

    std::vector<Typing> typing_;
    std::size_t next_ = 0;
    host::Session* session_ = nullptr;
    std::optional<host::Keyboard> keyboard_;
    const host::KeyScriptRecorder* keys_ = nullptr;
    std::string recorded_;
    std::uint64_t ticks_ = 0;
};

TEST(KeyRecording, EveryByteOnceByTheFrameThatSawItAndTheReplayFliesTheSame) {
    const TempDir dir;
    write_map(dir / "h.bmp", [](int x, int y) { return (x * 3 + y) % 90; });
    write_map(dir / "c.bmp", [](int x, int y) { return (x + y * 5) & 255; });
    const std::string script = "5 +up\n7 -up\n";
    write_file(dir / "script.keys", std::vector<std::uint8_t>(script.begin(), script.end()));
    using Action = Typing::Action;
    TypingFrontEnd front({
        {3, Action::down, SDL_SCANCODE_LEFT},  // seen from frame 4
        {8, Action::up, SDL_SCANCODE_LEFT},
        {10, Action::tap, SDL_SCANCODE_A},  // its release waits for a frame to see the press
        {14, Action::down, SDL_SCANCODE_SPACE},
        {15, Action::up, SDL_SCANCODE_SPACE},
    });
    host::RunOptions options;
    options.session.keys_path = (dir / "script.keys").string();
    options.session.trace_path = (dir / "flown.txt").string();
    options.session.frames = 20;
    options.record_keys_path = (dir / "recorded.keys").string();
    options.catch_stop_signals = false;
    ASSERT_EQ(host::run_session(options, front, {(dir / "h.bmp").string(), (dir / "c.bmp").string()}), 0);

    const std::string recorded = read_file(dir / "recorded.keys");
    EXPECT_EQ(recorded, front.recorded()) << "the file and what the front-end may offer";
    EXPECT_EQ(recorded,
              "# flyover key script: the bytes that reached port 0x60, by the frame that first saw them\n"
              "4 0xe0 +left\n"
              "5 +up\n"
              "7 -up\n"
              "9 0xe0 -left\n"
              "11 +a\n"
              "12 -a\n"
              "15 +space\n"
              "16 -space\n"
              "21 +esc\n");

    host::SessionOptions replay;
    replay.keys_path = (dir / "recorded.keys").string();
    replay.trace_path = (dir / "replayed.txt").string();
    ASSERT_EQ(host::run_headless(replay, {(dir / "h.bmp").string(), (dir / "c.bmp").string()}), 0);
    const std::string flown = read_file(dir / "flown.txt");
    EXPECT_EQ(std::count(flown.begin(), flown.end(), '\n'), 21) << "the header and 20 frames";
    EXPECT_EQ(read_file(dir / "replayed.txt"), flown);
}

}  // namespace
