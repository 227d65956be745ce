// The key-script parser over arbitrary text: it must never crash, every
// script it accepts is well-formed, and formatting that script and parsing
// the text again gives the same script.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/session/keyscript.h"

namespace {

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "key script fuzz: %s\n", what);
        // Aborting turns a broken rule into a crash, which the fuzzer reports along with the input
        // that caused it.
        std::abort();
    }
}

void Require_Printable(const std::string& text) {
    Require(!text.empty(), "an error without a message");
    // The range leaves out control characters, line breaks, DEL and every byte from 0x80 up,
    // whether char is signed or not.
    for (const char c : text) Require(c >= 0x20 && c < 0x7F, "an error message that is not one printable line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input has no terminating zero, so the view carries its length; zero bytes inside it
    // reach the parser too.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const host::ParsedScript parsed = host::parse_key_script(text);
    if (parsed.error) {
        Require(parsed.error->line >= 1, "an error before the first line");
        Require_Printable(parsed.error->message);
        return 0;
    }

    // Starting at 0 with a strict comparison means the first frame must be at least 1, and a
    // repeated frame number fails like a backward one.
    std::uint64_t previous = 0;
    std::string formatted;
    for (const host::FrameKeys& frame : parsed.script.frames) {
        Require(frame.frame > previous, "frames out of order or repeated");
        Require(frame.frame <= host::kMaxScriptFrame, "a frame beyond the largest");
        Require(!frame.bytes.empty(), "a frame without bytes");
        previous = frame.frame;
        formatted += host::format_script_line(frame.frame, frame.bytes);
        formatted += '\n';
    }

    // An accepted script without frames formats to an empty text, which must parse as well and
    // compare equal.
    const host::ParsedScript again = host::parse_key_script(formatted);
    Require(!again.error, "a formatted script does not parse");
    Require(again.script == parsed.script, "formatting and parsing again changed the script");
    return 0;
}
