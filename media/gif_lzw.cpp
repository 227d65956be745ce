#include "media/gif_lzw.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace media {

namespace gif_lzw_detail {

// A table's generations (in its entries' top 12 bits), from 0.
constexpr std::uint32_t kGenerations = 4095;

// Pixels of one colour, sent whole.
struct Stretch {
    std::size_t begin = 0, end = 0;
    std::uint8_t value = 0;
    // Expected to be sent whole rather than left to the steps (the runs
    // share out the steps by it).
    bool whole = false;
};

// What one run has sent and is matching.
struct Run {
    std::size_t begin = 0, end = 0;  // its pixels
    std::size_t next = 0;            // its next stretch, an index into the stretches
    std::size_t first = 0, at = 0;   // its codes: from `first`, the next at `at`
    std::uint32_t prefix = 0, code = 0;
    std::uint32_t* table = nullptr;
    // The table's generation, kept from image to image; the first image
    // empties the table.
    std::uint32_t tag = (kGenerations - 1) << 20;
    // The codes of strings of `value` alone, by length, up to `longest`
    // (1 is the pixel itself).
    std::uint8_t value = 0;
    std::uint32_t longest = 1;
    std::uint16_t* lengths = nullptr;
    // Its parts of the tables the steps use beside its own (Tables below):
    // the codes sent from the current table, by code, and a pair of words
    // for each pixel value.
    std::uint16_t* by_code = nullptr;
    std::uint32_t (*words)[2] = nullptr;
};

}  // namespace gif_lzw_detail

namespace {

using gif_lzw_detail::kGenerations;
using gif_lzw_detail::Run;
using gif_lzw_detail::Stretch;

constexpr std::uint32_t kClearCode = 256;
constexpr std::uint32_t kEndCode = 257;
constexpr std::uint32_t kFirstCode = 258;
// The table is cleared once it has given out this code's predecessor, so
// that codes stay within 12 bits.
constexpr std::uint32_t kClearAt = 4095;
// A slot of generation 4095 matches no lookup.
constexpr std::uint32_t kEmptySlot = 0xFFFFFFFF;
// Below this many pixels outside stretches an image is one run:
// splitting saves nothing.
constexpr std::size_t kMinSplit = 4096;
// The shortest stretch sent whole; it holds at least one whole aligned
// block of 16 pixels, which is what the search looks for.
constexpr std::size_t kMinStretch = 32;
// A stretch of another colour than the run's last forgets the strings of
// that one and starts again from a single pixel: worth it only when long
// (the sky), not for the shorter runs of a scaled-up picture, which the
// steps match against longer strings.
constexpr std::size_t kMinNewStretch = 256;
// Strings of one colour are known up to this length (codes are 12 bits,
// so no table holds more than 4095 strings).
constexpr std::uint32_t kLongestRun = 4095;

// The slot of the string `prefix` and then `pixel`, and what it holds.
// The lookup of one step waits for the step before, so the prefix enters
// the hash by a single exclusive or; the pixel, known early, is scattered.
inline std::uint32_t slot_of(std::uint32_t prefix, std::uint32_t pixel) {
    return prefix ^ ((pixel * 0x9E3779B1u) >> 18);  // 14 bits
}
// A slot holds the table's generation `tag`, the pixel and the code: the
// slot and the pixel give back the prefix (below 4096), so an entry of
// this generation with the pixel looked for is the string looked for.
inline std::uint32_t entry_of(std::uint32_t tag, std::uint32_t pixel, std::uint32_t code) {
    return tag | pixel << 12 | code;
}

// A table starts empty by moving on to its next generation (`tag`): the
// strings of earlier ones match no lookup. Once all have been used the
// slots are emptied and the generations start again.
void new_table(Run& run) {
    run.tag += 1u << 20;
    if (run.tag == kGenerations << 20) {
        std::fill(run.table, run.table + GifLzw::kSlots, kEmptySlot);
        run.tag = 0;
    }
    for (std::uint32_t pixel = 0; pixel < 256; ++pixel) {
        run.words[pixel][0] = slot_of(0, pixel);
        run.words[pixel][1] = entry_of(run.tag, pixel, 0);
    }
}

// The most pixels of each run one batch of interleaved steps takes.
constexpr std::size_t kChunk = 2048;

}  // namespace

namespace gif_lzw_detail {

// The runs' tables and what the interleaved steps use beside them, in one
// block, so that a single register addresses every run's part of it.
struct Tables {
    std::uint32_t slots[GifLzw::kRuns][GifLzw::kSlots];
    // The codes sent from the current table, by code.
    std::uint16_t by_code[GifLzw::kRuns][4096];
    // Per pixel value: its hash, and its entry in this generation without
    // the code.
    std::uint32_t words[GifLzw::kRuns][256][2];
    // The runs' next pixels, side by side.
    std::uint8_t chunk[GifLzw::kRuns][kChunk];
};

}  // namespace gif_lzw_detail

namespace {

using gif_lzw_detail::Tables;

// One pixel of run `k`. `prefix` is the code of the string matched so
// far, `code` the code the next new string gets; the prefix goes to the
// run's codes by code number, so that a miss only moves on to the next,
// and the data decides no branch. The pixel's slot and entry come from
// its pair of words. The steps come in batches that cannot fill the table
// (a step gives out at most one code), so a step does not look. Every
// table is reached from `t` and `k` (a constant in the interleaved steps),
// so that one register addresses them all.
//
// The slot holds the string when its entry differs from the one looked for
// in the code alone (below 4096); that code was given out before, so it is
// also below `code`. Both choices below are conditional moves, not jumps:
// the pixels answer "does the string go on" at random, and a jump on it is
// mispredicted about every fifth step. Clang makes them so of the plain
// choices; g++ makes one jump of two choices on the same condition, so
// for it the slot keeps the smaller of the difference and `code` (the
// string's code, or `code` for a new one) and the string is new when that
// is `code`.
[[gnu::always_inline]] inline void step(Tables& t, std::size_t k, std::size_t pixel, std::size_t& prefix,
                                        std::size_t& code) {
    const std::size_t slot = t.words[k][pixel][0] ^ prefix;
    const std::size_t stored = t.words[k][pixel][1];
    const std::size_t entry = t.slots[k][slot];
    const std::size_t diff = entry ^ stored;
    t.by_code[k][code] = static_cast<std::uint16_t>(prefix);
#if defined(__clang__)
    const bool miss = diff >= 4096;
    t.slots[k][slot] = static_cast<std::uint32_t>(miss ? stored | code : entry);
    prefix = miss ? pixel : diff;
#else
    const std::size_t kept = diff < code ? diff : code;
    t.slots[k][slot] = static_cast<std::uint32_t>(stored | kept);
    const bool miss = kept == code;
    prefix = miss ? pixel : kept;
#endif
    code += miss;
}

// `steps` (at least one) steps of each run, whose pixels are side by side
// in the chunk, one pixel of each in turn. The runs' state is in locals
// (whole registers: no widening where they index) and every table is
// addressed from `t`, so that all of it stays in registers.
template <std::size_t... K>
void interleaved_steps(Tables& t, std::size_t steps, std::uint32_t* prefix, std::uint32_t* code,
                       std::index_sequence<K...>) {
    std::size_t p[] = {prefix[K]...}, c[] = {code[K]...};
    for (std::size_t i = 0; i != steps; ++i) (step(t, K, t.chunk[K][i], p[K], c[K]), ...);
    ((prefix[K] = static_cast<std::uint32_t>(p[K]), code[K] = static_cast<std::uint32_t>(c[K])), ...);
}

// The widths a decoder reads codes with after a clear: 9 bits, one more
// once its table reaches 512, 1024 and 2048 entries, so many codes each.
// A run's table is cleared after exactly the codes of all four.
struct WidthSpan {
    int width;
    std::size_t codes;
};
constexpr WidthSpan kWidths[] = {{9, 255}, {10, 512}, {11, 1024}, {12, kClearAt - kFirstCode - 1791}};

// Codes out as GIF wants them, least significant bit first.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : out_(out) {}

    // `count` codes of `width` bits, four at a time (48 bits and the up
    // to seven left over fit one 64-bit word).
    void codes(const std::uint16_t* codes, std::size_t count, int width) {
        std::size_t i = 0;
        for (; i + 4 <= count; i += 4) {
            const std::uint64_t four = std::uint64_t{codes[i]} | std::uint64_t{codes[i + 1]} << width |
                                       std::uint64_t{codes[i + 2]} << 2 * width |
                                       std::uint64_t{codes[i + 3]} << 3 * width;
            put(four, 4 * width);
        }
        for (; i < count; ++i) put(codes[i], width);
    }
    void put(std::uint64_t bits, int width) {
        bits_ |= bits << count_;
        count_ += width;
        // Always eight bytes stored, the whole ones among them kept: no
        // branch on how many there are.
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits_ >> 8 * i);
        std::memcpy(out_, bytes, 8);
        out_ += count_ >> 3;
        bits_ >>= count_ & ~7;
        count_ &= 7;
    }
    // The number of bytes written.
    std::size_t finish(const std::uint8_t* start) {
        if (count_ > 0) *out_++ = static_cast<std::uint8_t>(bits_);
        return static_cast<std::size_t>(out_ - start);
    }

private:
    std::uint8_t* out_;
    std::uint64_t bits_ = 0;
    int count_ = 0;
};

}  // namespace

GifLzw::GifLzw() : tables_(new Tables), lengths_(new std::uint16_t[kRuns * (kLongestRun + 1)]), runs_(new Run[kRuns]) {
    for (int k = 0; k < kRuns; ++k) {
        Run& run = runs_[k];
        run.table = tables_->slots[k];
        run.by_code = tables_->by_code[k];
        run.words = tables_->words[k];
        run.lengths = lengths_.get() + k * (kLongestRun + 1);
    }
}

GifLzw::~GifLzw() = default;

namespace {

// Sixteen pixels of one colour?
bool uniform(const std::uint8_t* block) {
    std::uint64_t low, high;
    std::memcpy(&low, block, 8);
    std::memcpy(&high, block + 8, 8);
    const std::uint64_t all = block[0] * 0x0101010101010101u;
    return (low ^ all) == 0 && (high ^ all) == 0;
}

// After a code sent or a batch of steps: a full table is cleared, and with it the
// strings of one colour.
void clear_if_full(Run& run, std::uint16_t* codes) {
    if (run.code == kClearAt) {
        codes[run.at++] = kClearCode;
        run.code = kFirstCode;
        new_table(run);
        run.longest = 1;
    }
}

// Sends `code` and counts the string the decoder makes of it and the
// first pixel of the code after it; a full table is cleared.
void send(Run& run, std::uint16_t* codes, std::uint32_t code) {
    codes[run.at++] = static_cast<std::uint16_t>(code);
    ++run.code;
    clear_if_full(run, codes);
}

// A stretch of `length` pixels of `value` after the string matched so
// far: that string goes out, then strings of `value` alone, the longest
// known first, each string sent making the next longer one known; the
// last is left as the string matched, for the pixels after.
void take_stretch(Run& run, std::uint16_t* codes, std::uint8_t value, std::size_t length) {
    run.table[slot_of(run.prefix, value)] = entry_of(run.tag, value, run.code);
    send(run, codes, run.prefix);
    if (run.value != value) {
        run.value = value;
        run.longest = 1;
    }
    for (;;) {
        const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(run.longest, length));
        const std::uint32_t code = piece == 1 ? value : run.lengths[piece];
        length -= piece;
        if (length == 0) {
            run.prefix = code;
            return;
        }
        // The decoder makes this string and one more pixel of `value`.
        if (piece == run.longest && run.longest < kLongestRun)
            run.lengths[++run.longest] = static_cast<std::uint16_t>(run.code);
        send(run, codes, code);
    }
}

// Whether a stretch is sent whole after strings of `value` alone, or left
// to the steps.
bool sent_whole(const Stretch& s, std::uint8_t value) { return s.value == value || s.end - s.begin >= kMinNewStretch; }

// The most steps before the run's table may be full.
std::size_t steps_to_full(const Run& run) { return kClearAt - run.code; }

// The steps of run `k` alone, from `cur` to `stop`.
void steps_alone(Tables& t, std::size_t k, Run& run, std::uint16_t* codes, const std::uint8_t*& cur,
                 const std::uint8_t* stop) {
    while (cur != stop) {
        const std::size_t steps = std::min(static_cast<std::size_t>(stop - cur), steps_to_full(run));
        std::size_t prefix = run.prefix, code = run.code;
        for (std::size_t i = 0; i < steps; ++i) step(t, k, cur[i], prefix, code);
        std::memcpy(codes + run.at, t.by_code[k] + run.code, (code - run.code) * sizeof(std::uint16_t));
        run.at += code - run.code;
        run.prefix = static_cast<std::uint32_t>(prefix), run.code = static_cast<std::uint32_t>(code);
        cur += steps;
        clear_if_full(run, codes);
    }
}

}  // namespace

// Stretches of one colour, found a block of 16 pixels at a time and
// widened to the pixels of that colour either side.
void GifLzw::find_stretches(std::span<const std::uint8_t> pixels) {
    stretches_.clear();
    const std::uint8_t* p = pixels.data();
    const std::size_t n = pixels.size(), blocks = n / 16;
    for (std::size_t b = 0; b < blocks;) {
        if (!uniform(p + 16 * b)) {
            ++b;
            continue;
        }
        const std::uint8_t value = p[16 * b];
        std::size_t begin = 16 * b, end = begin + 16;
        while (end + 16 <= n && p[end] == value && uniform(p + end)) end += 16;
        while (begin > 0 && p[begin - 1] == value) --begin;
        while (end < n && p[end] == value) ++end;
        // The first pixel of an image always starts a run's string.
        begin = std::max<std::size_t>(begin, 1);
        if (end - begin >= kMinStretch) stretches_.push_back({begin, end, value});
        b = (end + 15) / 16;
    }
}

// Where each of `runs` runs begins (`bounds`, then `n` after the last):
// where the pixels outside stretches sent whole before it reach its share
// of the `plain` ones.
void GifLzw::cut_runs(std::size_t n, std::size_t plain, std::size_t* bounds, int runs) const {
    bounds[0] = 0;
    bounds[runs] = n;
    std::size_t seen = 0, at = 0, next = 0;
    auto skip_stepped = [&] {
        while (next < stretches_.size() && !stretches_[next].whole) ++next;
    };
    skip_stepped();
    for (int k = 1; k < runs; ++k) {
        const std::size_t share = plain * static_cast<std::size_t>(k) / static_cast<std::size_t>(runs);
        for (;;) {
            const std::size_t gap_end = next < stretches_.size() ? stretches_[next].begin : n;
            if (seen + (gap_end - at) > share) break;
            seen += gap_end - at;
            at = next < stretches_.size() ? stretches_[next++].end : n;
            skip_stepped();
        }
        bounds[k] = at + (share - seen);
    }
}

// The runs' steps interleaved, one pixel of each in turn, up to the next
// stretch or end of any of them; the runs share out the pixels outside
// stretches sent whole (`plain` of them) evenly. The runs' codes share one
// buffer; each run has room for a code per pixel and its clears.
template <int Runs>
void GifLzw::encode(std::span<const std::uint8_t> pixels, std::size_t plain) {
    const std::uint8_t* p = pixels.data();
    const std::size_t n = pixels.size();
    std::size_t bounds[Runs + 1];
    cut_runs(n, plain, bounds, Runs);
    std::size_t total = 0, stretch = 0;
    for (int k = 0; k < Runs; ++k) {
        Run& run = runs_[k];
        run.begin = bounds[k];
        run.end = bounds[k + 1];
        // A stretch that the run starts in (only one left to the steps) is
        // the steps' too.
        while (stretch < stretches_.size() && stretches_[stretch].begin <= run.begin) ++stretch;
        run.next = stretch;
        const std::size_t own = run.end - run.begin;
        run.first = run.at = total;
        total += own + own / 2048 + 2;
        new_table(run);
        run.value = 0;
        run.longest = 1;
        run.prefix = p[run.begin];
        run.code = kFirstCode;
    }
    codes_.resize(total);
    std::uint16_t* codes = codes_.data();

    // Each run's position and where its next stretch (or its end) is.
    const std::uint8_t* cur[Runs];
    const std::uint8_t* stop[Runs];
    auto aim = [&](int k) {
        const Run& run = runs_[k];
        const bool more = run.next < stretches_.size() && stretches_[run.next].end <= run.end;
        stop[k] = p + (more ? stretches_[run.next].begin : run.end);
    };
    // At a stretch: takes it in (or leaves it to the steps); false at the
    // run's end.
    auto at_stop = [&](int k) {
        Run& run = runs_[k];
        if (stop[k] == p + run.end) return false;
        const Stretch& s = stretches_[run.next++];
        if (sent_whole(s, run.value)) {
            take_stretch(run, codes, s.value, s.end - s.begin);
            cur[k] = p + s.end;
        }
        aim(k);
        return true;
    };
    for (int k = 0; k < Runs; ++k) {
        cur[k] = p + runs_[k].begin + 1;
        aim(k);
    }
    // Together while every run has pixels left.
    bool all = Runs > 1;
    while (all) {
        std::size_t steps = static_cast<std::size_t>(stop[0] - cur[0]);
        for (int k = 0; k < Runs; ++k)
            steps = std::min({steps, static_cast<std::size_t>(stop[k] - cur[k]), steps_to_full(runs_[k])});
        steps = std::min(steps, kChunk);
        std::uint32_t prefix[Runs], code[Runs];
        for (int k = 0; k < Runs; ++k) {
            prefix[k] = runs_[k].prefix, code[k] = runs_[k].code;
            std::memcpy(tables_->chunk[k], cur[k], steps);
        }
        if (steps > 0) interleaved_steps(*tables_, steps, prefix, code, std::make_index_sequence<Runs>());
        for (int k = 0; k < Runs; ++k) {
            Run& run = runs_[k];
            std::memcpy(codes + run.at, run.by_code + run.code, (code[k] - run.code) * sizeof(std::uint16_t));
            run.at += code[k] - run.code;
            run.prefix = prefix[k], run.code = code[k];
            clear_if_full(run, codes);
            cur[k] += steps;
            if (cur[k] == stop[k] && !at_stop(k)) all = false;
        }
    }
    // Then one at a time.
    for (int k = 0; k < Runs; ++k) {
        Run& run = runs_[k];
        do {
            steps_alone(*tables_, static_cast<std::size_t>(k), run, codes, cur[k], stop[k]);
        } while (at_stop(k));
        codes[run.at++] = static_cast<std::uint16_t>(run.prefix);
    }
    used_runs_ = Runs;
}

// The runs' codes one after the other, each after a clear, then cut into
// sub-blocks. A clear code goes out at the width of the codes before it.
void GifLzw::pack(std::vector<std::uint8_t>& out) {
    std::size_t total = 0;
    for (int k = 0; k < used_runs_; ++k) total += runs_[k].at - runs_[k].first + 1;
    packed_.resize((total + 1) * 12 / 8 + 16);  // and room for the writer's eight-byte stores
    BitWriter writer(packed_.data());
    int width = 9;
    for (int k = 0; k < used_runs_; ++k) {
        const std::uint16_t* code = codes_.data() + runs_[k].first;
        const std::uint16_t* const end = codes_.data() + runs_[k].at;
        for (;;) {
            writer.put(kClearCode, width);
            for (std::size_t span = 0; span < std::size(kWidths); ++span) {
                const auto count = std::min<std::size_t>(kWidths[span].codes, static_cast<std::size_t>(end - code));
                writer.codes(code, count, kWidths[span].width);
                code += count;
                // The width of whatever comes next.
                width = kWidths[count == kWidths[span].codes ? std::min(span + 1, std::size(kWidths) - 1) : span].width;
                if (code == end) break;
            }
            if (code == end) break;
            ++code;  // the clear after a full table
        }
    }
    writer.put(kEndCode, width);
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
    find_stretches(pixels);
    // Which stretches the runs will send whole, going through them as the
    // runs will; a run's first colour is not known here, which only makes
    // the shares a little uneven.
    std::size_t plain = pixels.size();
    std::uint8_t value = 0;
    for (Stretch& s : stretches_) {
        s.whole = sent_whole(s, value);
        if (s.whole) {
            value = s.value;
            plain -= s.end - s.begin;
        }
    }
    if (plain >= kMinSplit) encode<kRuns>(pixels, plain);
    else encode<1>(pixels, plain);
    pack(out);
}

}  // namespace media
