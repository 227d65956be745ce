/*
 * Turns messages and the window's activity into overlay text and a title. The calls that set a
 * notice record its text and when it expires; update() builds the whole overlay afresh for the
 * time it is given and passes it to the display only when it differs from the last. Notices expire
 * on the steady clock, so update() must be given times of that clock.
 */
#include "host/display/notices.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace host {

namespace {

// Reading takes about 60 ms a character, after a moment to notice the line.
constexpr auto kNoticeFirst = std::chrono::seconds(2);
constexpr auto kNoticePerCharacter = std::chrono::milliseconds(60);
constexpr auto kNoticeLongest = std::chrono::seconds(12);
constexpr auto kHintTime = std::chrono::seconds(8);
constexpr const char* kHint = "F1: keys";

const std::vector<std::string> kPausedLines = {"Paused", "Pause or P goes on"};

// m:ss
std::string minutes_and_seconds(std::chrono::steady_clock::duration elapsed) {
    // Whole seconds, cut and not rounded: 75.9 s gives 1:15. Minutes run on past 59.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

}  // namespace

std::chrono::steady_clock::duration notice_duration(std::string_view text) {
    // Characters, not bytes: a byte that continues a UTF-8 sequence is no character.
    const auto characters = std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
    // 50 characters stay 2 s + 50 x 60 ms = 5 s; the limit is reached at 167.
    return std::min<std::chrono::steady_clock::duration>(kNoticeFirst + characters * kNoticePerCharacter,
                                                         kNoticeLongest);
}

std::vector<std::string> help_lines(const KeyLabels& labels) {
    return {
        "Left, Right: turn (and take the controls)",
        labels.climb + ", " + labels.descend + ": climb, descend",
        "Up, Down: faster, slower",
        "Page Up, Page Down: tilt the view",
        "Space: stop (and take the controls)",
        "Escape: quit",
        "",
        "F1: these keys",
        "F2: smooth view, exact view",
        "Pause, " + labels.pause + ": hold the flight",
        "F10: start, stop a recording",
        "F12: save the picture",
        "F11, Alt+Enter: fullscreen",
    };
}

void Notices::say(const std::string& line) {
    std::fprintf(stderr, "flyover: %s\n", line.c_str());
    notice_ = line;
    notice_until_ = Steady::now() + notice_duration(line);
    // The new line has replaced any failure, so a key must no longer dismiss it.
    failure_ = false;
}

void Notices::say_until_next(const std::string& line) {
    say(line);
    // Replaces the expiry say() has just set, so it has to come after that call.
    notice_until_ = Steady::time_point::max();
}

void Notices::fail(const std::string& line) {
    std::fprintf(stderr, "flyover: %s\n", line.c_str());
    show_failure(line);
}

void Notices::show_failure(const std::string& lines) {
    notice_ = lines;
    notice_until_ = Steady::time_point::max();
    failure_ = true;
}

void Notices::key_pressed() {
    if (!failure_) return;
    failure_ = false;
    // An expiry at the clock's epoch has passed, so the next update() leaves the notice out.
    notice_until_ = {};
}

void Notices::show_hint() { hint_left_ = kHintTime; }

bool Notices::update(Steady::time_point now, const Activity& activity) {
    OverlayText text;
    if (!notice_.empty() && now < notice_until_) text.notice = notice_;
    if (activity.recording) text.status = "REC " + minutes_and_seconds(now - activity.recording_since);
    if (hint_left_ > Steady::duration::zero()) {
        // The first update has no earlier one to measure from, so it takes nothing off the hint.
        const auto elapsed = last_update_ == Steady::time_point{} ? Steady::duration::zero() : now - last_update_;
        if (activity.flying && !activity.paused) hint_left_ -= elapsed;
        if (hint_left_ > Steady::duration::zero()) text.hint = kHint;
    }
    last_update_ = now;
    // The keys hide the pause's panel, which comes back when they are closed during the pause.
    if (help_) text.panel = help_lines_;
    else if (activity.paused) text.panel = kPausedLines;
    update_title(now, activity);
    // Only the overlay decides the result: a pause while the keys are shown changes the title but
    // not the panel.
    if (text == overlay_) return false;
    overlay_ = text;
    display_.set_overlay(text);
    return true;
}

void Notices::update_title(Steady::time_point now, const Activity& activity) {
    std::string title = "flyover";
    if (activity.recording) {
        title += " - recording " + *activity.recording + " " + minutes_and_seconds(now - activity.recording_since);
    }
    if (activity.paused) title += " - paused";
    if (title == title_) return;
    title_ = title;
    display_.set_title(title);
}

}  // namespace host
