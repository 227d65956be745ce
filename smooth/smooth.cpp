// The smooth view's renderer: the camera's arithmetic, the framing, the
// maps' levels, the steps of a frame, and the threads over bands of
// columns. The walk itself (walk.cpp) draws the columns.
//
// The projection is the program's: a column looks along heading + 160 - c
// (c its column of the exact picture, fractional here), every column steps
// the same distance outward, and the view ray of exact row y changes
// altitude by 819 (pitch - 1 - y) / 4096 altitude units every 2 cells. So
// terrain of altitude h at distance d reaches up to exact row
// pitch - 1 - (h - z) * 8192 / (819 d): the rows are pixel centres of
// that picture scaled into the framing.
#include "smooth/smooth.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "smooth/walk.h"

namespace smooth {

namespace {

constexpr double kRowsPerRise = 8192.0 / 819.0;  // exact rows per altitude unit per cell of distance
constexpr double kReach = 400;                   // map cells: the program's last step lies at 398
constexpr int kLevels = 7;                       // 512 x 512 cells down to 8 x 8
constexpr int kGroup = 16;                       // columns: a multiple of every walk's lanes
constexpr double kTurn = 2 * std::numbers::pi;
constexpr int kBlock = 16;  // cells a side of the blocks whose tallest cell is kept
constexpr int kBlocks = kMapSide / kBlock;

// `to` - `from` the short way round a circle of `period`.
double short_way(double from, double to, double period) {
    double delta = std::fmod(to - from, period);
    if (delta > period / 2) delta -= period;
    if (delta < -period / 2) delta += period;
    return delta;
}

// v in [0, period).
double wrapped(double v, double period) {
    const double w = std::fmod(v, period);
    return w < 0 ? w + period : w;
}

}  // namespace

Camera camera_of(int pos_x, int pos_y, int pos_z, int ang_x, int ang_y) {
    return {double(pos_x), double(pos_y), double(pos_z), double(ang_x), double(ang_y)};
}

Camera interpolate(const Camera& from, const Camera& to, double t) {
    if (t <= 0) return from;
    if (t >= 1) return to;
    Camera camera;
    camera.x = from.x + t * short_way(from.x, to.x, kMapSide);
    camera.y = from.y + t * short_way(from.y, to.y, kMapSide);
    camera.z = from.z + t * (to.z - from.z);
    // The program's pitch is a 32-bit count that may wrap: the short way
    // round that too.
    camera.pitch = from.pitch + t * short_way(from.pitch, to.pitch, 4294967296.0);
    camera.heading = from.heading + t * short_way(from.heading, to.heading, kAngleUnits);
    return camera;
}

Framing framing(Size size, Size shape) {
    Framing f;
    if (shape.width <= 0 || shape.height <= 0) shape = {kExactWidth, kExactHeight};
    if (std::int64_t{size.width} * shape.height >= std::int64_t{size.height} * shape.width) {
        f.height = size.height;
        f.width = double(size.height) * shape.width / shape.height;
    } else {
        f.width = size.width;
        f.height = double(size.width) * shape.height / shape.width;
    }
    f.left = (size.width - f.width) / 2;
    f.top = (size.height - f.height) / 2;
    return f;
}

// Threads that each draw one band of a frame's columns when told, the
// caller drawing the first.
class Bands {
public:
    // What a band does: `draw(context, band)`.
    struct Work {
        void (*draw)(const void* context, int band) = nullptr;
        const void* context = nullptr;
    };

    explicit Bands(int helpers) {
        for (int i = 0; i < helpers; ++i) threads_.emplace_back([this, i] { serve(i + 1); });
    }
    ~Bands() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        start_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    Bands(const Bands&) = delete;
    Bands& operator=(const Bands&) = delete;

    // Runs `work` for bands 0..helpers, 0 on this thread; returns when all are done.
    void run(const Work& work) {
        {
            const std::lock_guard lock(mutex_);
            work_ = &work;
            pending_ = int(threads_.size());
            ++generation_;
        }
        start_.notify_all();
        work.draw(work.context, 0);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
        work_ = nullptr;
    }

private:
    void serve(int band) {
        std::uint64_t seen = 0;
        for (;;) {
            const Work* work = nullptr;
            {
                std::unique_lock lock(mutex_);
                start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
                if (stopping_) return;
                seen = generation_;
                work = work_;
            }
            work->draw(work->context, band);
            {
                const std::lock_guard lock(mutex_);
                --pending_;
            }
            done_.notify_one();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    const Work* work_ = nullptr;
    std::uint64_t generation_ = 0;
    int pending_ = 0;
    bool stopping_ = false;
};

struct Renderer::State {
    bool have_maps = false;
    // Per level: heights in pairs, colours (see detail::Level).
    std::array<std::vector<std::uint32_t>, kLevels> heights, colours;
    std::array<std::vector<std::uint32_t>, kLevels> plain_heights;  // x 256, one a cell
    std::array<detail::Level, kLevels> levels{};
    float highest = 0;  // the tallest cell, as the levels hold heights
    // The tallest cell of each block of kBlock x kBlock cells, likewise.
    std::vector<float> block_highest;
    std::vector<float> near_highest;  // per step: the tallest within its distance
    std::vector<float> near_tallest;  // see detail::kNear
    Palette palette{};

    // What depends on the output's size and shape alone.
    Size size{}, shape{};
    Framing frame{};
    std::vector<float> column_cos, column_sin;
    std::vector<detail::Step> steps;

    const detail::Walk* walk = nullptr;
    int threads = 1;
    std::unique_ptr<Bands> bands;
    std::vector<std::vector<std::uint32_t>> band_scratch;

    void prepare(Size new_size, Size new_shape);
};

namespace {

// The steps of every column: fine near the eye, growing with the
// distance (in proportion, so that each moves the terrain by about as many
// output rows wherever it is), never past 2 cells; the level of the maps
// for each, the coarsest whose cells are no larger than the ground a step
// or a pixel across spans.
void steps_for(const Framing& frame, std::vector<detail::Step>& steps) {
    const double row_height = frame.height / kExactHeight;
    const double column_width = frame.width / kExactWidth;
    const double growth = std::clamp(1 / (12 * row_height), 1.0 / 96, 1.0 / 16);
    const double finest = 1.0 / 16, longest = 2;
    const double across = kTurn / kAngleUnits / std::max(column_width, 1e-9);  // cells per pixel per cell away
    steps.clear();
    for (double d = finest; d <= kReach; d += std::clamp(d * growth, finest, longest)) {
        detail::Step step;
        step.distance = float(d);
        const double footprint = std::max(std::clamp(d * growth, finest, longest), d * across);
        step.level = std::clamp(int(std::floor(std::log2(std::max(footprint, 1.0)))), 0, kLevels - 1);
        // The levels hold altitude x 32; the rows are output rows.
        step.rise = float(kRowsPerRise * row_height / d / 32);
        steps.push_back(step);
    }
    for (std::size_t k = 0, end = 0; k < steps.size(); ++k) {
        while (end < steps.size() && steps[end].distance <= steps[k].distance + float(detail::kStretch)) ++end;
        steps[k].stretch = int(end - k);
    }
}

// One frame's columns, drawn by `bands` threads: each takes the next
// stretch of kChunk groups until none is left (the terrain's work varies
// across the view: fixed bands would wait for the busiest).
struct BandJob {
    static constexpr int kChunk = 2;
    const detail::Frame* frame;
    detail::BandWalk walk;
    int groups, bands;
    std::vector<std::vector<std::uint32_t>>* scratch;
    mutable std::atomic<int> next{0};

    static void draw(const void* context, int b) {
        const BandJob& job = *static_cast<const BandJob*>(context);
        if (b >= job.bands) return;
        const int width = job.frame->width;
        std::uint32_t* own = (*job.scratch)[std::size_t(b)].data();
        for (;;) {
            const int chunk = job.next.fetch_add(1, std::memory_order_relaxed);
            const int first = chunk * kChunk * kGroup;
            if (first >= width) return;
            job.walk(*job.frame, first, std::min(width, first + kChunk * kGroup), own);
        }
    }
};

}  // namespace

void Renderer::State::prepare(Size new_size, Size new_shape) {
    if (new_size == size && new_shape == shape) return;
    size = new_size;
    shape = new_shape;
    frame = framing(size, shape);
    const double column_width = frame.width / kExactWidth;
    const std::size_t padded = (std::size_t(size.width) + kGroup - 1) / kGroup * kGroup + kGroup;
    column_cos.assign(padded, 1.0f);
    column_sin.assign(padded, 0.0f);
    for (int x = 0; x < size.width; ++x) {
        // The column of the exact picture whose centre this pixel's centre is.
        const double exact = (x + 0.5 - frame.left) / column_width - 0.5;
        const double angle = (kExactWidth / 2 - exact) * kTurn / kAngleUnits;
        column_cos[std::size_t(x)] = float(std::cos(angle));
        column_sin[std::size_t(x)] = float(std::sin(angle));
    }
    steps_for(frame, steps);
}

Renderer::Renderer() : state_(std::make_unique<State>()) { state_->walk = &detail::walks().front(); }
Renderer::~Renderer() = default;
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;

namespace {

// The level below `side` x `side` cells: each cell the average of 2 x 2,
// heights whole, colours channel by channel.
void average_level(int side, const std::vector<std::uint32_t>& heights, const std::vector<std::uint32_t>& colours,
                   std::vector<std::uint32_t>& coarse_heights, std::vector<std::uint32_t>& coarse_colours) {
    const int half = side / 2;
    coarse_heights.resize(std::size_t(half) * half);
    coarse_colours.resize(std::size_t(half) * half);
    for (int y = 0; y < half; ++y)
        for (int x = 0; x < half; ++x) {
            const std::size_t a = std::size_t(2 * y) * side + 2 * x, b = a + 1, c = a + side, d = c + 1;
            const std::size_t cell = std::size_t(y) * half + x;
            coarse_heights[cell] = (heights[a] + heights[b] + heights[c] + heights[d] + 2) / 4;
            std::uint32_t mixed = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const auto channel = [&](std::size_t i) { return colours[i] >> shift & 0xffu; };
                mixed |= ((channel(a) + channel(b) + channel(c) + channel(d) + 2) / 4) << shift;
            }
            coarse_colours[cell] = mixed;
        }
}

// The tallest of each block of `block` x `block` cells.
std::vector<float> block_tallest(const std::vector<std::uint32_t>& heights, int block) {
    const int blocks = kMapSide / block;
    std::vector<float> tallest(std::size_t(blocks) * blocks, 0.0f);
    for (std::size_t i = 0; i < heights.size(); ++i) {
        float& most =
            tallest[i / kMapSide / std::size_t(block) * std::size_t(blocks) + i % kMapSide / std::size_t(block)];
        most = std::max(most, float(heights[i]));
    }
    return tallest;
}

}  // namespace

void Renderer::set_maps(const Maps& maps, const Palette& palette) {
    State& s = *state_;
    s.palette = palette;
    constexpr std::size_t cells = std::size_t{kMapSide} * kMapSide;
    s.have_maps = maps.heights.size() == cells && maps.colours.size() == cells;
    if (!s.have_maps) return;

    // Level 0 is the maps (heights x 256, which is altitude x 32); each
    // level after is the one before averaged.
    std::vector<std::uint32_t>& heights = s.plain_heights[0];
    std::vector<std::uint32_t>& colours = s.colours[0];
    heights.resize(cells);
    colours.resize(cells);
    for (std::size_t i = 0; i < cells; ++i) {
        heights[i] = std::uint32_t{maps.heights[i]} * 256;
        colours[i] = palette[maps.colours[i]];
    }
    for (int l = 1; l < kLevels; ++l)
        average_level(kMapSide >> (l - 1), s.plain_heights[std::size_t(l - 1)], s.colours[std::size_t(l - 1)],
                      s.plain_heights[std::size_t(l)], s.colours[std::size_t(l)]);

    s.highest = float(*std::max_element(heights.begin(), heights.end()));
    s.block_highest = block_tallest(heights, kBlock);
    // The tallest within kNear cells of each small block: the blocks
    // kNear / kNearBlock either way.
    using detail::kNearBlock, detail::kNearBlocks;
    const std::vector<float> tallest = block_tallest(heights, kNearBlock);
    constexpr int reach = int(detail::kNear) / kNearBlock;
    s.near_tallest.assign(tallest.size(), 0.0f);
    for (int by = 0; by < kNearBlocks; ++by)
        for (int bx = 0; bx < kNearBlocks; ++bx) {
            float most = 0;
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx)
                    most = std::max(most, tallest[std::size_t(((by + dy) & (kNearBlocks - 1)) * kNearBlocks +
                                                              ((bx + dx) & (kNearBlocks - 1)))]);
            s.near_tallest[std::size_t(by) * kNearBlocks + bx] = most;
        }

    // Each cell's height with its right neighbour's (the walk's bilinear
    // sample takes two loads).
    for (int l = 0; l < kLevels; ++l) {
        const int side = kMapSide >> l;
        const std::vector<std::uint32_t>& plain = s.plain_heights[std::size_t(l)];
        std::vector<std::uint32_t>& pairs = s.heights[std::size_t(l)];
        pairs.resize(plain.size());
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const std::size_t row = std::size_t(y) * side;
                pairs[row + x] = plain[row + x] | plain[row + (x + 1) % side] << 16;
            }
        s.levels[std::size_t(l)] = {pairs.data(), s.colours[std::size_t(l)].data(), side,
                                    std::countr_zero(unsigned(side)), 1.0f / float(1 << l)};
    }
}

void Renderer::set_threads(int threads) {
    State& s = *state_;
    threads = std::clamp(threads, 1, 64);
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    threads = 1;  // a module built without threads has only its own
#endif
    if (threads == s.threads) return;
    s.bands.reset();
    s.threads = threads;
    if (threads > 1) s.bands = std::make_unique<Bands>(threads - 1);
    s.band_scratch.clear();
}

std::vector<std::string> Renderer::walks() {
    std::vector<std::string> names;
    for (const detail::Walk& w : detail::walks()) names.emplace_back(w.name);
    return names;
}

bool Renderer::use_walk(std::string_view name) {
    for (const detail::Walk& w : detail::walks())
        if (name == w.name) {
            state_->walk = &w;
            return true;
        }
    return false;
}

std::string_view Renderer::walk() const { return state_->walk->name; }

void Renderer::draw(const Camera& camera, Size size, Size shape, std::uint32_t* out, int stride) {
    State& s = *state_;
    if (size.width <= 0 || size.height <= 0) return;
    if (!s.have_maps) {
        for (int row = 0; row < size.height; ++row)
            std::fill_n(out + std::ptrdiff_t(row) * stride, size.width, s.palette[0]);
        return;
    }
    s.prepare(size, shape);

    // This frame's rows: the horizon (the pixel rows' centres) and the
    // terrain's reach at each step, kept within what floats hold well (past
    // that, everything lies far off the output either way).
    const double row_height = s.frame.height / kExactHeight;
    const double horizon = std::clamp(s.frame.top + (camera.pitch - 0.5) * row_height - 0.5, -1e8, 1e8);
    const double eye = std::clamp(camera.z, -1e8, 1e8) * 32;
    int limit = size.height;
    for (auto step = s.steps.rbegin(); step != s.steps.rend(); ++step) {
        const double reach = horizon + eye * step->rise;
        step->reach = float(reach);
        // No terrain here or farther reaches above this row.
        const double top = std::clamp(reach - double(s.highest) * step->rise, 0.0, double(size.height));
        limit = std::min(limit, int(std::ceil(top)));
        step->limit = limit;
    }

    // The steps near the eye that no terrain there reaches onto the output
    // (the ground under a high eye lies below the bottom row) are left out:
    // the tallest cell within each step's distance bounds what it sees.
    const double eye_x = wrapped(camera.x, kMapSide), eye_y = wrapped(camera.y, kMapSide);
    s.near_highest.assign(s.steps.size(), 0.0f);
    for (int by = 0; by < kBlocks; ++by)
        for (int bx = 0; bx < kBlocks; ++bx) {
            // The nearest point of the block's nearest copy (the map repeats).
            const auto gap = [](double from, int block) {
                const double centre = (block + 0.5) * kBlock;
                const double apart = std::abs(short_way(from, centre, kMapSide));
                return std::max(0.0, apart - kBlock / 2.0);
            };
            const double near = std::hypot(gap(eye_x, bx), gap(eye_y, by));
            const auto step = std::lower_bound(s.steps.begin(), s.steps.end(), near,
                                               [](const detail::Step& st, double d) { return st.distance < d; });
            if (step == s.steps.end()) continue;
            float& tallest = s.near_highest[std::size_t(step - s.steps.begin())];
            tallest = std::max(tallest, s.block_highest[std::size_t(by) * kBlocks + bx]);
        }
    std::size_t start = 0;
    for (float tallest = 0; start < s.steps.size(); ++start) {
        tallest = std::max(tallest, s.near_highest[start]);
        const detail::Step& step = s.steps[start];
        if (double(step.reach) - double(tallest) * step.rise < size.height) break;
    }

    const double heading = wrapped(camera.heading, kAngleUnits) * kTurn / kAngleUnits;
    detail::Frame frame;
    frame.levels = s.levels;
    frame.steps = std::span<const detail::Step>(s.steps).subspan(start);
    frame.column_cos = s.column_cos.data();
    frame.column_sin = s.column_sin.data();
    frame.cos_heading = float(std::cos(heading));
    frame.sin_heading = float(std::sin(heading));
    frame.x = float(eye_x);
    frame.y = float(eye_y);
    if (frame.x >= float(kMapSide)) frame.x = 0;
    if (frame.y >= float(kMapSide)) frame.y = 0;
    frame.pixel_angle = float(kTurn / kAngleUnits / (s.frame.width / kExactWidth));
    frame.near_tallest = s.near_tallest.data();
    frame.sky = s.palette[0];
    frame.out = out;
    frame.stride = stride;
    frame.width = size.width;
    frame.height = size.height;

    // Stretches of whole groups of columns, taken by the threads in turn.
    const int groups = (size.width + kGroup - 1) / kGroup;
    const int bands = std::min(s.threads, groups);
    if (s.band_scratch.size() < std::size_t(bands)) s.band_scratch.resize(std::size_t(bands));
    for (int b = 0; b < bands; ++b)
        if (s.band_scratch[std::size_t(b)].size() < std::size_t(kGroup) * std::size_t(size.height))
            s.band_scratch[std::size_t(b)].resize(std::size_t(kGroup) * std::size_t(size.height));
    const BandJob job{&frame, s.walk->draw, groups, bands, &s.band_scratch};
    if (bands <= 1 || !s.bands) {
        BandJob::draw(&job, 0);
        return;
    }
    s.bands->run({BandJob::draw, &job});
}

}  // namespace smooth
