// Key scripts: text (lines end in LF, CR LF or CR; a leading UTF-8
// byte-order mark is skipped), one line per frame that has key events,
// "FRAME EVENT...", '#' starting a comment line. EVENT is +NAME (make),
// -NAME (break = make + 128) or a raw byte 0xNN.
#ifndef FLYOVER_HOST_SESSION_KEYSCRIPT_H
#define FLYOVER_HOST_SESSION_KEYSCRIPT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// Reads up to `size` bytes of a script's text into `buffer`: how many, 0
// at its end, -1 on a failure (errno says why).
using ScriptRead = std::function<long(char* buffer, std::size_t size)>;

// A script checked whole as parse_key_script checks it, a piece at a time,
// keeping nothing of it: the same first error, or that its frames come in
// rising order (each frame's lines together) and which is the last.
struct CheckedScript {
    std::optional<ScriptError> error;
    int read_error = 0;     // errno of a failed read; then nothing else is known
    bool too_long = false;  // more than `limit` bytes
    bool rising = true;     // false: a frame comes after a later one (checked no further)
    std::uint64_t last_frame = 0;
};
CheckedScript check_key_script(const ScriptRead& read, std::size_t limit);

// The make code of a key name (esc a z space up pgup left right down pgdn).
std::optional<std::uint8_t> key_make_code(std::string_view name);

// One line in the script syntax, without a newline: "17 +left -up 0xe0".
std::string format_script_line(std::uint64_t frame, const std::vector<std::uint8_t>& bytes);

// The key bytes a run's script has for each frame.
class ScriptKeys {
public:
    virtual ~ScriptKeys() = default;
    // The bytes for `frame` (frames asked for in rising order), or none.
    virtual const std::vector<std::uint8_t>* bytes_for(std::uint64_t frame) = 0;
    // Why the script could not be read on (it changed after its check):
    // the error as checking it would say; none while all is well.
    virtual std::optional<ScriptError> failure() const { return std::nullopt; }
    virtual int read_error() const { return 0; }
};

// Walks a script in frame order: the bytes due before each frame.
class ScriptCursor : public ScriptKeys {
public:
    explicit ScriptCursor(const KeyScript* script) : script_(script) {}
    const std::vector<std::uint8_t>* bytes_for(std::uint64_t frame) override;

private:
    const KeyScript* script_;
    std::size_t next_ = 0;
};

class ScriptLines;  // the lines of a text read in pieces

// A script whose frames come in rising order, read a piece at a time as
// the frames come: memory that does not grow with the script. `read`
// gives the text from its start (check it first with check_key_script).
class StreamedScript : public ScriptKeys {
public:
    explicit StreamedScript(ScriptRead read);
    ~StreamedScript() override;
    const std::vector<std::uint8_t>* bytes_for(std::uint64_t frame) override;
    std::optional<ScriptError> failure() const override { return failure_; }
    int read_error() const override;

private:
    std::unique_ptr<ScriptLines> lines_;
    FrameKeys next_;  // the next line with keys, once read
    bool have_next_ = false;
    std::vector<std::uint8_t> bytes_;
    std::optional<ScriptError> failure_;
};

}  // namespace host

#endif
