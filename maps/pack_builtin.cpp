// Build tool: generates the built-in terrain and writes it packed (the
// layout of maps/builtin_data.h, one zlib stream) to the file named.
#include <libdeflate.h>

#include <cstdio>
#include <vector>

#include "maps/builtin_data.h"
#include "terrain/terrain.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pack_builtin OUTPUT\n");
        return 2;
    }
    const terrain::Maps maps = terrain::generate(terrain::kDefaultSeed);
    std::vector<unsigned char> unpacked(maps.heights);
    unpacked.insert(unpacked.end(), maps.colors.begin(), maps.colors.end());
    for (const terrain::Color& c : maps.palette) unpacked.insert(unpacked.end(), {c.red, c.green, c.blue});
    if (unpacked.size() != BUILTIN_UNPACKED) {
        std::fprintf(stderr, "pack_builtin: the terrain is %zu bytes, not %d\n", unpacked.size(), BUILTIN_UNPACKED);
        return 1;
    }

    libdeflate_compressor* compressor = libdeflate_alloc_compressor(12);
    std::vector<unsigned char> packed(libdeflate_zlib_compress_bound(compressor, unpacked.size()));
    const std::size_t size = libdeflate_zlib_compress(compressor, unpacked.data(), unpacked.size(), packed.data(), packed.size());
    libdeflate_free_compressor(compressor);
    std::FILE* out = std::fopen(argv[1], "wb");
    const bool written = size && out && std::fwrite(packed.data(), 1, size, out) == size;
    if (out && std::fclose(out) != 0) {
        std::fprintf(stderr, "pack_builtin: cannot write %s\n", argv[1]);
        return 1;
    }
    if (!written) {
        std::fprintf(stderr, "pack_builtin: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
