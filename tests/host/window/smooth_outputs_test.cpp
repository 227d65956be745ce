// F12 and F10 with the smooth view shown: a true-colour picture at the
// drawable's size, and a recording of it at that size (a clip's sides
// even), saying what it records; the exact view's as before without one.
#include <gtest/gtest.h>

#include "host/display/display.h"
#include "host/display/notices.h"
#include "host/window/window_outputs.h"
#include "media/video/video.h"
#include "tests/media/gif_decode.h"
#include "tests/support/files.h"
#include "tests/support/png.h"

namespace {

using testing_support::TempDir;

struct SmoothOutputs : ::testing::Test {
    TempDir dir;
    host::FreeNames names{{}, dir.path()};
    host::Display display;  // never opened: the notices only go to standard error
    host::Notices notices{display};
    host::SmoothView view;
    machine::Pc& pc = machine::the_pc();

    host::WindowOutputs outputs(host::RecordFormat format) {
        return host::WindowOutputs(names, names, {format, 3, 1, 60}, notices);
    }
};

TEST_F(SmoothOutputs, F12SavesTheSmoothViewAtTheDrawablesSize) {
    pc.reset();
    view.on_frame(pc);
    auto out = outputs(host::RecordFormat::gif);
    const host::ShownSmoothView shown{view, {854, 480}, host::Aspect::crt, 0.5};
    testing::internal::CaptureStderr();
    out.save_screenshot(host::VgaMirror(), &shown);
    out.save_screenshot(host::VgaMirror());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing_support::png_size(dir / "flyover-0001.png"), std::make_pair(854, 480));
    EXPECT_FALSE(testing_support::read_indexed_png(dir / "flyover-0001.png"));
    EXPECT_TRUE(testing_support::read_indexed_png(dir / "flyover-0002.png"));  // the exact view's, as before
    EXPECT_NE(said.find("saved " + (dir / "flyover-0001.png").string()), std::string::npos) << said;
}

TEST_F(SmoothOutputs, F10RecordsTheSmoothViewAtTheDrawablesSizeAndSaysSo) {
    struct Case {
        host::RecordFormat format;
        host::Size drawable, recorded;
        int rate;
    };
    const Case cases[] = {
        {host::RecordFormat::gif, {641, 361}, {641, 361}, 50},  // a GIF: any size, at most 50 a second
        {host::RecordFormat::mkv, {641, 361}, {640, 360}, 60},  // a clip: even sides
    };
    for (const Case& c : cases) {
        if (c.format != host::RecordFormat::gif && !media::video_built_in()) continue;
        SCOPED_TRACE(host::record_extension(c.format));
        pc.reset();
        auto out = outputs(c.format);
        const host::ShownSmoothView shown{view, c.drawable, host::Aspect::crt, 1.0};
        testing::internal::CaptureStderr();
        out.toggle_recording(&shown);
        ASSERT_TRUE(out.recording_path());
        const std::string path = *out.recording_path();
        for (int frame = 0; frame < 3; ++frame) out.on_presented(pc);
        EXPECT_TRUE(out.finish_recording());
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string size = std::to_string(c.recorded.width) + "x" + std::to_string(c.recorded.height);
        EXPECT_NE(said.find("recording " + path + ", the smooth view at " + size + ", " + std::to_string(c.rate) +
                            " a second (F10 stops)"),
                  std::string::npos)
            << said;
        ASSERT_TRUE(std::filesystem::exists(path)) << said;
        if (c.format == host::RecordFormat::gif) {
            const auto gif = testing_support::decode_gif(path);
            EXPECT_EQ(gif.width, c.recorded.width);
            EXPECT_EQ(gif.height, c.recorded.height);
        }
    }
}

}  // namespace
