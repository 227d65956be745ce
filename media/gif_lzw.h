// The LZW compression of GIF image data, 8-bit pixels (minimum code size
// 8), made for speed rather than for the smallest file.
//
// A GIF decoder rebuilds the string table from the codes alone, so an
// encoder may send any code the table holds, not only the longest match,
// and may clear the table whenever it likes. This one uses both freedoms:
// - its table is a cache (one slot per hash, a newer string overwrites an
//   older one): a string that lost its slot is just not found again, and
//   no pixel waits on a probe loop; a table is cleared by moving on to its
//   next generation, not by emptying its slots;
// - each step is free of branches on the data (no mispredictions on the
//   "does the string go on" question);
// - the pixels are cut into a few runs, each starting with a clear code,
//   whose steps are interleaved: their chains of dependent table lookups
//   overlap in the processor (written so that the compiler keeps the
//   three runs' state in registers);
// - a long stretch of one colour (the unchanged sky of a flight, in the
//   transparent index) is sent as strings of that colour alone, without a
//   step per pixel;
// - the codes are packed four at a time, the widths changing at fixed
//   counts after each clear.
// A flight's recording is about 4% larger than with giflib's encoder at
// scale 1, 9% at scale 2 and 20% at 4 (whose long strings the cache loses
// more of).
#ifndef FLYOVER_MEDIA_GIF_LZW_H
#define FLYOVER_MEDIA_GIF_LZW_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace media {

namespace gif_lzw_detail {
struct Stretch;
struct Run;
struct Tables;
}  // namespace gif_lzw_detail

class GifLzw {
public:
    GifLzw();
    ~GifLzw();

    // The image's data sub-blocks (each a length byte of 1..255 and its
    // bytes), from the first clear code to the end code; without the code
    // size byte before them and the empty block after them. `out` is
    // replaced; `pixels` must not be empty.
    void compress(std::span<const std::uint8_t> pixels, std::vector<std::uint8_t>& out);

    // The runs a large image is cut into.
    static constexpr int kRuns = 3;
    // One table per run, 64 KiB: (generation << 8 | pixel) << 12 | code per
    // slot, the prefix given by the slot.
    static constexpr std::size_t kSlots = 16384;

private:
    using Stretch = gif_lzw_detail::Stretch;
    using Run = gif_lzw_detail::Run;
    using Tables = gif_lzw_detail::Tables;

    void find_stretches(std::span<const std::uint8_t> pixels);
    void cut_runs(std::size_t n, std::size_t plain, std::size_t* bounds, int runs) const;
    template <int Runs>
    void encode(std::span<const std::uint8_t> pixels, std::size_t plain);
    void pack(std::vector<std::uint8_t>& out);

    // The runs' tables and what the interleaved steps use beside them.
    std::unique_ptr<Tables> tables_;
    std::unique_ptr<std::uint16_t[]> lengths_;  // kRuns * 4096
    std::vector<Stretch> stretches_;
    std::unique_ptr<Run[]> runs_;  // kRuns
    int used_runs_ = 0;
    // The runs' codes, the clears among them as the clear code.
    std::vector<std::uint16_t> codes_;
    std::vector<std::uint8_t> packed_;  // the bit stream before it is cut into sub-blocks
};

}  // namespace media

#endif
