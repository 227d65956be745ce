// Build tool: generates the built-in terrain and writes it packed (the
// layout of maps/builtin_data.h, one zlib stream) to the file named.
#include <libdeflate.h>

#include <cstdio>
#include <vector>

#include "maps/builtin_data.h"
#include "terrain/terrain.h"

// Exit status 2 means wrong usage and 1 a failed build step, so a build can stop on either.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pack_builtin OUTPUT\n");
        return 2;
    }
    const terrain::Maps maps = terrain::generate(terrain::kDefaultSeed);
    // Checked before the layout step, whose output buffer has a fixed size for two 512 x 512
    // files: 2 x 263222 = 526444 bytes.
    if (maps.heights.size() != BUILTIN_CELLS || maps.colors.size() != BUILTIN_CELLS) {
        std::fprintf(stderr, "pack_builtin: the generator's maps are not 512 x 512\n");
        return 1;
    }
    std::vector<unsigned char> unpacked(BUILTIN_UNPACKED);
    Builtin_Layout(maps, unpacked.data());

    libdeflate_compressor* compressor = libdeflate_alloc_compressor(12);
    // Level 12 is libdeflate's slowest and tightest, a cost paid only at build time. The bound is
    // the worst-case size, so the stream fits.
    std::vector<unsigned char> packed(libdeflate_zlib_compress_bound(compressor, unpacked.size()));
    const std::size_t size = libdeflate_zlib_compress(compressor, unpacked.data(), unpacked.size(), packed.data(), packed.size());
    libdeflate_free_compressor(compressor);
    std::FILE* out = std::fopen(argv[1], "wb");
    // The order matters: fwrite runs only with a non-empty result and an open file.
    const bool written = size && out && std::fwrite(packed.data(), 1, size, out) == size;
    // Buffered bytes may reach the disk only at the close, so a full disk can first show here.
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
