// Build tool: generates the built-in terrain and writes it packed, in the
// one format program/maps/builtin_data.h describes (its two map files, each
// byte less the byte a map row before it, as one zlib stream). Built twice
// from this file: natively, where libdeflate deflates it and it is written
// as the numbers of a C++ array's initialiser, which
// program/maps/builtin_data.cpp includes (the same bytes in every compiler
// and object format); and for node in the page's build, which has no
// libdeflate, where node's zlib deflates it and it is written as it is: the
// page's builtin-terrain.bin, which the browser inflates while the module
// compiles.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#else
#include <libdeflate.h>
#endif

#include "builtin_terrain/terrain_files.h"
#include "program/maps/builtin_data.h"

namespace {

// In place, from the end back; Add_Builtin_Rows undoes it.
void subtract_rows(std::span<std::uint8_t> bytes) {
    for (std::size_t i = bytes.size(); i-- > BUILTIN_ROW;)
        bytes[i] = static_cast<std::uint8_t>(bytes[i] - bytes[i - BUILTIN_ROW]);
}

#ifdef __EMSCRIPTEN__

// node's zlib at its best compression, the stream as it is; 1 when written.
EM_JS(int, write_deflated, (const std::uint8_t* bytes, std::size_t size, const char* path), {
    try {
        const packed = require("zlib").deflateSync(HEAPU8.subarray(bytes, bytes + size), {level : 9});
        require("fs").writeFileSync(UTF8ToString(path), packed);
        return 1;
    } catch (error) {
        console.error("pack_builtin: " + error.message);
        return 0;
    }
});

bool write_packed(std::span<const std::uint8_t> bytes, const char* path) {
    return write_deflated(bytes.data(), bytes.size(), path) != 0;
}

#else

// libdeflate at its best compression; empty when it could not.
std::vector<std::uint8_t> deflated(std::span<const std::uint8_t> bytes) {
    const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(12), &libdeflate_free_compressor);
    if (!compressor) return {};
    std::vector<std::uint8_t> packed(libdeflate_zlib_compress_bound(compressor.get(), bytes.size()));
    packed.resize(libdeflate_zlib_compress(compressor.get(), bytes.data(), bytes.size(), packed.data(), packed.size()));
    return packed;
}

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The stream as the numbers of an array's initialiser, 24 to a line.
bool write_packed(std::span<const std::uint8_t> bytes, const char* path) {
    const std::vector<std::uint8_t> packed = deflated(bytes);
    const std::unique_ptr<std::FILE, CloseFile> out(std::fopen(path, "w"));
    bool written = !packed.empty() && out &&
                   std::fputs("// Written by pack_builtin: the packed built-in terrain.\n", out.get()) >= 0;
    for (std::size_t at = 0; written && at < packed.size(); ++at)
        written = std::fprintf(out.get(), at % 24 == 23 || at + 1 == packed.size() ? "%d,\n" : "%d,", packed[at]) > 0;
    return written && std::fflush(out.get()) == 0;
}

#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pack_builtin OUTPUT\n");
        return 2;
    }
    std::vector<std::uint8_t> bytes = builtin_terrain::generate_unpacked();
    if (bytes.empty()) {
        std::fprintf(stderr, "pack_builtin: the generator's map files are not %d bytes\n", int{BUILTIN_FILE_BYTES});
        return 1;
    }
    subtract_rows(bytes);
    if (!write_packed(bytes, argv[1])) {
        std::fprintf(stderr, "pack_builtin: cannot write %s\n", argv[1]);
        std::remove(argv[1]);  // not left half written for the next build
        return 1;
    }
    return 0;
}
