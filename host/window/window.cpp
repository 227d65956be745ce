#include "host/window/window.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/session/real_time_tick_clock.h"
#include "host/display/display.h"
#include "host/drops/drop_conversion.h"
#include "host/window/window_events.h"
#include "host/window/window_outputs.h"

namespace host {

namespace {

using Steady = std::chrono::steady_clock;

// The window front-end: wall time for the clock, the window's keyboard
// and game controllers for keys, the window for the display. The window
// stays open from one run to the next (a pair of maps dropped on it).
class WindowFrontEnd final : public FrontEnd {
public:
    explicit WindowFrontEnd(const WindowOptions& options)
        : options_(options),
          picture_names_(option_outputs(options), options.pictures_dir),
          clip_names_(option_outputs(options), options.clips_dir) {}

    bool open(machine::Pc& pc, Session& session, const KeyScriptRecorder*, std::string& error) override {
        if (!display_open_ && !display_.open({options_.scale, options_.aspect, options_.fullscreen}, error)) {
            error = "cannot open a window: " + error + "; use --headless to run without one";
            return false;
        }
        if (!display_open_) display_.set_smooth(options_.view == View::smooth);
        display_open_ = true;
        events_.emplace(pc, session, display_, options_, picture_names_, clip_names_, converted_);
        clock_.emplace([this](Steady::time_point due) { events_->wait_until(due); });
        events_->attach(*clock_);
        if (!opening_notice_.empty()) events_->show_notice(opening_notice_);
        if (first_run_ && !options_.open_files.empty()) events_->open_files(options_.open_files);
        first_run_ = false;
        return true;
    }
    machine::Clock* clock() override { return &*clock_; }
    void presented(std::uint64_t) override { events_->on_presented(); }
    bool finish(bool) override { return events_->finish_recording() && !events_->display_lost(); }

    // The maps to fly next, once a run has ended for them.
    std::optional<std::vector<std::string>> next_maps() {
        if (!events_ || events_->next_maps().empty() || events_->display_lost()) return std::nullopt;
        opening_notice_ = events_->next_notice();
        return events_->next_maps();
    }

private:
    const WindowOptions& options_;
    FreeNames picture_names_;
    FreeNames clip_names_;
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

}  // namespace

int run_window(const WindowOptions& options, const std::vector<std::string>& map_names) {
    WindowFrontEnd front(options);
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

}  // namespace host
