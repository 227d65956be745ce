#include "media/gif.h"

#include <gif_lib.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "media/gif_lzw.h"

namespace media {
namespace {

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

// A 256-entry giflib colour map over storage of its own.
class ColorMap {
public:
    explicit ColorMap(const Palette& palette = {}) { set(palette); }
    ColorMap(const ColorMap&) = delete;
    ColorMap& operator=(const ColorMap&) = delete;
    void set(const Palette& palette) {
        for (std::size_t i = 0; i < palette.size(); ++i)
            colors_[i] = {palette[i].red, palette[i].green, palette[i].blue};
    }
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

// One image on its way to the file: what to store, then its bytes.
struct Slot {
    enum class State { free, queued, done };
    State state = State::free;
    Rect rect;
    bool may_be_transparent = false;  // `base` holds what the image is drawn over
    // The transparent index tried first, and the one used.
    std::uint8_t transparent_guess = 0, transparent = 0;
    bool local_palette = false;
    Palette palette{};
    int delay = 0;
    std::vector<std::uint8_t> fresh;  // the rectangle's pixels, row after row
    std::vector<std::uint8_t> base;
    std::vector<std::uint8_t> bytes;  // control extension, descriptor, table, data
    std::string failure;
};

// giflib writes each image's compressed data through the output function
// of its handle; a handle per thread, aimed at the slot in hand, turns an
// image into bytes that can be written to the file later, in order.
class Compressor {
public:
    Compressor() = default;
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    // Closing writes a trailer; it must not reach a slot.
    ~Compressor() {
        if (gif_) gif_->UserData = &discard_;
    }

    static int append(GifFileType* gif, const GifByteType* data, int length) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
        out->insert(out->end(), data, data + length);
        return length;
    }

    bool open(int width, int height, std::string& error) {
        int code = 0;
        gif_.reset(EGifOpen(&discard_, append, &code));
        if (!gif_) {
            error = gif_reason(code);
            return false;
        }
        // Sets the code size for images without a table of their own.
        ColorMap screen;
        if (EGifPutScreenDesc(gif_.get(), width, height, 8, 0, screen.get()) != GIF_OK) {
            error = gif_reason(gif_->Error);
            return false;
        }
        discard_.clear();
        return true;
    }

    void compress(Slot& slot) {
        const std::size_t count =
            static_cast<std::size_t>(slot.rect.width) * static_cast<std::size_t>(slot.rect.height);
        GraphicsControlBlock control{DISPOSE_DO_NOT, false, slot.delay, NO_TRANSPARENT_COLOR};
        if (slot.may_be_transparent) control.TransparentColor = make_transparent(slot, count);
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);

        slot.bytes.clear();
        gif_->UserData = &slot.bytes;
        if (slot.local_palette) local_.set(slot.palette);
        // giflib keeps a copy of the last local table and drops it without
        // freeing when the next image has none.
        if (!slot.local_palette && gif_->Image.ColorMap) {
            GifFreeMapObject(gif_->Image.ColorMap);
            gif_->Image.ColorMap = nullptr;
        }
        const bool ok = EGifPutExtension(gif_.get(), GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) == GIF_OK &&
                        EGifPutImageDesc(gif_.get(), slot.rect.left, slot.rect.top, slot.rect.width, slot.rect.height,
                                         false, slot.local_palette ? local_.get() : nullptr) == GIF_OK &&
                        put_data(slot, count);
        if (!ok) slot.failure = "cannot compress a frame: " + gif_reason(gif_->Error);
    }

private:
    // The image data, compressed here (giflib's own LZW was most of a
    // recording's cost) and handed to giflib as finished sub-blocks.
    bool put_data(Slot& slot, std::size_t count) {
        lzw_.compress({slot.fresh.data(), count}, data_);
        for (std::size_t at = 0; at < data_.size(); at += std::size_t{data_[at]} + 1)
            if (EGifPutCodeNext(gif_.get(), data_.data() + at) != GIF_OK) return false;
        return EGifPutCodeNext(gif_.get(), nullptr) == GIF_OK;
    }

    // A pixel equal to the one it is drawn over may be left out (drawn in
    // the transparent index) when some index is not drawn otherwise. The
    // guess (the index used a few images before) is usually still free,
    // which one pass finds out while it substitutes; only when it is drawn
    // are the drawn indices counted, for the lowest free one.
    static int make_transparent(Slot& slot, std::size_t count) {
        std::uint8_t* fresh = slot.fresh.data();
        const std::uint8_t* base = slot.base.data();
        slot.transparent = slot.transparent_guess;
        if (substitute(fresh, base, count, slot.transparent)) return slot.transparent;
        std::array<std::uint8_t, 512> drawn{};  // an unchanged pixel marks the upper half
        for (std::size_t i = 0; i < count; ++i) drawn[fresh[i] | std::size_t{fresh[i] == base[i]} << 8] = 1;
        const auto unused = std::find(drawn.begin(), drawn.begin() + 256, 0);
        if (unused == drawn.begin() + 256) return NO_TRANSPARENT_COLOR;
        slot.transparent = static_cast<std::uint8_t>(unused - drawn.begin());
        substitute(fresh, base, count, slot.transparent);
        return slot.transparent;
    }

    // Puts `transparent` where `fresh` equals `base`; false (and `fresh`
    // as it was) when a changed pixel is drawn in `transparent` itself.
    static bool substitute(std::uint8_t* fresh, const std::uint8_t* base, std::size_t count,
                           std::uint8_t transparent) {
        std::uint8_t clash = 0;  // bitwise, so that the loop runs in vector registers
        for (std::size_t i = 0; i < count; ++i)
            clash |= static_cast<std::uint8_t>((fresh[i] == transparent) & (base[i] != transparent));
        if (clash) return false;
        for (std::size_t i = 0; i < count; ++i) fresh[i] = fresh[i] == base[i] ? transparent : fresh[i];
        return true;
    }

    std::vector<std::uint8_t> discard_;
    GifHandle gif_;
    ColorMap local_;
    GifLzw lzw_;
    std::vector<std::uint8_t> data_;
};

// Images on their way at once: one for each worker and two more (more
// workers than that many would not be faster).
constexpr std::size_t kMaxSlots = 16;

// One fewer than the cores this process may run on (its affinity mask,
// which taskset, cgroups and containers narrow): the caller compresses
// too, so a single core gets no worker, whose hand-overs would only cost.
int default_threads() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
    if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 0, 8);
}

}  // namespace

struct GifAnimation::Impl {
    Impl(std::string path_in, Dash dash, int width_in, int height_in)
        : path(std::move(path_in)),
          file(path, dash),
          width(width_in),
          height(height_in),
          area(static_cast<std::size_t>(width_in) * static_cast<std::size_t>(height_in)),
          composite(area),
          pending(area) {}
    ~Impl() {
        stop_workers();
        writer.reset();
    }

    static int write_to_file(GifFileType* gif, const GifByteType* data, int length) {
        auto* impl = static_cast<Impl*>(gif->UserData);
        if (!impl->file.stream()) return 0;
        return static_cast<int>(std::fwrite(data, 1, static_cast<std::size_t>(length), impl->file.stream()));
    }

    bool start_workers(int count, std::string& failure) {
        if (!caller_compressor.open(width, height, failure)) return false;
        count = std::min(count, static_cast<int>(kMaxSlots) - 2);
        for (int i = 0; i < count; ++i) {
            compressors.push_back(std::make_unique<Compressor>());
            if (!compressors.back()->open(width, height, failure)) return false;
        }
        slots.resize(compressors.size() + 2);
        for (auto& slot : slots) {
            slot.fresh.resize(area);
            slot.base.resize(area);
            slot.bytes.reserve(area * 3 / 2 + area / 64 + 2048);  // LZW's worst case and more
        }
        for (auto& compressor : compressors) {
            Compressor* own = compressor.get();
            workers.emplace_back([this, own] { work(*own); });
        }
        return true;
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
            compressor.compress(slot);
            lock.lock();
            slot.state = Slot::State::done;
            image_done.notify_one();  // only the caller waits for this
        }
    }

    void fail(const std::string& reason) {
        if (error.empty()) error = reason;
    }
    void fail_errno() { fail(std::strerror(errno)); }

    // Writes the compressed images that are ready, in order.
    void write_ready(std::unique_lock<std::mutex>& lock) {
        while (written < queued && slots[written % slots.size()].state == Slot::State::done) {
            Slot& slot = slots[written % slots.size()];
            lock.unlock();
            if (!slot.failure.empty()) fail(slot.failure);
            if (error.empty() &&
                std::fwrite(slot.bytes.data(), 1, slot.bytes.size(), file.stream()) != slot.bytes.size())
                fail_errno();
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
        caller_compressor.compress(slot);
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
        if (!writer) return fail(gif_reason(code));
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
    }

    void queue_image(const Rect& rect, bool may_be_transparent, std::uint64_t delay) {
        Slot& slot = free_slot();
        slot.rect = rect;
        slot.may_be_transparent = may_be_transparent;
        slot.local_palette = pending_palette != global;
        slot.palette = pending_palette;
        slot.delay = static_cast<int>(delay);
        slot.failure.clear();
        // The index used by the image this many before, written by now
        // whatever the threads: the same guesses, and the same file, for
        // any number of them.
        slot.transparent = slot.transparent_guess = recent_transparent[queued % recent_transparent.size()];
        const auto row = static_cast<std::size_t>(rect.width);
        for (int y = 0; y < rect.height; ++y) {
            const std::size_t from = static_cast<std::size_t>(rect.top + y) * static_cast<std::size_t>(width) +
                                     static_cast<std::size_t>(rect.left);
            std::memcpy(slot.fresh.data() + y * row, pending.data() + from, row);
            if (may_be_transparent) std::memcpy(slot.base.data() + y * row, composite.data() + from, row);
        }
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
            queue_image(redraw ? full : pending_rect, !redraw, part);
            for (rest -= part; rest > 0; rest -= part) {
                part = std::min(rest, kMaxGifDelay);
                queue_image({0, 0, 1, 1}, false, part);
            }
        }
        std::swap(composite, pending);
        composite_palette = pending_palette;
        have_composite = true;
        have_pending = false;
    }

    void add(std::span<const std::uint8_t> pixels, const Palette& palette, std::uint64_t time) {
        if (finished || pixels.size() != area) return;
        Rect rect{0, 0, width, height};
        if (have_pending) {
            if (palette == pending_palette) rect = changed_rect(pixels.data(), pending.data(), width, height);
            if (rect.empty()) return;  // the pending frame just shows longer
            if (time > pending_time) {
                store_pending(time - pending_time);
            } else {  // the pending frame was never shown: this one takes its place
                rect = unite(rect, pending_rect);
                time = pending_time;
            }
        }
        std::memcpy(pending.data(), pixels.data(), area);
        pending_palette = palette;
        pending_time = time;
        pending_rect = rect;
        have_pending = true;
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
            // Only a whole file replaces the one that was there.
            if (!error.empty()) file.discard();
            else if (!file.commit()) fail(file.error());
        }
        if (!error.empty()) {
            reason = error;
            return false;
        }
        return true;
    }

    std::string path;
    AtomicFile file;
    int width, height;
    std::size_t area;
    GifHandle writer;  // header, screen, loop extension, trailer
    bool started = false, finished = false;
    Palette global{};
    std::string error;

    // What a decoder shows after the images handed over so far.
    std::vector<std::uint8_t> composite;
    Palette composite_palette{};
    bool have_composite = false;
    // The newest frame, waiting for its delay to be known.
    std::vector<std::uint8_t> pending;
    Palette pending_palette{};
    std::uint64_t pending_time = 0;
    Rect pending_rect;
    bool have_pending = false;

    // Images pass through the slots in order: queued by the caller,
    // compressed by a worker (or by the caller), written by the caller.
    Compressor caller_compressor;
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
    auto impl = std::make_unique<Impl>(path, settings.dash, settings.width, settings.height);
    if (!impl->file.stream()) {
        error = impl->file.error();
        return std::nullopt;
    }
    if (!impl->start_workers(settings.threads >= 0 ? settings.threads : default_threads(), error)) return std::nullopt;
    return GifAnimation(std::move(impl));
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

void GifAnimation::abandon() {
    if (!impl_) return;
    impl_->stop_workers();
    impl_->finished = true;
    impl_->file.discard();
}

}  // namespace media
