// Image input as the map converter reads it (media/image_input): a size
// check on the header alone, then libpng, libjpeg-turbo or stb_image. Must never crash, leak
// or read outside; every image it returns has the size its header gave and
// a failure is one line naming the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <variant>

#include "media/image_input.h"

namespace {

// Keeps the reads of every sample from being optimised away.
volatile unsigned touched_sum;

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "image fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A header of a few bytes can claim 2^26 pixels, which then decode (to
    // black) for seconds: such sizes are left to the unit tests, so that the
    // fuzzer spends its time on the decoders.
    constexpr long long kFuzzedPixels = 1LL << 22;
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string name = "input";
    media::Image image;
    const std::string error = media::decode_image(name, bytes, image, kFuzzedPixels);
    if (!error.empty()) {
        Require(error.rfind(name + ": ", 0) == 0 && error.find('\n') == std::string::npos,
                "a failure that is not one line naming the input");
        return 0;
    }
    Require(image.width >= 1 && image.height >= 1 && image.width <= media::kMaxImageSide &&
                image.height <= media::kMaxImageSide &&
                static_cast<long long>(image.width) * image.height <= kFuzzedPixels,
            "an image outside the limits");
    Require(image.channels >= 1 && image.channels <= 4, "a channel count outside 1 to 4");
    const std::size_t count = std::size_t(image.width) * std::size_t(image.height);
    std::visit(
        [&](const auto& samples) {
            Require(samples.size() == count * std::size_t(image.channels),
                    "a sample count that differs from the header");
        },
        image.samples);
    // Both of the converter's views; every sample is read, so the sanitizer
    // sees the array's bounds.
    unsigned sum = 0;
    for (const auto v : media::luminance(image)) sum += v;
    for (const auto v : media::opaque_rgba(image)) sum += v;
    touched_sum = sum;
    return 0;
}
