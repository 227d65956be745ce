// The desktop's folders as xdg-user-dir and the XDG base directories find them.
#include "host/window/desktop_folders.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

TEST(DesktopFolders, UserDirsAreReadAsXdgUserDirReadsThem) {
    // One user-dirs.dirs and the pictures folder it should give; an empty expectation means the
    // home folder itself.
    struct Case {
        const char* name;
        const char* file;      // user-dirs.dirs; nullptr for none
        const char* pictures;  // relative to the home folder, or absolute
    };
    // Only a quoted value that is absolute or begins with $HOME counts; otherwise the home folder
    // is the answer. Blanks around a line do no harm.
    const std::vector<Case> cases = {
        {"no file", nullptr, ""},
        {"under $HOME", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "Bilder"},
        {"absolute", "XDG_PICTURES_DIR=\"/srv/pictures\"\n", "/srv/pictures"},
        {"the home folder itself", "XDG_PICTURES_DIR=\"$HOME\"\n", ""},
        {"comments and other folders", "# XDG_PICTURES_DIR=\"$HOME/No\"\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n", ""},
        {"unquoted, not read", "XDG_PICTURES_DIR=$HOME/Bilder\n", ""},
        {"a relative path, not read", "XDG_PICTURES_DIR=\"Bilder\"\n", ""},
        {"the last line counts", "XDG_PICTURES_DIR=\"$HOME/A\"\n  XDG_PICTURES_DIR=\"$HOME/B\"  \n", "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, so that no case reads the file of the one before.
        testing_support::TempDir home;
        if (c.file) {
            fs::create_directories(home.path() / ".config");
            // The stream is a temporary, closed at the end of the statement, so the text is on
            // disk before the lookup.
            std::ofstream(home.path() / ".config" / "user-dirs.dirs") << c.file;
        }
        const host::DesktopEnvironment environment{home.path().string(), "", ""};
        // The home folder is compared without joining the empty path to it, since that would add a
        // trailing separator and make the paths unequal.
        const fs::path expected = std::string(c.pictures).starts_with("/") ? fs::path(c.pictures)
                                  : *c.pictures                            ? home.path() / c.pictures
                                                                           : home.path();
        EXPECT_EQ(host::xdg_user_dir(environment, "PICTURES"), expected);
    }
}

TEST(DesktopFolders, XdgConfigHomeHoldsUserDirsWhenAbsolute) {
    testing_support::TempDir home, config;
    std::ofstream(config.path() / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
    // The file comes from the config folder, but $HOME in it still means the home folder.
    EXPECT_EQ(host::xdg_user_dir({home.path().string(), config.path().string(), ""}, "VIDEOS"), home.path() / "Filme");
    // A relative config folder is passed over for .config under home, which does not exist here,
    // so the home folder is left.
    EXPECT_EQ(host::xdg_user_dir({home.path().string(), "relative", ""}, "VIDEOS"), home.path());
}

TEST(DesktopFolders, TheStateFolder) {
    EXPECT_EQ(host::flyover_state_dir({"/home/u", "", ""}), fs::path("/home/u/.local/state/flyover"));
    // An absolute state folder replaces .local/state, and flyover is added below it; an empty or
    // relative one leaves the default.
    EXPECT_EQ(host::flyover_state_dir({"/home/u", "", "/var/u"}), fs::path("/var/u/flyover"));
    EXPECT_EQ(host::flyover_state_dir({"/home/u", "", "rel"}), fs::path("/home/u/.local/state/flyover"));
}

TEST(DesktopFolders, AFolderIsMadeWithTheFoldersAboveIt) {
    testing_support::TempDir dir;
    // An empty string means success, also when the folder exists; a failure returns some text,
    // whose wording is not checked.
    EXPECT_EQ(host::make_folder(dir.path() / "a" / "b"), "");
    EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b"));
    EXPECT_EQ(host::make_folder(dir.path() / "a" / "b"), "");  // already there
    std::ofstream(dir.path() / "file") << "x";
    // A plain file in the way is a failure, both as the folder itself and as a parent.
    EXPECT_NE(host::make_folder(dir.path() / "file"), "");
    EXPECT_NE(host::make_folder(dir.path() / "file" / "below"), "");
}

}  // namespace
