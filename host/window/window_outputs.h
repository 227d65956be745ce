// What the window saves at its user's word: F10 starts and stops a
// recording of the flight, F12 saves the picture shown, each under the
// first free name flyover-NNNN.EXTENSION in its folder. Every outcome is
// one line through the notices: "recording NAME (F10 stops)", "saved
// NAME", or why not. A recording whose write fails ends there; the flight
// goes on. With the smooth view shown, F12 saves it and F10 records it at
// the window's drawable size (a recording keeps the view and the size it
// started with).
#ifndef FLYOVER_HOST_WINDOW_WINDOW_OUTPUTS_H
#define FLYOVER_HOST_WINDOW_WINDOW_OUTPUTS_H

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/record/recording.h"
#include "host/screen/vga_mirror.h"
#include "host/display/notices.h"
#include "host/smooth/smooth_view.h"
#include "host/window/window.h"
#include "machine/machine.h"
#include "media/atomic_file.h"

namespace host {

// A name held for a recording while it runs, so that another window of
// this machine recording into the same folder passes over it: the hold
// is a name in the kernel's abstract socket space, and goes with its
// process however that ends (a file would stay after SIGKILL).
class NameHold {
public:
    NameHold() = default;
    explicit NameHold(int socket) : socket_(socket) {}
    NameHold(NameHold&& other) noexcept : socket_(std::exchange(other.socket_, -1)) {}
    NameHold& operator=(NameHold&& other) noexcept;
    ~NameHold();

private:
    int socket_ = -1;
};

// Names for F10 and F12: flyover-NNNN.EXTENSION in a folder (the current
// one when none is given), the first that no file has, no output option
// of this run names and no other run holds. A name is only ever taken
// where no file is (AtomicFile::never_replace), so a name taken meanwhile
// (by a program that holds no names) gives the next one.
class FreeNames {
public:
    FreeNames(const std::vector<std::string>& option_outputs, std::filesystem::path folder);
    // The folder, made when missing: "" or why it cannot be.
    std::string make_folder() const;
    // "" when every number is taken. With `hold`, the name is held there
    // for this run until the hold goes.
    std::string first(const char* extension, int from = 1, NameHold* hold = nullptr) const;
    // The name to try when `taken` is.
    std::function<std::string(const std::string&)> after(const char* extension) const;
    // How messages name the range of names.
    std::string range(const char* extension) const;

private:
    std::string numbered(int n, const char* extension) const;

    std::filesystem::path folder_;
    media::FileSet named_;
};

// The files the options of a run write, which F10 and F12 leave alone.
std::vector<std::string> option_outputs(const WindowOptions& options);

// The smooth view as the window shows it, when it is on.
struct ShownSmoothView {
    SmoothView& view;  // the window's (PixelOrder::argb), drawn again for F12
    Size size;         // the drawable's, in pixels
    Aspect aspect = Aspect::crt;
    double t = 1;  // of the way from the frame before the last to the last, as shown
};

class WindowOutputs {
public:
    using Steady = std::chrono::steady_clock;

    struct Settings {
        RecordFormat record_format = RecordFormat::gif;
        int record_scale = 1;
        int picture_scale = 1;
        int view_rate = kDefaultViewRate;  // a recording of the smooth view's pictures a second
    };

    WindowOutputs(const FreeNames& picture_names, const FreeNames& clip_names, Settings settings, Notices& notices)
        : picture_names_(picture_names), clip_names_(clip_names), settings_(settings), notices_(notices) {}

    // F10: starts a recording (of the smooth view when it is shown), or
    // finishes the one running.
    void toggle_recording(const ShownSmoothView* smooth = nullptr);
    // Each presented frame, for a recording running.
    void on_presented(const machine::Pc& pc);
    // Ends a recording still running; false when it could not be written.
    bool finish_recording();
    // F12: saves what `mirror` shows, or the smooth view when it is shown.
    void save_screenshot(const VgaMirror& mirror, const ShownSmoothView* smooth = nullptr);

    // The recording running, for the notices.
    const std::string* recording_path() const { return recording_ ? &recording_->path() : nullptr; }
    Steady::time_point recording_since() const { return recording_since_; }

private:
    const FreeNames& picture_names_;
    const FreeNames& clip_names_;
    Settings settings_;
    Notices& notices_;
    std::optional<Recording> recording_;
    NameHold recording_name_;  // the recording's name, held while it runs
    Steady::time_point recording_since_{};
};

}  // namespace host

#endif
