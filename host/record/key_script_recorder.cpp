/*
 * Collects the key bytes of a run by frame, renders them as script text and writes that text in
 * one go, committing the file only once the whole text has been accepted.
 */
#include "host/record/key_script_recorder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

void KeyScriptRecorder::add(std::uint64_t frame, std::uint8_t byte) {
    auto& frames = script_.frames;
    // Only the last entry is compared, which is why frames must not go down: frames 4, 4, 9 make
    // two entries.
    if (frames.empty() || frames.back().frame != frame) frames.push_back({frame, {}});
    frames.back().bytes.push_back(byte);
}

std::string KeyScriptRecorder::text() const {
    std::string out = "# flyover key script: the bytes that reached port 0x60, by the frame that first saw them\n";
    for (const auto& keys : script_.frames) {
        out += format_script_line(keys.frame, keys.bytes);
        out += '\n';
    }
    return out;
}

std::string KeyScriptFile::write(const KeyScriptRecorder& recorder) {
    if (!file_.stream()) return file_.error();
    const std::string text = recorder.text();
    if (std::fwrite(text.data(), 1, text.size(), file_.stream()) != text.size()) return std::strerror(errno);
    if (!file_.commit()) return file_.error();
    return {};
}

}  // namespace host
