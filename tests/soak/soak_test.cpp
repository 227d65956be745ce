// A long headless flight under a seeded storm of key bytes: every byte
// value, bursts, keys held for thousands of frames, the pitch driven far
// past +-13,000. Every frame keeps the view inside its ranges and the peak
// resident size stays flat. FLYOVER_SOAK_FRAMES sets the length (the full
// soak, `make soak`, is 1,000,000 frames, also in bench/; `make test` flies
// 100,000, and 50,000 under the sanitizers).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tests/soak/storm.h"

namespace {

constexpr std::uint64_t kDefaultFrames = 100'000;

std::uint64_t Soak_Frames() {
    const char* text = std::getenv("FLYOVER_SOAK_FRAMES");
    if (!text || !*text) return kDefaultFrames;
    return std::max<std::uint64_t>(std::strtoull(text, nullptr, 10), soak::kMemoryBaselineFrame + 1);
}

TEST(Soak, AStormOfKeysKeepsTheViewInRangeAndMemoryFlat) {
    const std::uint64_t frames = Soak_Frames();
    testing_support::TempDir dir;
    testing_support::ScopedCwd cwd(dir.path());
    soak::SoakObserver observer(machine::the_pc(), frames);
    const auto start = std::chrono::steady_clock::now();
    const int status = soak::Fly(dir, observer);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf(
        "soak: %llu frames in %.1f s (%.0f frames/s); peak RSS %ld KiB after %llu frames, %ld KiB at the end; "
        "pitch %d..%d\n",
        static_cast<unsigned long long>(frames), seconds, double(frames) / seconds, observer.peak_at_baseline_kib,
        static_cast<unsigned long long>(soak::kMemoryBaselineFrame), observer.peak_at_end_kib, observer.min_pitch,
        observer.max_pitch);

    EXPECT_EQ(status, 0);
    EXPECT_EQ(observer.frames_begun(), frames + 1) << "the run ended early or late";
    EXPECT_EQ(observer.bad_frames, 0u) << observer.first_bad;
    EXPECT_EQ(observer.lost_bytes, 0u) << "the keyboard queue overflowed";
    EXPECT_GT(observer.max_pitch, 13'000);
    EXPECT_LT(observer.min_pitch, -13'000);
    int unseen = 0;
    for (int byte = 0; byte < 256; ++byte) unseen += (byte != soak::kEscape && !observer.storm().seen()[byte]);
    EXPECT_EQ(unseen, 0) << "some byte values never reached the keyboard";
    ASSERT_GT(observer.peak_at_baseline_kib, 0);
    EXPECT_LE(observer.peak_at_end_kib - observer.peak_at_baseline_kib, soak::kFlatMemoryKiB)
        << "peak RSS grew from " << observer.peak_at_baseline_kib << " KiB to " << observer.peak_at_end_kib << " KiB";
}

}  // namespace
