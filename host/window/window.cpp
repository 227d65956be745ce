#include "host/window/window.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/session/real_time_tick_clock.h"
#include "host/display/display.h"
#include "host/drops/drop_conversion.h"
#include "host/window/window_events.h"
#include "host/window/window_outputs.h"
#include "host/window/window_settings.h"
#include "host/window/desktop_folders.h"

namespace host {

namespace {

using Steady = std::chrono::steady_clock;

// The window front-end: wall time for the clock, the window's keyboard
// and game controllers for keys, the window for the display. The window
// stays open from one run to the next (a pair of maps dropped on it).
class WindowFrontEnd final : public FrontEnd {
public:
    // `settings`: where the window's changes are noted, when it keeps them;
    // `settings_problems`: the settings file's bad lines, shown as it opens.
    WindowFrontEnd(const WindowOptions& options, SettingsKeeper* settings, std::string settings_problems)
        : options_(options),
          picture_names_(option_outputs(options), options.pictures_dir),
          clip_names_(option_outputs(options), options.clips_dir),
          settings_(settings),
          settings_problems_(std::move(settings_problems)) {}

    bool open(machine::Pc& pc, Session& session, const KeyScriptRecorder*, std::string& error) override {
        if (!display_open_ &&
            !display_.open({options_.scale, options_.window_size, options_.aspect, options_.fullscreen}, error)) {
            error = "cannot open a window: " + error + "; use --headless to run without one";
            return false;
        }
        if (!display_open_ && settings_) settings_->opened(display_.opened_size());
        if (!display_open_) display_.set_smooth(options_.view == View::smooth);
        display_open_ = true;
        events_.emplace(pc, session, display_, options_, picture_names_, clip_names_, converted_);
        events_->keep_settings(settings_);
        clock_.emplace([this](Steady::time_point due) { events_->wait_until(due); });
        events_->attach(*clock_);
        if (!opening_notice_.empty()) events_->show_notice(opening_notice_);
        if (first_run_) first_open();
        first_run_ = false;
        return true;
    }
    machine::Clock* clock() override { return &*clock_; }
    void presented(std::uint64_t) override { events_->on_presented(); }
    bool finish(bool) override {
        const bool finished = events_->finish_recording() && !events_->display_lost();
        if (settings_ && !events_->display_lost()) {
            settings_->fullscreen(display_.fullscreen());
            if (!display_.fullscreen()) settings_->window_size(display_.window_size());
        }
        return finished;
    }

    // The maps to fly next, once a run has ended for them.
    std::optional<std::vector<std::string>> next_maps() {
        if (!events_ || events_->next_maps().empty() || events_->display_lost()) return std::nullopt;
        opening_notice_ = events_->next_notice();
        return events_->next_maps();
    }

private:
    // The first start's hint, the settings file's problems, the files the
    // desktop opened the program with.
    void first_open() {
        if (options_.show_hint) {
            events_->show_hint();
            if (settings_) settings_->hint_shown();
        }
        if (!settings_problems_.empty()) events_->show_failure(settings_problems_);
        if (!options_.open_files.empty()) events_->open_files(options_.open_files);
    }

    const WindowOptions& options_;
    FreeNames picture_names_;
    FreeNames clip_names_;
    SettingsKeeper* settings_;
    std::string settings_problems_;
    Display display_;
    bool display_open_ = false;
    bool first_run_ = true;
    ConvertedDrops converted_;  // outlives every run's events
    std::string opening_notice_;
    std::optional<WindowEvents> events_;
    std::optional<RealTimeTickClock> clock_;
};

RunOptions window_run(const WindowOptions& options) {
    RunOptions run;
    run.session = options.session;
    run.recording = options.recording;
    run.session.start_tick = options.start_tick ? *options.start_tick : ticks_since_local_midnight();
    run.session.flush_trace = true;
    run.record_keys_path = options.record_keys_path;
    run.failed_recording_ends_run = false;
    return run;
}

// The settings file's problems: each on standard error, and the text the
// window shows of them (the first few).
std::string say_settings_problems(const std::vector<std::string>& problems) {
    constexpr std::size_t kShown = 3;
    std::string shown;
    for (std::size_t i = 0; i < problems.size(); ++i) {
        std::fprintf(stderr, "flyover: %s\n", problems[i].c_str());
        if (i < kShown) shown += (i ? "\n" : "") + problems[i];
    }
    if (problems.size() > kShown) shown += "\n(and " + std::to_string(problems.size() - kShown) + " more)";
    return shown;
}

int run_flights(const WindowOptions& options, const std::vector<std::string>& map_names, SettingsKeeper* settings,
                std::string settings_problems) {
    WindowFrontEnd front(options, settings, std::move(settings_problems));
    int status = run_session(window_run(options), front, map_names);
    // A flight over dropped maps writes none of the options' outputs (they
    // are the first flight's) and plays no key script.
    while (const auto maps = front.next_maps()) {
        RunOptions run = window_run(options);
        run.session.keys_path.clear();
        run.session.trace_path.clear();
        run.session.screenshots.clear();
        run.recording.path.clear();
        run.record_keys_path.clear();
        status = std::max(status, run_session(run, front, *maps));
    }
    return status;
}

}  // namespace

int run_window(const WindowOptions& given_options, const std::vector<std::string>& map_names) {
    if (given_options.settings_path.empty()) return run_flights(given_options, map_names, nullptr, {});
    WindowOptions options = given_options;
    const auto read = read_settings(options.settings_path, DesktopEnvironment::from_process().home);
    apply_settings(options, read.settings);
    options.show_hint = !read.settings.hint_shown.value_or(false);
    SettingsKeeper keeper(options.settings_path, options);
    const int status = run_flights(options, map_names, &keeper, say_settings_problems(read.problems));
    if (const auto failure = keeper.save(); !failure.empty()) std::fprintf(stderr, "flyover: %s\n", failure.c_str());
    return status;
}

}  // namespace host
