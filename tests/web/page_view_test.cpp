// The page's two views against the stand-in page: the smooth view's size
// and clock, and a flight with it on that flies as one without.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/files.h"
#include "tests/web/stand_in_page.h"
#include "web/front/front_end.h"
#include "web/front/page_view.h"

namespace {

using testing_support::read_file;
using testing_support::stand_in_page;
using testing_support::StandInPage;
using web::page::Event;

constexpr int kF2Usage = 59;  // USB usage (SDL scancode) of F2
constexpr double kFrameMs = 1000.0 * 65536 / 1193182;

class PageViews : public ::testing::Test {
protected:
    void SetUp() override {
        web::page_view().set_view(host::View::exact);
        stand_in_page() = StandInPage{};
    }
    void TearDown() override { web::page_view().set_view(host::View::exact); }

    testing_support::TempDir dir_;  // no map files: the built-in terrain
    testing_support::ScopedCwd cwd_{dir_.path()};
};

TEST(PageViewSize, TheCanvasDevicePixelsUpToA4kScreensWorth) {
    struct Case {
        double css_width, css_height, ratio;
        int width, height;
    };
    const Case cases[] = {
        {800, 600, 1, 800, 600},     {400, 300, 2, 800, 600},  // HiDPI: twice the CSS size
        {390, 292.5, 3, 1170, 878},                            // a phone upright, rounded to whole pixels
        {1920, 1080, 1, 1920, 1080},                           //
        {3840, 2160, 1, 3840, 2160},                           // the most, exactly
        {0.2, 0.2, 1, 1, 1},                                   // never less than a pixel
        {0, 600, 1, 0, 0},                                     // a canvas not laid out: nothing to draw
        {800, 600, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const host::Size size = web::view_size(c.css_width, c.css_height, c.ratio);
        EXPECT_EQ(size, (host::Size{c.width, c.height})) << c.css_width << " x " << c.css_height << " at " << c.ratio;
    }
    // Past the most, the same shape in no more pixels.
    for (const auto& [width, height, ratio] : {std::tuple{2560.0, 1440.0, 2.0}, {1200.0, 2600.0, 3.0}}) {
        const host::Size size = web::view_size(width, height, ratio);
        EXPECT_LE(std::int64_t{size.width} * size.height, web::kMostViewPixels);
        EXPECT_GT(std::int64_t{size.width} * size.height, web::kMostViewPixels * 99 / 100);
        EXPECT_NEAR(double(size.width) / size.height, width / height, 0.002);
    }
}

// A screen the page cannot draw in time gets fewer pixels until it can,
// and all of them again once the pictures are quick.
TEST(PageViewBudget, PicturesThatTakeTooLongGetFewerPixelsUntilTheyFitTheBudget) {
    web::ViewBudget budget;
    const auto fly = [&budget](double ms_per_1080p, int pictures) {
        host::Size size{};
        for (int i = 0; i < pictures; ++i) {
            size = web::view_size(1920, 1080, 1, budget.most_pixels());
            const double pixels = double(size.width) * size.height;
            budget.took(std::int64_t(pixels), ms_per_1080p * pixels / (1920.0 * 1080));
        }
        return size;
    };
    EXPECT_EQ(fly(6, 200), (host::Size{1920, 1080})) << "within the budget: every pixel";
    const host::Size slow = fly(25, 300);
    const double slow_ms = 25 * double(slow.width) * slow.height / (1920.0 * 1080);
    EXPECT_LE(slow_ms, web::kViewBudgetMs);
    EXPECT_GE(slow_ms, 0.5 * web::kViewBudgetMs) << "no smaller than the budget needs";
    EXPECT_NEAR(double(slow.width) / slow.height, 16.0 / 9, 0.01) << "the canvas's shape";
    EXPECT_EQ(fly(6, 300), (host::Size{1920, 1080})) << "quick again: every pixel again";
    // A slow picture now and then (a pause of the browser's) changes nothing.
    for (int i = 0; i < 10; ++i) {
        budget.took(1920 * 1080, 60);
        EXPECT_EQ(fly(6, 30), (host::Size{1920, 1080}));
    }
    // Nor do the first pictures, however slow.
    web::ViewBudget fresh;
    for (int i = 0; i < 20; ++i) fresh.took(1920 * 1080, 100);
    EXPECT_EQ(fresh.most_pixels(), web::kMostViewPixels);
}

TEST(PageViewClock, AFramePeriodFromTheLastFrameToTheNext) {
    EXPECT_EQ(web::between_frames(0), 0.0);
    EXPECT_NEAR(web::between_frames(kFrameMs / 4), 0.25, 1e-9);
    EXPECT_EQ(web::between_frames(kFrameMs), 1.0);
    EXPECT_EQ(web::between_frames(10 * kFrameMs), 1.0) << "held: the last frame";
    EXPECT_EQ(web::between_frames(-5), 0.0) << "a clock that stepped back";
}

// With the smooth view on and drawn at every turn the page gets, the golden
// flight flies as without it; the exact picture waits until it is shown.
TEST_F(PageViews, TheGoldenFlightIsTheSameWithTheSmoothViewDrawn) {
    web::page_view().set_view(host::View::smooth);
    stand_in_page() = StandInPage{};
    // The page's turns every few frames, however fast this machine flies.
    stand_in_page().ms_per_clock_read = 5;
    stand_in_page().on_wait = [](StandInPage&, int) {
        web::page_view().animation_frame(80, 50, 2, web::page::now_ms());
    };
    web::Options options;
    options.virtual_clock = true;
    options.session.keys_path = FLYOVER_GOLDEN_DIR "/flight.keys";
    options.session.trace_path = (dir_ / "flight.trace").string();
    EXPECT_EQ(web::run_page(options, {}).status, 0);

    const std::string expected = read_file(FLYOVER_GOLDEN_DIR "/flight.trace");
    const std::string parts = testing_support::where_lines_part(read_file(dir_ / "flight.trace"), expected);
    if (!parts.empty()) ADD_FAILURE() << "the trace with the smooth view parts from flight.trace at " << parts;

    const StandInPage& page = stand_in_page();
    // A new picture at every turn the flight gave the page (the first came
    // before a frame, the last after the flight).
    EXPECT_GE(page.view_pictures.size(), 3u);
    EXPECT_GE(page.view_pictures.size() + 2, std::size_t(page.waits));
    for (const auto& size : page.view_pictures) EXPECT_EQ(size, std::pair(160, 100));
    EXPECT_EQ(page.pictures, 0) << "the exact picture shown in the smooth view";

    // Back to the exact view: the last picture the run left, a blank screen.
    const int blanks = page.blanks;
    web::page_view().toggle();
    EXPECT_EQ(stand_in_page().blanks, blanks + 1);
    EXPECT_EQ(stand_in_page().views_shown.back(), "exact chosen");
}

// F2 switches the view and goes no further: the PC never sees it. A frame
// held is drawn once, however many animation frames ask; the button's
// switch back shows the exact picture at once.
TEST_F(PageViews, F2SwitchesTheViewAndAHeldFrameIsDrawnOnce) {
    web::Options options;
    options.virtual_clock = true;
    options.hold_frame = 6;
    options.session.frames = 10;
    stand_in_page().on_wait = [](StandInPage& page, int) {
        if (page.last_presented == 2 && page.views_shown.empty()) {
            page.send(Event::key_down, kF2Usage);
            page.send(Event::key_up, kF2Usage);
        }
        if (page.held.empty()) return;
        // Long after the held frame: each animation frame the same picture.
        for (int i = 0; i < 3; ++i) web::page_view().animation_frame(64, 48, 1, web::page::now_ms() + 1e6);
        ASSERT_EQ(page.view_pictures.size(), 1u);
        EXPECT_EQ(page.view_pictures[0], std::pair(64, 48));
        const int pictures = page.pictures;
        web::page_view().toggle();
        EXPECT_EQ(page.pictures, pictures + 1) << "the exact picture again";
        page.send(Event::go_on);
        page.on_wait = nullptr;
    };
    EXPECT_EQ(web::run_page(options, {}).status, 0);
    const StandInPage& page = stand_in_page();
    EXPECT_EQ(page.views_shown, (std::vector<std::string>{"smooth chosen", "exact chosen"}));
    ASSERT_EQ(page.offered_keys.size(), 1u);
    const std::string& keys = page.offered_keys[0];
    EXPECT_EQ(keys.find("0x3c"), std::string::npos) << "F2 reached the PC: " << keys;
    EXPECT_EQ(keys.find("0xbc"), std::string::npos) << "F2's release reached the PC: " << keys;
}

}  // namespace
