#include "media/gif.h"

#include <gif_lib.h>
#include <sched.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "media/gif_lzw.h"

namespace media {
namespace {

constexpr const char* kOutOfMemory = "out of memory";

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

Rect unite(const Rect& a, const Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int left = std::min(a.left, b.left), top = std::min(a.top, b.top);
    const int right = std::max(a.left + a.width, b.left + b.width);
    const int bottom = std::max(a.top + a.height, b.top + b.height);
    return {left, top, right - left, bottom - top};
}

// The first and the last x in [from, to) where rows `a` and `b` differ
// (`to` when none), eight pixels at a time.
int first_difference(const std::uint8_t* a, const std::uint8_t* b, int from, int to) {
    int x = from;
    if constexpr (std::endian::native == std::endian::little)
        for (; x + 8 <= to; x += 8) {
            std::uint64_t wa, wb;
            std::memcpy(&wa, a + x, 8);
            std::memcpy(&wb, b + x, 8);
            if (wa != wb) return x + std::countr_zero(wa ^ wb) / 8;
        }
    for (; x < to; ++x)
        if (a[x] != b[x]) return x;
    return to;
}

int last_difference(const std::uint8_t* a, const std::uint8_t* b, int from, int to) {
    int x = to;
    if constexpr (std::endian::native == std::endian::little)
        for (; x - 8 >= from; x -= 8) {
            std::uint64_t wa, wb;
            std::memcpy(&wa, a + x - 8, 8);
            std::memcpy(&wb, b + x - 8, 8);
            if (wa != wb) return x - 1 - std::countl_zero(wa ^ wb) / 8;
        }
    for (; x > from; --x)
        if (a[x - 1] != b[x - 1]) return x - 1;
    return to;
}

// The bounding rectangle of the pixels in which two frames differ.
Rect changed_rect(const std::uint8_t* a, const std::uint8_t* b, int width, int height) {
    const auto w = static_cast<std::size_t>(width);
    auto row_equal = [&](int y) { return std::memcmp(a + y * w, b + y * w, w) == 0; };
    int top = 0;
    while (top < height && row_equal(top)) ++top;
    if (top == height) return {};
    int bottom = height - 1;
    while (row_equal(bottom)) --bottom;
    int left = width, right = -1;
    for (int y = top; y <= bottom; ++y) {
        const std::uint8_t* ra = a + y * w;
        const std::uint8_t* rb = b + y * w;
        left = first_difference(ra, rb, 0, left);
        const int last = last_difference(ra, rb, right + 1, width);
        if (last != width) right = last;
    }
    return {left, top, right - left + 1, bottom - top + 1};
}

// `out` is `fresh` with `transparent` where it equals `base`; non-zero
// when a changed pixel is drawn in `transparent` itself. Bitwise, so that
// the loop runs in vector registers.
[[gnu::always_inline]] inline std::uint8_t substitute_loop(const std::uint8_t* fresh, const std::uint8_t* base,
                                                           std::uint8_t* out, std::size_t length,
                                                           std::uint8_t transparent) {
    std::uint8_t clash = 0;
    for (std::size_t i = 0; i < length; ++i) {
        clash |= static_cast<std::uint8_t>((fresh[i] == transparent) & (base[i] != transparent));
        out[i] = fresh[i] == base[i] ? transparent : fresh[i];
    }
    return clash;
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] std::uint8_t substitute_avx2(const std::uint8_t* fresh, const std::uint8_t* base,
                                                     std::uint8_t* out, std::size_t length, std::uint8_t transparent) {
    return substitute_loop(fresh, base, out, length, transparent);
}
#endif

// The loop in the widest vectors the processor has (near twice as fast in
// AVX2's as in the baseline's). Chosen at run time rather than by an
// indirect function, whose resolver ThreadSanitizer cannot run.
std::uint8_t substitute_run(const std::uint8_t* fresh, const std::uint8_t* base, std::uint8_t* out, std::size_t length,
                            std::uint8_t transparent) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return substitute_avx2(fresh, base, out, length, transparent);
#endif
    return substitute_loop(fresh, base, out, length, transparent);
}

// A frame into the ring. When workers read the ring on other cores, the
// cache lines of the frame it replaces are still theirs, and ordinary
// stores would first fetch each one back (the copy took ~14 us a frame so,
// against ~2 us on one core): stores that bypass the cache do not.
void copy_frame(std::uint8_t* to, const std::uint8_t* from, std::size_t size, [[maybe_unused]] bool for_other_cores) {
#if defined(__x86_64__)
    if (for_other_cores && reinterpret_cast<std::uintptr_t>(to) % 16 == 0) {
        std::size_t at = 0;
        for (; at + 16 <= size; at += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + at),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
        std::memcpy(to + at, from + at, size - at);
        _mm_sfence();  // seen by the worker that takes the image, like the ordinary stores before it
        return;
    }
#endif
    std::memcpy(to, from, size);
}

// A 256-entry giflib colour map over storage of its own.
class ColorMap {
public:
    explicit ColorMap(const Palette& palette = {}) {
        for (std::size_t i = 0; i < palette.size(); ++i)
            colors_[i] = {palette[i].red, palette[i].green, palette[i].blue};
    }
    ColorMap(const ColorMap&) = delete;
    ColorMap& operator=(const ColorMap&) = delete;
    ColorMapObject* get() { return &map_; }

private:
    std::array<GifColorType, 256> colors_{};
    ColorMapObject map_{256, 8, false, colors_.data()};
};

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int code = 0;
        EGifCloseFile(gif, &code);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

std::string gif_reason(int code) {
    const char* text = GifErrorString(code);
    return text ? text : "GIF error " + std::to_string(code);
}

// What comes before an image's data: the graphic control extension, the
// image descriptor, the local colour table if any and the code size.
class ImageHead {
public:
    static constexpr int kOpaque = -1;

    void set(const Rect& rect, int delay, int transparent, const Palette* local) {
        size_ = 0;
        const std::uint8_t do_not_dispose = 1 << 2;
        put({0x21, 0xF9, 4});
        put({static_cast<std::uint8_t>(do_not_dispose | (transparent != kOpaque ? 1 : 0))});
        put_word(delay);
        put({static_cast<std::uint8_t>(transparent), 0});  // the opaque index reads 0xFF
        put({0x2C});
        for (const int value : {rect.left, rect.top, rect.width, rect.height}) put_word(value);
        put({static_cast<std::uint8_t>(local ? 0x80 | 7 : 0)});  // 2^(7+1) colours
        if (local)
            for (const Rgb& color : *local) put({color.red, color.green, color.blue});
        put({8});  // the LZW's minimum code size, for 8-bit pixels
    }
    std::span<const std::uint8_t> bytes() const { return {bytes_.data(), size_}; }

private:
    void put(std::initializer_list<std::uint8_t> values) {
        std::copy(values.begin(), values.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(size_));
        size_ += values.size();
    }
    void put_word(int value) {
        put({static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8 & 0xFF)});
    }

    std::array<std::uint8_t, 8 + 10 + 256 * 3 + 1> bytes_{};
    std::size_t size_ = 0;
};

// One image on its way to the file: what to store, then its bytes.
struct Slot {
    enum class State { free, queued, done };
    State state = State::free;
    Rect rect;
    // The frame the image shows and the one it is drawn over (null when
    // drawn whole, without transparency), both `width` pixels a row.
    const std::uint8_t* frame = nullptr;
    const std::uint8_t* below = nullptr;
    // The transparent index: tried first as queued, then the one used.
    std::uint8_t transparent = 0;
    bool local_palette = false;
    Palette palette{};
    int delay = 0;
    bool starts_frame = false;   // else it only carries the rest of a long delay
    bool out_of_memory = false;  // compressing it failed
    ImageHead head;
    std::vector<std::uint8_t> data;  // the data sub-blocks and the empty one that ends them
};

// Turns an image into bytes that can be written to the file later, in
// order; one per compressing thread.
class Compressor {
public:
    explicit Compressor(std::size_t area) : pixels_(area) {}
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    void compress(Slot& slot, int width) {
        const auto stride = static_cast<std::size_t>(width);
        const Rows rows{slot.frame, slot.below, stride, slot.rect};
        int transparent = ImageHead::kOpaque;
        std::span<const std::uint8_t> pixels;
        if (slot.below) {
            transparent = make_transparent(slot, rows);
            if (transparent == ImageHead::kOpaque) pixels = gather(rows);
            else pixels = {pixels_.data(), rows.count()};
        } else {
            pixels = rows.whole() ? std::span{rows.fresh(0), rows.count()} : gather(rows);
        }
        slot.head.set(slot.rect, slot.delay, transparent, slot.local_palette ? &slot.palette : nullptr);
        lzw_.compress(pixels, slot.data);
        slot.data.push_back(0);
    }

private:
    // The rectangle's rows in the frame and in the one below it; whole
    // rows run on into each other, and are taken as one.
    struct Rows {
        const std::uint8_t* frame;
        const std::uint8_t* below;
        std::size_t stride;
        Rect rect;

        bool whole() const { return static_cast<std::size_t>(rect.width) == stride; }
        std::size_t count() const {
            return static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height);
        }
        std::size_t offset(int y) const {
            return static_cast<std::size_t>(rect.top + y) * stride + static_cast<std::size_t>(rect.left);
        }
        const std::uint8_t* fresh(int y) const { return frame + offset(y); }
        const std::uint8_t* base(int y) const { return below + offset(y); }
        // Calls `run(fresh, base, at, length)` for each stretch of
        // consecutive pixels, `at` counting the rectangle's pixels.
        template <typename Run>
        void for_each(Run run) const {
            if (whole()) return run(fresh(0), below ? base(0) : nullptr, 0, count());
            const auto row = static_cast<std::size_t>(rect.width);
            for (int y = 0; y < rect.height; ++y)
                run(fresh(y), below ? base(y) : nullptr, static_cast<std::size_t>(y) * row, row);
        }
    };

    std::span<const std::uint8_t> gather(const Rows& rows) {
        rows.for_each([&](const std::uint8_t* fresh, const std::uint8_t*, std::size_t at, std::size_t length) {
            std::memcpy(pixels_.data() + at, fresh, length);
        });
        return {pixels_.data(), rows.count()};
    }

    // A pixel equal to the one it is drawn over may be left out (drawn in
    // the transparent index) when some index is not drawn otherwise. The
    // guess the slot was queued with (the index used a few images before)
    // is usually still free,
    // which the pass that substitutes finds out; only when it is drawn are
    // the drawn indices counted, for the lowest free one.
    int make_transparent(Slot& slot, const Rows& rows) {
        if (substitute(rows, slot.transparent)) return slot.transparent;
        std::array<std::uint8_t, 512> drawn{};  // an unchanged pixel marks the upper half
        rows.for_each([&](const std::uint8_t* fresh, const std::uint8_t* base, std::size_t, std::size_t length) {
            for (std::size_t i = 0; i < length; ++i) drawn[fresh[i] | std::size_t{fresh[i] == base[i]} << 8] = 1;
        });
        const auto unused = std::find(drawn.begin(), drawn.begin() + 256, 0);
        if (unused == drawn.begin() + 256) return ImageHead::kOpaque;
        slot.transparent = static_cast<std::uint8_t>(unused - drawn.begin());
        substitute(rows, slot.transparent);
        return slot.transparent;
    }

    // The rectangle's pixels, `transparent` where the frame equals the one
    // below; false when a changed pixel is drawn in `transparent` itself.
    bool substitute(const Rows& rows, std::uint8_t transparent) {
        std::uint8_t clash = 0;
        rows.for_each([&](const std::uint8_t* fresh, const std::uint8_t* base, std::size_t at, std::size_t length) {
            clash |= substitute_run(fresh, base, pixels_.data() + at, length, transparent);
        });
        return !clash;
    }

    std::vector<std::uint8_t> pixels_;  // the image's pixels, when they are not the frame's own
    GifLzw lzw_;
};

// Images on their way at once: one for each worker and two more (more
// workers than that many would not be faster).
constexpr std::size_t kMaxSlots = 16;

// One fewer than the cores this process may run on (its affinity mask,
// which taskset, cgroups and containers narrow): the caller compresses
// too, so a single core gets no worker, whose hand-overs would only cost.
int default_threads() {
#if defined(__EMSCRIPTEN__)
    return 0;  // the page is built without threads
#else
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
    if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 0, 8);
#endif
}

}  // namespace

struct GifAnimation::Impl {
    Impl(std::string path_in, Dash dash, int width_in, int height_in, bool live_in)
        : path(std::move(path_in)),
          file(path, dash),
          live(live_in),
          width(width_in),
          height(height_in),
          area(static_cast<std::size_t>(width_in) * static_cast<std::size_t>(height_in)) {
        // A file is written in large pieces: a buffer of a few KiB made
        // two write calls a frame, near a tenth of a one-core recording
        // run. A pipe's reader gets the frames as they come.
        if (file.stream()) {
            fd = fileno(file.stream());
            out_limit = file.writes_through() ? kPipeBuffer : kFileBuffer;
            out.reserve(out_limit);
            image_ends.reserve(256);
        }
    }
    ~Impl() {
        stop_workers();
        writer.reset();
    }

    static int write_to_file(GifFileType* gif, const GifByteType* data, int length) {
        auto* impl = static_cast<Impl*>(gif->UserData);
        return impl->put({data, static_cast<std::size_t>(length)}) ? length : 0;
    }

    void start_workers(int count) {
        caller_compressor = std::make_unique<Compressor>(area);
        count = std::min(count, static_cast<int>(kMaxSlots) - 2);
        for (int i = 0; i < count; ++i) compressors.push_back(std::make_unique<Compressor>(area));
        slots.resize(compressors.size() + 2);
        for (auto& slot : slots) slot.data.reserve(area * 3 / 2 + area / 64 + 2048);  // LZW's worst case and more
        // The slots' images refer to as many frames as there are slots and
        // the one the oldest is drawn over; one more takes the next frame.
        frames.resize(slots.size() + 2, std::vector<std::uint8_t>(area));
        // Where a thread cannot start (no room for its stack), the caller
        // compresses what it would have: the same file, more slowly.
        try {
            for (auto& compressor : compressors) {
                Compressor* own = compressor.get();
                workers.emplace_back([this, own] { work(*own); });
            }
        } catch (const std::system_error&) {
        }
    }

    void stop_workers() {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        work_queued.notify_all();
        for (auto& worker : workers) worker.join();
        workers.clear();
    }

    void work(Compressor& compressor) {
        std::unique_lock lock(mutex);
        for (;;) {
            work_queued.wait(lock, [&] { return stopping || taken < queued; });
            if (taken == queued) return;
            Slot& slot = slots[taken++ % slots.size()];
            lock.unlock();
            compress(compressor, slot);
            lock.lock();
            slot.state = Slot::State::done;
            image_done.notify_one();  // only the caller waits for this
        }
    }

    // The coder's tables grow to the largest image on the way: where they
    // cannot, the image is lost, and the caller says so when it comes to it.
    void compress(Compressor& compressor, Slot& slot) {
        slot.out_of_memory = false;
        try {
            compressor.compress(slot, width);
        } catch (const std::bad_alloc&) {
            slot.out_of_memory = true;
        }
    }

    void fail(const std::string& reason) {
        if (error.empty()) error = reason;
    }
    void fail_errno() { fail(errno == ENOMEM ? kOutOfMemory : std::strerror(errno)); }

    // The file's bytes go out through a buffer of our own and write(2), so
    // that what reached the file is known exactly: after a failed write
    // the file is cut back to the last image that reached it whole.
    bool put(std::span<const std::uint8_t> bytes) {
        if (!error.empty()) return false;
        if (out.size() + bytes.size() > out_limit && !write_out()) return false;
        put_bytes += bytes.size();
        if (bytes.size() >= out_limit) return write_all(bytes);
        out.insert(out.end(), bytes.begin(), bytes.end());
        return true;
    }

    bool write_out() {
        const bool all = write_all(out);
        out.clear();
        return all;
    }

    bool write_all(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty() && error.empty()) {
            const ssize_t done = ::write(fd, bytes.data(), bytes.size());
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) {
                fail(done < 0 ? std::strerror(errno) : std::strerror(ENOSPC));
                return false;
            }
            bytes = bytes.subspan(static_cast<std::size_t>(done));
            in_file += static_cast<std::uint64_t>(done);
        }
        if (!error.empty()) return false;
        // Every end noted so far is in the file: the last one is enough.
        if (!image_ends.empty()) {
            last_whole = image_ends.back();
            image_ends.clear();
        }
        return true;
    }

    // An image (or the header) is handed over whole up to here.
    void note_image_end(bool starts_frame) {
        if (!error.empty()) return;
        if (starts_frame) ++frames_put;
        image_ends.push_back({put_bytes, frames_put});
    }

    // After a failed write: the file cut back to the last image that
    // reached it whole, and the trailer, for a GIF of the frames that fit;
    // the reason then says how many. A pipe keeps what it got.
    void keep_whole_images() {
        if (file.writes_through()) {
            file.discard();
            return;
        }
        std::vector<ImageEnd> candidates{last_whole};
        for (const ImageEnd& end : image_ends)
            if (end.offset <= in_file) candidates.push_back(end);
        // A trailer that finds the disk full yet is tried an image earlier.
        for (auto end = candidates.rbegin(); end != candidates.rend() && end->frames > 0; ++end) {
            static constexpr std::uint8_t kTrailer = 0x3B;
            const auto at = static_cast<off_t>(end->offset);
            if (::ftruncate(fd, at) == 0 && ::pwrite(fd, &kTrailer, 1, at) == 1 && file.commit()) {
                error += " (the GIF keeps its first " + std::to_string(end->frames) + " frames)";
                return;
            }
        }
        file.discard();
        error += " (no frame of the GIF was kept)";
    }

    // Writes the compressed images that are ready, in order.
    void write_ready(std::unique_lock<std::mutex>& lock) {
        while (written < queued && slots[written % slots.size()].state == Slot::State::done) {
            Slot& slot = slots[written % slots.size()];
            lock.unlock();
            if (slot.out_of_memory) fail(kOutOfMemory);
            if (put(slot.head.bytes()) && put(slot.data)) note_image_end(slot.starts_frame);
            lock.lock();
            slot.state = Slot::State::free;
            recent_transparent[written % recent_transparent.size()] = slot.transparent;
            ++written;
        }
    }

    // The caller compresses the next queued image itself when it would
    // otherwise wait for the workers (or when there are none).
    void compress_here(std::unique_lock<std::mutex>& lock) {
        Slot& slot = slots[taken++ % slots.size()];
        lock.unlock();
        compress(*caller_compressor, slot);
        lock.lock();
        slot.state = Slot::State::done;
    }

    Slot& free_slot() {
        std::unique_lock lock(mutex);
        for (;;) {
            write_ready(lock);
            if (queued - written < slots.size()) return slots[queued % slots.size()];
            if (taken < queued) compress_here(lock);
            else image_done.wait(lock);
        }
    }

    void queue_slot() {
        {
            const std::lock_guard lock(mutex);
            slots[queued % slots.size()].state = Slot::State::queued;
            ++queued;
        }
        work_queued.notify_one();
    }

    void drain() {
        std::unique_lock lock(mutex);
        for (;;) {
            write_ready(lock);
            if (written == queued) return;
            if (taken < queued) compress_here(lock);
            else image_done.wait(lock);
        }
    }

    // Header, logical screen with the global table, and the loop extension.
    void start(const Palette& palette) {
        started = true;
        global = palette;
        int code = 0;
        writer.reset(EGifOpen(this, write_to_file, &code));
        if (!writer) return fail(code == E_GIF_ERR_NOT_ENOUGH_MEM ? kOutOfMemory : gif_reason(code));
        EGifSetGifVersion(writer.get(), true);
        ColorMap map(palette);
        static const GifByteType kNetscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        static const GifByteType kLoopForever[] = {1, 0, 0};
        if (EGifPutScreenDesc(writer.get(), width, height, 8, 0, map.get()) != GIF_OK ||
            EGifPutExtensionLeader(writer.get(), APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
            EGifPutExtensionBlock(writer.get(), sizeof kNetscape, kNetscape) != GIF_OK ||
            EGifPutExtensionBlock(writer.get(), sizeof kLoopForever, kLoopForever) != GIF_OK ||
            EGifPutExtensionTrailer(writer.get()) != GIF_OK)
            fail_errno();
        note_image_end(false);
    }

    void queue_image(const Rect& rect, bool may_be_transparent, std::uint64_t delay, bool starts_frame) {
        Slot& slot = free_slot();
        slot.starts_frame = starts_frame;
        slot.rect = rect;
        slot.frame = frames[pending_frame].data();
        slot.below = may_be_transparent ? frames[composite_frame].data() : nullptr;
        slot.local_palette = pending_palette != global;
        slot.palette = pending_palette;
        slot.delay = static_cast<int>(delay);
        // The index used by the image this many before, written by now
        // whatever the threads: the same guesses, and the same file, for
        // any number of them.
        slot.transparent = recent_transparent[queued % recent_transparent.size()];
        queue_slot();
    }

    // The pending frame's delay is known: hand it over as an image (and as
    // 1x1 images carrying a delay too long for one), then it is what the
    // decoder shows.
    void store_pending(std::uint64_t delay) {
        if (!started) start(pending_palette);
        const Rect full{0, 0, width, height};
        // Pixels drawn earlier keep the colours of their own table, so a new
        // palette redraws the whole frame.
        const bool redraw = !have_composite || pending_palette != composite_palette;
        if (error.empty()) {  // after a failed write the file is lost anyway
            std::uint64_t rest = std::max<std::uint64_t>(delay, 1);
            std::uint64_t part = std::min(rest, kMaxGifDelay);
            queue_image(redraw ? full : pending_rect, !redraw, part, true);
            for (rest -= part; rest > 0; rest -= part) {
                part = std::min(rest, kMaxGifDelay);
                queue_image({0, 0, 1, 1}, false, part, false);
            }
        }
        composite_frame = pending_frame;
        pending_frame = (pending_frame + 1) % frames.size();
        composite_palette = pending_palette;
        have_composite = true;
        have_pending = false;
    }

    void add(std::span<const std::uint8_t> pixels, const Palette& palette, std::uint64_t time) {
        if (finished || pixels.size() != area) return;
        Rect rect{0, 0, width, height};
        if (have_pending) {
            if (palette == pending_palette)
                rect = changed_rect(pixels.data(), frames[pending_frame].data(), width, height);
            if (rect.empty()) return;  // the pending frame just shows longer
            if (time > pending_time) {
                store_pending(time - pending_time);
            } else {  // the pending frame was never shown: this one takes its place
                rect = unite(rect, pending_rect);
                time = pending_time;
            }
        }
        copy_frame(frames[pending_frame].data(), pixels.data(), area, !workers.empty());
        pending_palette = palette;
        pending_time = time;
        pending_rect = rect;
        have_pending = true;
        if (live && started) write_out();
    }

    bool finish(std::uint64_t end_time, std::string& reason) {
        if (!finished) {
            finished = true;
            // Readers want an image: without frames, one black picture.
            if (!started && !have_pending) have_pending = true;
            if (have_pending) store_pending(end_time > pending_time ? end_time - pending_time : 1);
            drain();
            stop_workers();
            if (writer) {
                GifFileType* gif = writer.release();
                int code = 0;
                if (EGifCloseFile(gif, &code) != GIF_OK) fail_errno();  // writes the trailer
            }
            write_out();
            if (!error.empty()) keep_whole_images();
            else if (!file.commit()) fail(file.error());
        }
        if (!error.empty()) {
            reason = error;
            return false;
        }
        return true;
    }

    std::string path;
    static constexpr std::size_t kFileBuffer = std::size_t{1} << 20;
    static constexpr std::size_t kPipeBuffer = 4096;
    struct ImageEnd {
        std::uint64_t offset = 0;  // in the file, after the image
        std::uint64_t frames = 0;  // up to there
    };
    int fd = -1;
    std::vector<std::uint8_t> out;  // bytes not yet written
    std::size_t out_limit = 0;      // written when more would wait
    std::uint64_t put_bytes = 0;    // handed over so far
    std::uint64_t in_file = 0;      // of them, written
    std::uint64_t frames_put = 0;
    std::vector<ImageEnd> image_ends;  // of images not yet known to be in the file
    ImageEnd last_whole;               // the last image end known to be in the file
    AtomicFile file;
    bool live;
    int width, height;
    std::size_t area;
    GifHandle writer;  // header, screen, loop extension, trailer
    bool started = false, finished = false;
    Palette global{};
    std::string error;

    // The last frames in a ring, kept while images refer to them.
    std::vector<std::vector<std::uint8_t>> frames;
    // What a decoder shows after the images handed over so far.
    std::size_t composite_frame = 0;
    Palette composite_palette{};
    bool have_composite = false;
    // The newest frame, waiting for its delay to be known.
    std::size_t pending_frame = 0;
    Palette pending_palette{};
    std::uint64_t pending_time = 0;
    Rect pending_rect;
    bool have_pending = false;

    // Images pass through the slots in order: queued by the caller,
    // compressed by a worker (or by the caller), written by the caller.
    std::unique_ptr<Compressor> caller_compressor;
    // The transparent index of each of the last images written.
    std::array<std::uint8_t, kMaxSlots> recent_transparent{};
    std::vector<std::unique_ptr<Compressor>> compressors;
    std::vector<Slot> slots;
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable work_queued;
    std::condition_variable image_done;
    std::uint64_t queued = 0, taken = 0, written = 0;
    bool stopping = false;
};

std::optional<GifAnimation> GifAnimation::create(const std::string& path, const GifSettings& settings,
                                                 std::string& error) {
    if (settings.width < 1 || settings.height < 1 || settings.width > 0xFFFF || settings.height > 0xFFFF) {
        error = "the picture size must be from 1x1 to 65535x65535";
        return std::nullopt;
    }
    try {
        auto impl = std::make_unique<Impl>(path, settings.dash, settings.width, settings.height, settings.live);
        if (!impl->file.stream()) {
            error = impl->file.error();
            return std::nullopt;
        }
        if (settings.next_name) impl->file.never_replace(settings.next_name);
        impl->start_workers(settings.threads >= 0 ? settings.threads : default_threads());
        return GifAnimation(std::move(impl));
    } catch (const std::bad_alloc&) {
        error = kOutOfMemory;
        return std::nullopt;
    }
}

GifAnimation::GifAnimation(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GifAnimation::GifAnimation(GifAnimation&&) noexcept = default;
GifAnimation& GifAnimation::operator=(GifAnimation&& other) noexcept {
    if (this != &other) {
        close_unfinished();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

GifAnimation::~GifAnimation() { close_unfinished(); }

void GifAnimation::close_unfinished() noexcept {
    if (!impl_) return;
    std::string ignored;
    impl_->finish(impl_->pending_time + 10, ignored);
}

void GifAnimation::add_frame(std::span<const std::uint8_t> pixels, const Palette& palette, std::uint64_t time) {
    if (impl_) impl_->add(pixels, palette, time);
}

bool GifAnimation::finish(std::uint64_t end_time, std::string& error) {
    return impl_ ? impl_->finish(end_time, error) : true;
}

const std::string& GifAnimation::error() const {
    static const std::string kNone;
    return impl_ ? impl_->error : kNone;
}

const std::string& GifAnimation::path() const {
    static const std::string kNone;
    return impl_ ? impl_->file.path() : kNone;
}

void GifAnimation::abandon() {
    if (!impl_) return;
    impl_->stop_workers();
    impl_->finished = true;
    impl_->file.discard();
}

}  // namespace media
