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
// far; `count` codes have gone out; the next new string gets code
// `count + bias`. Every step writes the prefix at `codes[count]` and the
// table slot, and a miss only moves `count` on, so the data decides no
// branch. The hash is a single exclusive or, as the lookup of one step
// waits for the step before.
inline void step(std::uint32_t* table, std::uint16_t* codes, std::uint32_t pixel, std::uint32_t& prefix,
                 std::uint32_t& count, std::uint32_t& bias) {
    const std::uint32_t key = prefix << 8 | pixel;
    const std::uint32_t slot = prefix ^ pixel << 4;  // 12 bits
    const std::uint32_t entry = table[slot];
    const std::uint32_t diff = entry ^ key;  // the code alone when the key matches
    codes[count] = static_cast<std::uint16_t>(prefix);
    std::uint32_t next = pixel, stored = key | (count + bias) << 20;
    const std::uint32_t mismatch = diff << 12;
    pick_if_zero(mismatch, diff >> 20, next, entry, stored);
    table[slot] = stored;
    count += mismatch != 0;
    prefix = next;
    if (count + bias == kClearAt) [[unlikely]] {
        codes[count++] = kClearCode;
        bias = kFirstCode - count;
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
        for (; count_ > 0; count_ -= 8, bits_ >>= 8) *out_++ = static_cast<std::uint8_t>(bits_);
        return static_cast<std::size_t>(out_ - start);
    }

private:
    void put(std::uint32_t code) {
        bits_ |= std::uint64_t{code} << count_;
        count_ += width_;
        if (count_ >= 32) {
            const auto low = static_cast<std::uint32_t>(bits_);
            const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(low >> 8),
                                           static_cast<std::uint8_t>(low >> 16), static_cast<std::uint8_t>(low >> 24)};
            std::memcpy(out_, bytes, 4);
            out_ += 4;
            bits_ >>= 32;
            count_ -= 32;
        }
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
// takes the pixels left over.
template <int Runs>
void GifLzw::encode(std::span<const std::uint8_t> pixels) {
    const std::size_t length = pixels.size() / Runs;
    const std::uint8_t* p = pixels.data();
    std::uint32_t* table[Runs];
    std::uint16_t* codes[Runs];
    std::uint32_t prefix[Runs], count[Runs], bias[Runs];
    for (int k = 0; k < Runs; ++k) {
        const std::size_t own = k + 1 == Runs ? pixels.size() - k * length : length;
        // One code per pixel at most, and the clears.
        codes_[k].resize(own + own / 2048 + 2);
        codes[k] = codes_[k].data();
        table[k] = tables_.get() + k * kSlots;
        clear_table(table[k]);
        prefix[k] = p[k * length];
        count[k] = 0;
        bias[k] = kFirstCode;
    }
    for (std::size_t i = 1; i < length; ++i) {
#pragma GCC unroll 4
        for (int k = 0; k < Runs; ++k) step(table[k], codes[k], p[k * length + i], prefix[k], count[k], bias[k]);
    }
    constexpr int last = Runs - 1;
    for (std::size_t i = Runs * length; i < pixels.size(); ++i)
        step(table[last], codes[last], p[i], prefix[last], count[last], bias[last]);
    for (int k = 0; k < Runs; ++k) {
        codes[k][count[k]++] = static_cast<std::uint16_t>(prefix[k]);
        counts_[k] = count[k];
    }
    runs_ = Runs;
}

// The runs' codes one after the other, each after a clear, then cut into
// sub-blocks.
void GifLzw::pack(std::vector<std::uint8_t>& out) {
    std::size_t total = 0;
    for (int k = 0; k < runs_; ++k) total += counts_[k] + 1;
    packed_.resize((total + 1) * 12 / 8 + 8);
    CodeWriter writer(packed_.data());
    for (int k = 0; k < runs_; ++k) {
        writer.clear();
        for (std::size_t i = 0; i < counts_[k]; ++i) {
            const std::uint32_t code = codes_[k][i];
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
