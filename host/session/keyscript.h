// Key scripts: text (lines end in LF, CR LF or CR; a leading UTF-8
// byte-order mark is skipped), one line per frame that has key events,
// "FRAME EVENT...", '#' starting a comment line. EVENT is +NAME (make),
// -NAME (break = make + 128) or a raw byte 0xNN.
#ifndef FLYOVER_HOST_SESSION_KEYSCRIPT_H
#define FLYOVER_HOST_SESSION_KEYSCRIPT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

inline constexpr std::uint64_t kMaxScriptFrame = 0x7FFFFFFF;
// The most key bytes one frame may take: all of them, and the Escape that
// ends a run, must fit the keyboard controller's queue at once.
inline constexpr std::size_t kMaxFrameBytes = 1000;

struct FrameKeys {
    std::uint64_t frame = 0;  // 1 is the first frame
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const FrameKeys&, const FrameKeys&) = default;
};

// Frames in rising order, each once; bytes in the order given.
struct KeyScript {
    std::vector<FrameKeys> frames;
    friend bool operator==(const KeyScript&, const KeyScript&) = default;
};

struct ScriptError {
    int line = 0;
    std::string message;  // "unknown key name 'foo'"
};

struct ParsedScript {
    KeyScript script;
    std::optional<ScriptError> error;
};

ParsedScript parse_key_script(std::string_view text);

// The make code of a key name (esc a z space up pgup left right down pgdn).
std::optional<std::uint8_t> key_make_code(std::string_view name);

// One line in the script syntax, without a newline: "17 +left -up 0xe0".
std::string format_script_line(std::uint64_t frame, const std::vector<std::uint8_t>& bytes);

// Walks a script in frame order: the bytes due before each frame.
class ScriptCursor {
public:
    explicit ScriptCursor(const KeyScript* script) : script_(script) {}
    // The bytes for `frame` (frames asked for in rising order), or none.
    const std::vector<std::uint8_t>* bytes_for(std::uint64_t frame);

private:
    const KeyScript* script_;
    std::size_t next_ = 0;
};

}  // namespace host

#endif
