// The smooth view's renderer: the same landscape as the program's 320 x 200
// picture, drawn at any size and aspect from a camera that need not sit on
// whole cells or whole angle units. It stands beside the program and knows
// nothing of it: the caller hands it the two maps, the palette and a camera
// read from the program's view state, and it writes true-colour pixels.
//
// The camera's units are the program's: map cells, altitude units (a height
// sample h stands for altitude 8h), the horizon's row of the 320 x 200
// picture plus one (the program's pitch), and angle units (1920 a turn,
// growing to the left). The framing: the exact picture, shown at its
// display shape (4:3 or square pixels), is the centre of the output; a wider
// output sees more to the sides at the same angle per pixel, a taller one
// more above and below at the same rows per altitude.
#ifndef FLYOVER_SMOOTH_SMOOTH_H
#define FLYOVER_SMOOTH_SMOOTH_H

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace smooth {

inline constexpr int kMapSide = 512;
inline constexpr int kAngleUnits = 1920;  // a turn
inline constexpr int kExactWidth = 320;   // the program's picture
inline constexpr int kExactHeight = 200;

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Camera {
    double x = 0;        // map column, cells (any value: the map repeats)
    double y = 0;        // map row, cells
    double z = 0;        // eye altitude, altitude units
    double pitch = 80;   // the exact picture's horizon row + 1
    double heading = 0;  // angle units, 0 along +x, 480 along +y
    friend bool operator==(const Camera&, const Camera&) = default;
};

// The camera of a presented frame, from the values its trace line carries.
Camera camera_of(int pos_x, int pos_y, int pos_z, int ang_x, int ang_y);

// The camera `t` (0 to 1) of the way from `from` to `to`: the heading the
// short way round the turn, the position the short way round the map (a
// jump at the map's edge is one step, not a flight across the map).
Camera interpolate(const Camera& from, const Camera& to, double t);

// Where the exact picture lies in an output of `size`: its rectangle, in
// output pixels (fractional), when the exact picture's display shape is
// `shape` (320 x 240 for 4:3, 320 x 200 for square pixels).
struct Framing {
    double left = 0, top = 0;      // the exact picture's top-left corner
    double width = 0, height = 0;  // its size (may extend past the output)
};
Framing framing(Size size, Size shape);

// Pixels are four 8-bit channels in a 32-bit word, in whatever order the
// palette gives them (0xAARRGGBB for an SDL texture, R G B A bytes for a
// canvas): colours are mixed channel by channel.
using Palette = std::array<std::uint32_t, 256>;

// The maps as the program holds them: 512 x 512 bytes each, row-major.
struct Maps {
    std::span<const std::uint8_t> heights;  // height samples 0-255
    std::span<const std::uint8_t> colours;  // palette indices
};

class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(Renderer&&) noexcept;
    Renderer& operator=(Renderer&&) noexcept;

    // Prepares the maps and the palette (both copied: the maps' averaged
    // levels are made here, a few milliseconds); again whenever either
    // changes. Until maps of 512 x 512 cells come, a draw gives the
    // palette's colour 0 alone (0 before any palette).
    void set_maps(const Maps& maps, const Palette& palette);

    // Draws the view from `camera` into `out`, `size` pixels, rows
    // `stride` pixels apart; every pixel is written (the sky is the
    // palette's colour 0, as the program's unpainted pixels). `shape` as
    // for framing(). Allocates only when the size grows.
    void draw(const Camera& camera, Size size, Size shape, std::uint32_t* out, int stride);

    // How many threads draw (bands of columns); 1 draws on the caller's
    // (and always so in a WebAssembly module built without threads).
    void set_threads(int threads);

    // The walks this processor can draw with, the fastest first ("AVX-512",
    // "AVX2", "SSE4", "NEON", "WASM SIMD"); the last is "scalar", which
    // every processor has (every build but the page's SIMD module, whose
    // fallback is the module without). A renderer starts with the first.
    static std::vector<std::string> walks();
    // Draws with the named walk from now on; false (and no change) when
    // this processor has none of that name.
    bool use_walk(std::string_view name);
    std::string_view walk() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace smooth

#endif
