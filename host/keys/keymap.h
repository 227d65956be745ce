// The host keyboard as a PC keyboard: each SDL scancode (a key position)
// becomes the scan-code set 1 bytes that the key sends on press and release.
#ifndef FLYOVER_HOST_KEYS_KEYMAP_H
#define FLYOVER_HOST_KEYS_KEYMAP_H

#include <SDL_scancode.h>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

namespace host {

inline constexpr std::uint8_t kExtendedPrefix = 0xE0;

// A short byte sequence: at most the six bytes of the Pause key.
class ScanBytes {
public:
    constexpr ScanBytes() = default;
    constexpr ScanBytes(std::initializer_list<std::uint8_t> bytes) {
        for (const std::uint8_t b : bytes) bytes_[size_++] = b;
    }
    std::span<const std::uint8_t> bytes() const { return {bytes_.data(), size_}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    friend bool operator==(const ScanBytes&, const ScanBytes&) = default;

private:
    std::array<std::uint8_t, 6> bytes_{};
    std::size_t size_ = 0;
};

struct PcKey {
    ScanBytes make;     // sent on press, and again for each typematic repeat
    ScanBytes release;  // empty for Pause, which sends nothing on release
    bool repeats = true;
    friend bool operator==(const PcKey&, const PcKey&) = default;
};

// The PC key at this position; none for keys a PC keyboard does not have.
std::optional<PcKey> pc_key(SDL_Scancode scancode);

}  // namespace host

#endif
