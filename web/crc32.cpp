/*
 * Computes CRC-32 a byte at a time from a table built at compile time, under both zlib's and
 * libdeflate's function names, the first forwarding to the second.
 */
#include <array>
#include <libdeflate.h>
#include <zlib.h>

namespace {

constexpr std::array<std::uint32_t, 256> make_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        // For n = 128, seven shifts leave 1 and the eighth gives the constant itself.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr auto kTable = make_table();

}  // namespace

uLong crc32(uLong crc, const Bytef* buf, uInt len) {
    if (!buf) return 0;
    return libdeflate_crc32(static_cast<std::uint32_t>(crc), buf, len);
}

std::uint32_t libdeflate_crc32(std::uint32_t crc, const void* buffer, std::size_t length) {
    // Inverting here and on return lets a previous result be passed back in to continue; with no
    // bytes, `crc` comes back unchanged.
    std::uint32_t c = crc ^ 0xFFFFFFFFu;
    const auto* bytes = static_cast<const Bytef*>(buffer);
    for (std::size_t i = 0; i < length; ++i) c = kTable[(c ^ bytes[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}
