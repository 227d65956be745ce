#include "host/display/notices.h"

#include <cstdio>
#include <vector>

namespace host {

namespace {

constexpr auto kNoticeTime = std::chrono::seconds(2);

const std::vector<std::string> kHelpLines = {
    "Left, Right: turn (and take the controls)",
    "A, Z: climb, descend",
    "Up, Down: faster, slower",
    "Page Up, Page Down: tilt the view",
    "Space: stop (and take the controls)",
    "Escape: quit",
    "",
    "F1: these keys",
    "F2: smooth view, exact view",
    "Pause, P: hold the flight",
    "F10: start, stop a recording",
    "F12: save the picture",
    "F11, Alt+Enter: fullscreen",
};
const std::vector<std::string> kPausedLines = {"Paused", "Pause or P goes on"};

// m:ss
std::string minutes_and_seconds(std::chrono::steady_clock::duration elapsed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

}  // namespace

void Notices::say(const std::string& line) {
    std::fprintf(stderr, "flyover: %s\n", line.c_str());
    notice_ = line;
    notice_until_ = Steady::now() + kNoticeTime;
}

void Notices::say_until_next(const std::string& line) {
    say(line);
    notice_until_ = Steady::time_point::max();
}

bool Notices::update(Steady::time_point now, const Activity& activity) {
    OverlayText text;
    if (!notice_.empty() && now < notice_until_) text.notice = notice_;
    if (activity.recording) text.status = "REC " + minutes_and_seconds(now - activity.recording_since);
    if (help_) text.panel = kHelpLines;
    else if (activity.paused) text.panel = kPausedLines;
    update_title(now, activity);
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
