// Records the key bytes that reached the machine, by the frame that first
// saw them, as a key script that a headless run replays.
#ifndef FLYOVER_HOST_RECORD_KEY_SCRIPT_RECORDER_H
#define FLYOVER_HOST_RECORD_KEY_SCRIPT_RECORDER_H

#include <cstdint>
#include <string>

#include "host/session/keyscript.h"
#include "media/atomic_file.h"

namespace host {

class KeyScriptRecorder {
public:
    // Frames must not go down; bytes of one frame keep their order.
    void add(std::uint64_t frame, std::uint8_t byte);
    const KeyScript& script() const { return script_; }
    // The script's text: a comment line, then one line per frame with keys.
    std::string text() const;

private:
    KeyScript script_;
};

// The script file, created up front so that a path that cannot be written
// is an error before any frame runs; it appears whole when written.
class KeyScriptFile {
public:
    explicit KeyScriptFile(const std::string& path) : file_(path, media::Dash::standard_output) {}
    // Empty when the file can be written, else the reason.
    std::string problem() const { return file_.stream() ? std::string{} : file_.error(); }
    // Writes and commits; empty on success, else the reason.
    std::string write(const KeyScriptRecorder& recorder);

private:
    media::AtomicFile file_;
};

}  // namespace host

#endif
