// Build tool: generates the built-in terrain and writes its two map files,
// packed (maps/builtin_data.h's layout, one zlib stream), to the file named
// as the bytes of a C++ array's initialiser, which maps/builtin_data.cpp
// includes: the same bytes in every compiler and object format.
#include <libdeflate.h>

#include <cstdio>
#include <vector>

#include "program/maps/builtin_data.h"
#include "tools/terrain_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pack_builtin OUTPUT\n");
        return 2;
    }
    const std::vector<unsigned char> unpacked = maps_tool::builtin_terrain_files();
    if (unpacked.empty()) {
        std::fprintf(stderr, "pack_builtin: the generator's map files are not %d bytes\n", int{BUILTIN_FILE_BYTES});
        return 1;
    }

    libdeflate_compressor* compressor = libdeflate_alloc_compressor(12);
    std::vector<unsigned char> packed(libdeflate_zlib_compress_bound(compressor, unpacked.size()));
    const std::size_t size =
        libdeflate_zlib_compress(compressor, unpacked.data(), unpacked.size(), packed.data(), packed.size());
    libdeflate_free_compressor(compressor);
    std::FILE* out = std::fopen(argv[1], "w");
    bool written = size && out && std::fputs("// Written by pack_builtin: the packed built-in terrain.\n", out) >= 0;
    for (std::size_t at = 0; written && at < size; ++at)
        written = std::fprintf(out, at % 24 == 23 || at + 1 == size ? "%d,\n" : "%d,", packed[at]) > 0;
    const bool closed = out && std::fclose(out) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "pack_builtin: cannot write %s\n", argv[1]);
        std::remove(argv[1]);  // not left half written for the next build
        return 1;
    }
    return 0;
}
