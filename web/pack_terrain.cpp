// Build tool, run by node: generates the built-in terrain and writes its two
// map files (maps/builtin_data.h's layout), rows subtracted, as one zlib
// stream to the file named: the page's builtin-terrain.bin.
#include <emscripten.h>

#include <cstdio>
#include <vector>

#include "program/maps/builtin_data.h"
#include "tools/terrain_files.h"
#include "web/builtin_rows.h"

// node's zlib, at its best compression; 1 when written.
EM_JS(int, write_deflated, (const unsigned char* bytes, int size, const char* path), {
    try {
        const packed = require("zlib").deflateSync(HEAPU8.subarray(bytes, bytes + size), {level : 9});
        require("fs").writeFileSync(UTF8ToString(path), packed);
        return 1;
    } catch (error) {
        console.error("pack-terrain: " + error.message);
        return 0;
    }
});

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pack-terrain OUTPUT\n");
        return 2;
    }
    std::vector<unsigned char> unpacked = maps_tool::builtin_terrain_files();
    if (unpacked.empty()) {
        std::fprintf(stderr, "pack-terrain: the generator's map files are not %d bytes\n", int{BUILTIN_FILE_BYTES});
        return 1;
    }
    web::subtract_rows(unpacked.data(), unpacked.size());
    return write_deflated(unpacked.data(), static_cast<int>(unpacked.size()), argv[1]) ? 0 : 1;
}
