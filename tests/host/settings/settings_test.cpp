// The settings file: what each text reads as, what a bad line says, and a
// change saved keeping the user's lines.
#include "host/settings/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "media/video/video.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using host::Settings;

// Given to the parser as the home folder, so a value starting with ~/ expands to a path the tests
// can spell out, whatever HOME is where they run.
const fs::path kHome = "/home/u";

// For checks on the values alone: the problems are dropped, so text with an unknown key can be
// read here too. The "s" is only the file name a problem would begin with.
Settings parsed(const std::string& text) { return host::parse_settings(text, "s", kHome).settings; }

TEST(SettingsFile, EachTextReadsAsItsSettings) {
    // Builds an expected value from the defaults plus the fields a case names. The whole struct is
    // compared, so a line that also set some other field would fail its case.
    const auto with = [](auto set) {
        Settings s;
        set(s);
        return s;
    };
    struct Case {
        const char* text;
        Settings expected;
    };
    // Two cases turn on small points. A # inside a value belongs to it (/srv/#shots); only one
    // that opens a line makes a comment. The byte order mark stands in a literal of its own
    // because a \x escape takes every hex digit after it: joined up, the f of fullscreen would
    // become part of \xBF.
    const std::vector<Case> cases = {
        {"", {}},
        {"# only a comment\n\n   \n", {}},
        {"window size = 960x720\n", with([](Settings& s) {
             s.window_size = host::Size{960, 720};
         })},
        {"  Window_Size=  1000 X 750  \r\n", with([](Settings& s) {
             // Capitals and the underscore in the key, blanks around each part, the capital X and
             // the carriage return make no difference: this reads just as "window size = 1000x750"
             // would.
             s.window_size = host::Size{1000, 750};
         })},
        {"fullscreen = yes", with([](Settings& s) { s.fullscreen = true; })},
        {"fullscreen = Off", with([](Settings& s) { s.fullscreen = false; })},
        {"scale = 3\nscale = 4\n", with([](Settings& s) { s.scale = 4; })},  // the last line counts
        {"aspect = square", with([](Settings& s) { s.aspect = host::Aspect::square; })},
        {"view = smooth", with([](Settings& s) { s.view = host::View::smooth; })},
        {"record format = GIF\nrecord scale = 2\npicture scale = 4", with([](Settings& s) {
             // GIF serves here because it reads the same whether or not the clip libraries are
             // built in; mp4 would not.
             s.record_format = host::RecordFormat::gif;
             s.record_scale = 2;
             s.picture_scale = 4;
         })},
        {"save folder = ~/Videos/fly over", with([](Settings& s) { s.save_folder = kHome / "Videos/fly over"; })},
        {"save folder = /srv/#shots", with([](Settings& s) { s.save_folder = "/srv/#shots"; })},
        {"hint shown = yes", with([](Settings& s) { s.hint_shown = true; })},
        {"scale =\n", {}},  // no value: the default
        {"\xEF\xBB\xBF"
         "fullscreen = no\n",
         with([](Settings& s) { s.fullscreen = false; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = host::parse_settings(c.text, "s", kHome);
        EXPECT_EQ(read.settings, c.expected);
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    }
}

TEST(SettingsFile, ABadLineIsOneLineNamingFileAndLineAndIsSkipped) {
    struct Case {
        const char* line;
        const char* problem;
    };
    // Numbers out of range are refused, not rounded or clamped: 2.5 does not become 2, nor 33
    // become 32. "0x720" is a width of 0 and a height of 720, not a hexadecimal number. Where a
    // key is known, the problem repeats key and value before saying what was expected.
    const std::vector<Case> cases = {
        {"fullscreen", "f:2: expected KEY = VALUE, or # before a comment"},
        {"fulscreen = yes", "f:2: no such setting \"fulscreen\" (the line is kept)"},
        {"fullscreen = maybe", "f:2: fullscreen = maybe: expected yes or no"},
        {"scale = 2.5", "f:2: scale = 2.5: expected a whole number from 1 to 32"},
        {"scale = 33", "f:2: scale = 33: expected a whole number from 1 to 32"},
        {"record scale = 0", "f:2: record scale = 0: expected a whole number from 1 to 4"},
        {"window size = 960", "f:2: window size = 960: expected WIDTHxHEIGHT, each from 1 to 16384 (as 960x720)"},
        {"window size = 0x720", "f:2: window size = 0x720: expected WIDTHxHEIGHT, each from 1 to 16384 (as 960x720)"},
        {"aspect = 16:9", "f:2: aspect = 16:9: expected 4:3 or square"},
        {"view = blurry", "f:2: view = blurry: expected exact or smooth"},
        {"record format = avi", "f:2: record format = avi: expected gif, mp4, webm or mkv"},
        {"save folder = shots",
         "f:2: save folder = shots: expected a folder from the root (/...) or from home (~/...)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A good line on either side of the bad one still counts.
        const auto read =
            host::parse_settings("scale = 2\n" + std::string(c.line) + "\nfullscreen = yes\n", "f", kHome);
        // An assertion, since the next line indexes the list. The bad line is the second of three,
        // hence f:2 in each expected text.
        ASSERT_EQ(read.problems.size(), 1u);
        EXPECT_EQ(read.problems[0], c.problem);
        EXPECT_EQ(read.settings.scale, 2);
        EXPECT_EQ(read.settings.fullscreen, true);
    }
}

TEST(SettingsFile, AClipFormatWithoutTheClipLibrariesIsABadLine) {
    const auto read = host::parse_settings("record format = mp4\n", "f", kHome);
    // The same line has two right answers, depending on how the program was built. Without the
    // libraries the format stays unset, as if the line were not there, and the problem names the
    // cause instead of listing formats.
    if (media::video_built_in()) {
        EXPECT_EQ(read.settings.record_format, host::RecordFormat::mp4);
        EXPECT_TRUE(read.problems.empty());
    } else {
        EXPECT_EQ(read.settings.record_format, std::nullopt);
        ASSERT_EQ(read.problems.size(), 1u);
        EXPECT_EQ(
            read.problems[0],
            "f:1: record format = mp4: clips are not built in (this flyover was built without FFmpeg's libraries)");
    }
}

TEST(SettingsFile, AChangeKeepsCommentsOrderAndUnknownKeys) {
    // Each line tests something a save could lose: a comment, a key this program does not know,
    // indentation and capitals, a blank line, a CRLF ending, and a last line without an ending.
    const std::string mine =
        "# my settings\n"
        "future key = 7\n"
        "  Fullscreen =no\n"
        "\n"
        "# the size I like\n"
        "view = exact\r\n"
        "aspect = square";  // no line end at the end
    // Only fields that are set count as changes; aspect is left unset here, so its line must come
    // through untouched.
    Settings changes;
    changes.fullscreen = true;
    changes.view = host::View::smooth;
    changes.hint_shown = true;
    const std::string changed = host::change_settings(mine, changes);
    // A changed line keeps its indent, the key as the user spelled it and its own line ending;
    // only the part from the equals sign on is rewritten. A key not yet in the file goes at the
    // end, after the missing line end has been supplied.
    EXPECT_EQ(changed,
              "# my settings\n"
              "future key = 7\n"
              "  Fullscreen = yes\n"
              "\n"
              "# the size I like\n"
              "view = smooth\r\n"
              "aspect = square\n"
              "hint shown = yes\n");
    // What it reads as: the changes, and the rest as it was.
    Settings expected = changes;
    expected.aspect = host::Aspect::square;
    // The unknown key would be reported as a problem on reading, so only the settings are
    // compared.
    EXPECT_EQ(parsed(changed), expected);
    EXPECT_EQ(host::change_settings(changed, changes), changed) << "a second save changes nothing";
}

TEST(SettingsFile, AWindowSizeSetDropsTheScaleThatWouldWinOverIt) {
    Settings changes;
    changes.window_size = host::Size{1000, 700};
    // Both scale lines go, the one before the window size and the one after it, since a scale left
    // anywhere would decide the size. The comment stays, and the window size is rewritten where it
    // stood.
    EXPECT_EQ(host::change_settings("scale = 3\n# big\nwindow size = 640x480\nscale = 2\n", changes),
              "# big\nwindow size = 1000x700\n");
}

TEST(SettingsFile, ANewFileSaysWhatEachKeyDoesAndReadsBackAsSaved) {
    // Every key listed below gets a value, so the round trip covers each of them.
    Settings all;
    all.window_size = host::Size{800, 600};
    all.fullscreen = false;
    all.scale = 2;
    all.aspect = host::Aspect::crt;
    all.view = host::View::smooth;
    all.record_format = host::RecordFormat::gif;
    all.record_scale = 1;
    all.picture_scale = 3;
    all.save_folder = "/srv/shots";
    all.hint_shown = true;
    const std::string text = host::change_settings("", all);
    // The "#   " prefix makes the search find the commented explanation, not the line that sets
    // the key.
    for (const char* key : {"window size", "fullscreen", "scale", "aspect", "view", "record format", "record scale",
                            "picture scale", "save folder", "hint shown"})
        EXPECT_NE(text.find("#   " + std::string(key) + " = "), std::string::npos) << key << " not explained in\n"
                                                                                   << text;
    const auto read = host::parse_settings(text, "s", kHome);
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    // Both sizes are kept as given; the window takes the scale.
    EXPECT_EQ(read.settings, all);
}

TEST(SettingsFile, ItsPlaceFollowsXdgConfigHome) {
    EXPECT_EQ(host::settings_file("/cfg", "/home/u"), fs::path("/cfg/flyover/settings"));
    EXPECT_EQ(host::settings_file("", "/home/u"), fs::path("/home/u/.config/flyover/settings"));
    // A relative XDG_CONFIG_HOME is treated like an empty one; used as given, the file's place
    // would depend on the folder the program was started in.
    EXPECT_EQ(host::settings_file("relative", "/home/u"), fs::path("/home/u/.config/flyover/settings"));
}

TEST(SettingsFile, SavedIntoAMissingFolderWhichIsMade) {
    testing_support::TempDir dir;
    const fs::path file = dir.path() / "config" / "flyover" / "settings";
    // Read before anything is saved: a first start has no file, which must give defaults without a
    // complaint.
    EXPECT_TRUE(host::read_settings(file, kHome).problems.empty()) << "a missing file is no problem";
    Settings changes;
    changes.hint_shown = true;
    // An empty string means the save worked; otherwise the string is the line to show. Two levels
    // of folder, config and flyover, have to be made here.
    ASSERT_EQ(host::save_settings(file, changes), "");
    EXPECT_EQ(host::read_settings(file, kHome).settings, changes);
    // Nothing but the file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator{}), 1);
}

TEST(SettingsFile, AFolderThatCannotBeWrittenIsOneLineAndTheFileStaysAsItWas) {
    // Permission bits do not hold root back, so the save would succeed and the test would fail for
    // no good reason.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    testing_support::TempDir dir;
    const fs::path folder = dir.path() / "flyover";
    fs::create_directories(folder);
    testing_support::write_text(folder / "settings", "scale = 2\n");
    // Without write permission no entry can be made or replaced in the folder, though the file in
    // it can still be read.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    Settings changes;
    changes.fullscreen = true;
    const std::string failure = host::save_settings(folder / "settings", changes);
    // Restored before the checks, so the folder can be emptied again whatever they find.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(failure, (folder / "settings").string() + ": cannot save the settings: Permission denied");
    EXPECT_EQ(testing_support::read_file(folder / "settings"), "scale = 2\n");
}

TEST(SettingsFile, AConfigFolderThatCannotBeMadeIsOneLine) {
    testing_support::TempDir dir;
    testing_support::write_text(dir.path() / "config", "");  // a file where the folder would be
    host::Settings changes;
    changes.fullscreen = true;
    const std::string blocked = host::save_settings(dir.path() / "config" / "flyover" / "settings", changes);
    // Only the beginning is compared, leaving the wording of the system's reason open.
    EXPECT_TRUE(
        blocked.starts_with((dir.path() / "config" / "flyover" / "settings").string() + ": cannot save the settings: "))
        << blocked;
    EXPECT_EQ(blocked.find('\n'), std::string::npos);
}

TEST(SettingsFile, AFileThatCannotBeReadIsOneLine) {
    testing_support::TempDir dir;
    fs::create_directories(dir.path() / "settings");  // a folder where the file would be
    const auto read = host::read_settings(dir.path() / "settings", kHome);
    ASSERT_EQ(read.problems.size(), 1u);
    // Unlike a missing file, this is a problem. No line number follows the path, as no line was
    // read.
    EXPECT_EQ(read.problems[0], (dir.path() / "settings").string() + ": cannot read: Is a directory");
}

}  // namespace
