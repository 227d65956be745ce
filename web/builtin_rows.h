// The built-in terrain's two map files as the page's packed file holds them
// before deflating: each byte less the byte 512 before it (a map row above,
// in the pixels), which deflate packs a fifth smaller than the bytes as
// they are (224 KB against 276 KB).
#ifndef FLYOVER_WEB_BUILTIN_ROWS_H
#define FLYOVER_WEB_BUILTIN_ROWS_H

#include <cstddef>
#include <cstdint>

namespace web {

inline constexpr std::size_t kBuiltinRow = 512;

// In place, from the end back.
inline void subtract_rows(std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = size; i-- > kBuiltinRow;)
        bytes[i] = static_cast<std::uint8_t>(bytes[i] - bytes[i - kBuiltinRow]);
}

// In place, from the start on: undoes subtract_rows.
inline void add_rows(std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = kBuiltinRow; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(bytes[i] + bytes[i - kBuiltinRow]);
}

}  // namespace web

#endif
