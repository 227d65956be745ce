// The Debian package made by cpack (what `make deb` runs): its control
// fields, its tree, lintian's verdict, and the packed program running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::run;
using testing_support::TempDir;

using testing_support::have_command;
using testing_support::on_ci;

fs::path build_dir() {
    const char* chosen = std::getenv("FLYOVER_PACKAGE_BUILD_DIR");
    return chosen && *chosen ? fs::path(chosen) : fs::path(FLYOVER_BUILD_DIR);
}

class Package : public ::testing::Test {
protected:
    // Packs once for every test; what a test needs and lacks is said there.
    static void SetUpTestSuite() {
        work_ = new TempDir;
        for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "file", "lintian"})
            if (!have_command(tool)) missing_ += std::string(missing_.empty() ? "" : ", ") + tool;
        if (!missing_.empty()) return;
        const auto packed = run(
            {FLYOVER_CPACK, "--config", (build_dir() / "CPackConfig.cmake").string(), "-B", work_->path().string()});
        pack_output_ = packed.output();
        for (const auto& entry : fs::directory_iterator(work_->path()))
            if (entry.path().extension() == ".deb") deb_ = entry.path();
        if (packed.status != 0) deb_.clear();
        if (!deb_.empty()) extracted_ = run({"dpkg-deb", "-x", deb_.string(), (*work_ / "root").string()}).status;
    }
    static void TearDownTestSuite() {
        delete work_;
        work_ = nullptr;
    }
    void SetUp() override {
        if (!missing_.empty()) {
            if (on_ci()) FAIL() << missing_ << " missing; scripts/setup test installs them";
            GTEST_SKIP() << "no Debian package without " << missing_;
        }
        ASSERT_FALSE(deb_.empty()) << "cpack made no package:\n" << pack_output_;
        ASSERT_EQ(extracted_, 0) << "dpkg-deb -x failed on " << deb_;
    }

    static fs::path root() { return *work_ / "root"; }
    static std::string field(const std::string& name) {
        const auto ran = run({"dpkg-deb", "--field", deb_.string(), name});
        return ran.status == 0 ? ran.out : "";
    }

    static inline TempDir* work_ = nullptr;
    static inline std::string missing_;
    static inline std::string pack_output_;
    static inline fs::path deb_;
    static inline int extracted_ = -1;
};

TEST_F(Package, TheControlFieldsNameTheVersionAndTheLibrariesTheProgramsUse) {
    EXPECT_EQ(field("Package"), "flyover\n");
    EXPECT_EQ(field("Version"), FLYOVER_VERSION "\n");
    EXPECT_EQ(field("Section"), "games\n");
    // Found by dpkg-shlibdeps from the binaries, not written by hand.
    const std::string depends = field("Depends");
    for (const char* library : {"libc6 ", "libsdl2-2.0-0 ", "libpng16-16 ", "libgif7 "})
        EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
}

TEST_F(Package, TheTreeIsInPlaceWithCompressedPagesAndTheDebianDocuments) {
    for (const char* file :
         {"usr/games/flyover", "usr/games/flyover-maps", "usr/share/man/man6/flyover.6.gz",
          "usr/share/man/man1/flyover-maps.1.gz", "usr/share/applications/org.flyover.flyover.desktop",
          "usr/share/metainfo/org.flyover.flyover.metainfo.xml", "usr/share/doc/flyover/copyright",
          "usr/share/doc/flyover/changelog.gz", "usr/share/doc/flyover/README.md", "usr/share/doc/flyover/quirks.md"})
        EXPECT_TRUE(fs::is_regular_file(root() / file)) << file;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string dir = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_TRUE(fs::is_regular_file(root() / "usr/share/icons/hicolor" / dir / "apps/org.flyover.flyover.png"))
            << dir;
    }
    // The licence's text is Debian's own copy; nothing is left uncompressed
    // or in /usr/bin.
    for (const char* gone : {"usr/share/doc/flyover/LICENSE", "usr/share/man/man6/flyover.6", "usr/bin"})
        EXPECT_FALSE(fs::exists(root() / gone)) << gone;
}

TEST_F(Package, ThePackedProgramRuns) {
    for (const char* program : {"flyover", "flyover-maps"}) {
        const auto version = run({(root() / "usr/games" / program).string(), "--version"});
        EXPECT_EQ(version.status, 0) << program << ": " << version.output();
        // The first line (flyover names its renderer's walk on the next).
        EXPECT_EQ(version.out.substr(0, version.out.find('\n') + 1), std::string(program) + " " FLYOVER_VERSION "\n");
    }
}

// lintian reports neither errors nor warnings (its notes, such as the
// hardening flags the build does not use, are left).
TEST_F(Package, LintianFindsNoErrorOrWarning) {
    const auto ran = run({"lintian", "--fail-on", "error,warning", deb_.string()});
    EXPECT_EQ(ran.status, 0) << ran.output();
    // stdout only: as root lintian says on stderr that it should not be.
    EXPECT_EQ(ran.out.find("E: "), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.find("W: "), std::string::npos) << ran.out;
}

}  // namespace
