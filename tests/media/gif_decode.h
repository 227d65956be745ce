// Test helper: an animated GIF read back with giflib and played the way a
// viewer plays it (disposal and transparency honoured), so that each image
// can be compared with the frame it should show.
#ifndef FLYOVER_TESTS_MEDIA_GIF_DECODE_H
#define FLYOVER_TESTS_MEDIA_GIF_DECODE_H

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/png.h"

namespace testing_support {

// One image as stored in the file, together with the canvas as it stands once the image is drawn.
// The rectangle describes the stored part, whereas the two vectors cover the whole screen.
struct DecodedImage {
    int left = 0, top = 0, width = 0, height = 0;
    bool local_palette = false;
    media::Palette palette{};  // the table this image is drawn with
    // In hundredths of a second, the unit GIF uses.
    int delay = 0;
    int disposal = 0;
    // -1 means no index is transparent.
    int transparent = -1;
    std::vector<std::uint8_t> indices;  // the whole picture after this image
    std::vector<media::Rgb> colors;     // and the colours it shows
};

struct DecodedGif {
    std::string error;  // empty when giflib read the file whole
    int width = 0, height = 0;
    bool has_global = false;
    media::Palette global{};
    bool loops_forever = false;
    std::vector<DecodedImage> images;
    std::uint64_t total_delay = 0;
};

// A missing table gives an all-zero palette, and entries beyond a short table stay zero as well.
inline media::Palette to_palette(const ColorMapObject* map) {
    media::Palette palette{};
    for (int i = 0; map && i < map->ColorCount && i < 256; ++i)
        palette[std::size_t(i)] = {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
    return palette;
}

// Looks for the NETSCAPE2.0 block directly followed by its data: a 1, then a 16-bit repeat count
// in which zero means forever. Fewer than two blocks give false.
inline bool is_loop_forever(const SavedImage& image) {
    for (int i = 0; i + 1 < image.ExtensionBlockCount; ++i) {
        const ExtensionBlock& app = image.ExtensionBlocks[i];
        const ExtensionBlock& data = image.ExtensionBlocks[i + 1];
        if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
            std::memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0 && data.Function == CONTINUE_EXT_FUNC_CODE &&
            data.ByteCount == 3 && data.Bytes[0] == 1 && data.Bytes[1] == 0 && data.Bytes[2] == 0)
            return true;
    }
    return false;
}

// Reads the whole file first, then replays the images in order on one canvas, kept both as indices
// and as colours. On failure only the error is filled in.
inline DecodedGif decode_gif(const std::string& path) {
    DecodedGif out;
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    if (!gif) {
        out.error = std::string("cannot open: ") + GifErrorString(code);
        return out;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        out.error = std::string("cannot read: ") + GifErrorString(gif->Error);
        DGifCloseFile(gif, &code);
        return out;
    }
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    out.has_global = gif->SColorMap != nullptr;
    out.global = to_palette(gif->SColorMap);
    // giflib attaches extension blocks to the image that follows them, so a loop block at the head
    // of the file is found with the first image.
    if (gif->ImageCount > 0) out.loops_forever = is_loop_forever(gif->SavedImages[0]);

    const std::size_t area = std::size_t(out.width) * std::size_t(out.height);
    const auto background = std::uint8_t(gif->SBackGroundColor);
    std::vector<std::uint8_t> indices(area, background);
    std::vector<media::Rgb> colors(area, out.global[background]);
    std::vector<std::uint8_t> saved_indices;
    std::vector<media::Rgb> saved_colors;

    for (int n = 0; n < gif->ImageCount; ++n) {
        // Points into the vector, so it is valid only until the push_back at the end of this
        // round, which may move the elements.
        const DecodedImage* previous = out.images.empty() ? nullptr : &out.images.back();
        const SavedImage& saved = gif->SavedImages[n];
        DecodedImage image;
        image.left = saved.ImageDesc.Left;
        image.top = saved.ImageDesc.Top;
        image.width = saved.ImageDesc.Width;
        image.height = saved.ImageDesc.Height;
        image.local_palette = saved.ImageDesc.ColorMap != nullptr;
        image.palette = image.local_palette ? to_palette(saved.ImageDesc.ColorMap) : out.global;
        // These defaults stand when an image has no control block, since giflib then leaves the
        // structure untouched.
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(gif, n, &control);
        image.delay = control.DelayTime;
        image.disposal = control.DisposalMode;
        image.transparent = control.TransparentColor;
        out.total_delay += std::uint64_t(control.DelayTime);

        // The previous image's disposal happens before this one is drawn.
        if (previous && previous->disposal == DISPOSE_BACKGROUND) {
            for (int y = previous->top; y < previous->top + previous->height; ++y)
                for (int x = previous->left; x < previous->left + previous->width; ++x) {
                    indices[std::size_t(y) * out.width + x] = background;
                    colors[std::size_t(y) * out.width + x] = out.global[background];
                }
        } else if (previous && previous->disposal == DISPOSE_PREVIOUS) {
            indices = saved_indices;
            colors = saved_colors;
        }
        if (image.disposal == DISPOSE_PREVIOUS) {
            // Saved after the previous image's disposal and before this one is drawn, so that the
            // next round can bring back exactly this state.
            saved_indices = indices;
            saved_colors = colors;
        }
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const std::uint8_t index = saved.RasterBits[std::size_t(y) * image.width + x];
                const int cx = image.left + x, cy = image.top + y;
                // A transparent pixel leaves the canvas as it was. With transparent at -1 no index
                // from 0 to 255 matches, so every pixel inside the screen is drawn.
                if (index == image.transparent || cx >= out.width || cy >= out.height) continue;
                indices[std::size_t(cy) * out.width + cx] = index;
                // The colour is looked up now because the pixel may stay visible under later
                // images that use other palettes.
                colors[std::size_t(cy) * out.width + cx] = image.palette[index];
            }
        // Copied, not moved: the next image is drawn over the same canvas.
        image.indices = indices;
        image.colors = colors;
        out.images.push_back(std::move(image));
    }
    DGifCloseFile(gif, &code);
    return out;
}

}  // namespace testing_support

#endif
