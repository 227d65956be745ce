// The progress log: its name, its texts, and the names that open nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "program/frame/errors.h"
#include "tests/support/bmp.h"

namespace {

using testing_support::read_file;
using testing_support::ScopedCwd;
using testing_support::TempDir;

// Checks the log's open, write and close calls by their return codes, by the file pointer they
// share and by what is left on disk. The fixture works in a temporary directory, so relative log
// names land there and a listing shows exactly what a case created. The listing is sorted because
// directory iteration has no fixed order.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class ErrorLog : public ::testing::Test {
protected:
    void TearDown() override {
        Close_Error();  // a failed expectation must not leave the log open
        EXPECT_EQ(fp_error, nullptr);
    }
    TempDir dir;
    // Must follow dir: it is built from dir's path and destroyed first, while the directory still
    // exists.
    ScopedCwd cwd{dir.path()};
};

TEST_F(ErrorLog, WritesVerbatimAndClosesWithItsOwnLine) {
    // A writable array, since Open_Error capitalises the name in the caller's own buffer.
    char name[] = "errors.txt";
    ASSERT_EQ(Open_Error(name), 1);
    EXPECT_STREQ(name, "ERRORS.TXT");
    // The leading newline ends the opening line, as Write_Error adds none itself. The percent
    // sequences must reach the file unchanged, which fails if the text is used as a format.
    EXPECT_EQ(Write_Error("\n100% %s %d %n"), 1);
    EXPECT_EQ(Close_Error(), 1);
    EXPECT_EQ(read_file(dir / "ERRORS.TXT"),
              "Error Message System Open.\n100% %s %d %n\nError Message System Closed.\n");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"ERRORS.TXT"});
    // The log is over: nothing more is written.
    EXPECT_EQ(Write_Error("late"), 0);
    EXPECT_EQ(Close_Error(), 0);
    EXPECT_EQ(read_file(dir / "ERRORS.TXT"),
              "Error Message System Open.\n100% %s %d %n\nError Message System Closed.\n");
}

TEST_F(ErrorLog, AnExistingLogIsEmptied) {
    // 5000 bytes outlast the two lines written, so any old tail would show.
    testing_support::write_file(dir / "ERRORS.TXT", std::vector<std::uint8_t>(5000, 'x'));
    char name[] = "errors.txt";
    ASSERT_EQ(Open_Error(name), 1);
    ASSERT_EQ(Close_Error(), 1);
    EXPECT_EQ(read_file(dir / "ERRORS.TXT"), "Error Message System Open.\nError Message System Closed.\n");
}

// Only the ASCII small letters change; the caller's string keeps the change.
TEST_F(ErrorLog, CapitalisesTheNameInPlace) {
    // The characters _ and ~ lie just outside the ranges of letters. The bytes from \x80 up, as a
    // UTF-8 pair or a lone \xe9, must pass through untouched.
    const struct {
        std::string given, capitals;
    } cases[] = {
        {"errors.txt", "ERRORS.TXT"},
        {"Log-1_z~a.Txt", "LOG-1_Z~A.TXT"},
        {"caf\xc3\xa9-\xe9t\xe9.txt", "CAF\xc3\xa9-\xe9T\xe9.TXT"},
        // Only the whole name NULL.TXT asks for no log.
        {"./null.txt", "./NULL.TXT"},
        {"nulls.txt", "NULLS.TXT"},
        {"null.txt.old", "NULL.TXT.OLD"},
        {"null.tx", "NULL.TX"},
    };
    for (const auto& c : cases) {
        std::vector<char> name(c.given.begin(), c.given.end());
        name.push_back('\0');
        EXPECT_EQ(Open_Error(name.data()), 1) << c.given;
        EXPECT_EQ(std::string(name.data()), c.capitals);
        EXPECT_EQ(Close_Error(), 1);
        EXPECT_TRUE(std::filesystem::exists(dir / c.capitals)) << c.capitals;
    }
}

TEST_F(ErrorLog, NullTxtInAnyCaseOpensNothing) {
    // The name is capitalised before it is compared, so every spelling ends as NULL.TXT in the
    // buffer although the call returns -1.
    for (const std::string given : {"null.txt", "Null.Txt", "NULL.TXT", "nUlL.tXt"}) {
        std::vector<char> name(given.begin(), given.end());
        name.push_back('\0');
        EXPECT_EQ(Open_Error(name.data()), -1) << given;
        EXPECT_STREQ(name.data(), "NULL.TXT");
        EXPECT_EQ(fp_error, nullptr);
        EXPECT_EQ(Write_Error("anything"), 0);
        EXPECT_EQ(Close_Error(), 0);
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST_F(ErrorLog, ANameThatCannotBeWrittenOpensNothing) {
    std::filesystem::create_directory(dir / "TAKEN.TXT");  // fails even for root
    // A directory in the way, a missing parent and an empty name. Each name is still capitalised,
    // although the open fails.
    const struct {
        std::string given, capitals;
    } cases[] = {
        {"taken.txt", "TAKEN.TXT"},
        {"no-such-dir/log.txt", "NO-SUCH-DIR/LOG.TXT"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::vector<char> name(c.given.begin(), c.given.end());
        name.push_back('\0');
        EXPECT_EQ(Open_Error(name.data()), -1) << c.given;
        EXPECT_EQ(std::string(name.data()), c.capitals);
        EXPECT_EQ(fp_error, nullptr);
        EXPECT_EQ(Write_Error("anything"), 0);
        EXPECT_EQ(Close_Error(), 0);
    }
    // Only the directory made above remains; no failed open left a file.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"TAKEN.TXT"});
}

TEST_F(ErrorLog, ANullNameOpensNothing) {
    EXPECT_EQ(Open_Error(nullptr), -1);
    EXPECT_EQ(fp_error, nullptr);
    EXPECT_EQ(Close_Error(), 0);
}

}  // namespace
