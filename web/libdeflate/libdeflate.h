// The one libdeflate call the host makes (the trace's CRC-32), for the web
// build: emscripten's sysroot has no libdeflate.
#ifndef FLYOVER_WEB_LIBDEFLATE_H
#define FLYOVER_WEB_LIBDEFLATE_H

#include <cstddef>
#include <cstdint>

// libdeflate's crc32: the standard CRC-32 (reflected 0xEDB88320), continued
// from `crc` (0 to start).
std::uint32_t libdeflate_crc32(std::uint32_t crc, const void* buffer, std::size_t length);

#endif
