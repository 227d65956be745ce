#include "media/gif_lzw.h"

#include <algorithm>
#include <cstring>

namespace media {

namespace {

constexpr std::uint32_t kClearCode = 256;
constexpr std::uint32_t kEndCode = 257;
constexpr std::uint32_t kFirstCode = 258;
// The table is cleared once it has given out this code's predecessor, so
// that codes stay within 12 bits.
constexpr std::uint32_t kClearAt = 4095;
// A slot no string matches: prefix 4095 is never given out.
constexpr std::uint32_t kEmptySlot = 0xFFFFF;
// Below this many pixels an image is one run: splitting saves nothing.
constexpr std::size_t kMinSplit = 4096;

void clear_table(std::uint32_t* table) { std::fill(table, table + GifLzw::kSlots, kEmptySlot); }

// `a` when `zero` is 0, else `b`, and likewise `c` or `d`, without a
// branch: GCC turns a plain conditional here into a jump, which the
// pixels mispredict about every fifth step.
inline void pick_if_zero(std::uint32_t zero, std::uint32_t a, std::uint32_t& b, std::uint32_t c, std::uint32_t& d) {
#if defined(__x86_64__) && defined(__GNUC__)
    asm("test %[zero], %[zero]\n\tcmovz %[a], %[b]\n\tcmovz %[c], %[d]"
        : [b] "+r"(b), [d] "+r"(d)
        : [zero] "r"(zero), [a] "r"(a), [c] "r"(c)
        : "cc");
#else
    if (zero == 0) b = a, d = c;
#endif
}

// One pixel of one run. `prefix` is the code of the string matched so
// far, `at` where the run's next code goes, `code` the code the next new
// string gets. Every step writes the prefix at `codes[at]` and the table
// slot, and a miss only moves `at` on, so the data decides no branch. The
// lookup of one step waits for the step before, so the prefix enters the
// hash by a single exclusive or; the pixel, known early, is scattered.
inline void step(std::uint32_t* table, std::uint16_t* codes, std::uint32_t pixel, std::uint32_t& prefix,
                 std::size_t& at, std::uint32_t& code) {
    const std::uint32_t key = prefix << 8 | pixel;
    const std::uint32_t slot = prefix ^ ((pixel * 0x9E3779B1u) >> 19);  // 13 bits
    const std::uint32_t entry = table[slot];
    const std::uint32_t diff = entry ^ key;  // the code alone when the key matches
    codes[at] = static_cast<std::uint16_t>(prefix);
    std::uint32_t next = pixel, stored = key | code << 20;
    const std::uint32_t mismatch = diff << 12;
    pick_if_zero(mismatch, diff >> 20, next, entry, stored);
    table[slot] = stored;
    const std::uint32_t miss = mismatch != 0;
    at += miss;
    code += miss;
    prefix = next;
    if (code == kClearAt) [[unlikely]] {
        codes[at++] = kClearCode;
        code = kFirstCode;
        clear_table(table);
    }
}

// Codes out as GIF wants them, least significant bit first, each at the
// width the decoder reads it with: 9 bits after a clear, one more once
// the decoder's table reaches 512, 1024 and 2048 entries.
class CodeWriter {
public:
    explicit CodeWriter(std::uint8_t* out) : out_(out) {}
    void clear() {
        put(kClearCode);
        sent_ = 0;
        width_ = 9;
        widen_at_ = 255;
    }
    void code(std::uint32_t code) {
        put(code);
        if (++sent_ == widen_at_) {
            ++width_;
            widen_at_ = width_ == 10 ? 767 : width_ == 11 ? 1791 : ~0u;
        }
    }
    // The number of bytes written.
    std::size_t finish(const std::uint8_t* start) {
        if (count_ > 0) *out_++ = static_cast<std::uint8_t>(bits_);
        return static_cast<std::size_t>(out_ - start);
    }

private:
    // Always eight bytes stored, the whole ones among them kept: no
    // branch on how many there are.
    void put(std::uint32_t code) {
        bits_ |= std::uint64_t{code} << count_;
        count_ += width_;
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits_ >> 8 * i);
        std::memcpy(out_, bytes, 8);
        out_ += count_ >> 3;
        bits_ >>= count_ & ~7;
        count_ &= 7;
    }

    std::uint8_t* out_;
    std::uint64_t bits_ = 0;
    int count_ = 0;
    int width_ = 9;
    std::uint32_t sent_ = 0, widen_at_ = 255;
};

}  // namespace

GifLzw::GifLzw() : tables_(new std::uint32_t[kRuns * kSlots]) {}

// The runs' steps interleaved, one pixel of each in turn; the last run
// takes the pixels left over. The runs' codes share one buffer; each run
// has room for a code per pixel and its clears.
template <int Runs>
void GifLzw::encode(std::span<const std::uint8_t> pixels) {
    const std::size_t length = pixels.size() / Runs;
    const std::uint8_t* p = pixels.data();
    const auto room = [&](int k) {
        const std::size_t own = k + 1 == Runs ? pixels.size() - k * length : length;
        return own + own / 2048 + 2;
    };
    std::size_t at[Runs];
    std::uint32_t prefix[Runs], code[Runs];
    std::size_t total = 0;
    for (int k = 0; k < Runs; ++k) {
        starts_[k] = at[k] = total;
        total += room(k);
        clear_table(tables_.get() + k * kSlots);
        prefix[k] = p[k * length];
        code[k] = kFirstCode;
    }
    codes_.resize(total);
    std::uint32_t* tables = tables_.get();
    std::uint16_t* codes = codes_.data();
    for (std::size_t i = 1; i < length; ++i) {
#pragma GCC unroll 4
        for (int k = 0; k < Runs; ++k) step(tables + k * kSlots, codes, p[k * length + i], prefix[k], at[k], code[k]);
    }
    constexpr int last = Runs - 1;
    for (std::size_t i = Runs * length; i < pixels.size(); ++i)
        step(tables + last * kSlots, codes, p[i], prefix[last], at[last], code[last]);
    for (int k = 0; k < Runs; ++k) {
        codes[at[k]++] = static_cast<std::uint16_t>(prefix[k]);
        ends_[k] = at[k];
    }
    runs_ = Runs;
}

// The runs' codes one after the other, each after a clear, then cut into
// sub-blocks.
void GifLzw::pack(std::vector<std::uint8_t>& out) {
    std::size_t total = 0;
    for (int k = 0; k < runs_; ++k) total += ends_[k] - starts_[k] + 1;
    packed_.resize((total + 1) * 12 / 8 + 16);  // and room for the writer's eight-byte stores
    CodeWriter writer(packed_.data());
    for (int k = 0; k < runs_; ++k) {
        writer.clear();
        for (std::size_t i = starts_[k]; i < ends_[k]; ++i) {
            const std::uint32_t code = codes_[i];
            if (code == kClearCode) writer.clear();
            else writer.code(code);
        }
    }
    writer.code(kEndCode);
    const std::size_t size = writer.finish(packed_.data());

    out.resize(size + (size + 254) / 255);
    std::uint8_t* block = out.data();
    for (std::size_t at = 0; at < size; at += 255) {
        const std::size_t length = std::min<std::size_t>(255, size - at);
        *block++ = static_cast<std::uint8_t>(length);
        std::memcpy(block, packed_.data() + at, length);
        block += length;
    }
}

void GifLzw::compress(std::span<const std::uint8_t> pixels, std::vector<std::uint8_t>& out) {
    if (pixels.size() >= kMinSplit) encode<kRuns>(pixels);
    else encode<1>(pixels);
    pack(out);
}

}  // namespace media
