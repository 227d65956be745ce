// Test helpers: whole files written and read back, a temporary directory
// removed with its contents, a working directory changed for a scope, and
// text split into lines.
#ifndef FLYOVER_TESTS_SUPPORT_FILES_H
#define FLYOVER_TESTS_SUPPORT_FILES_H

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
}

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of `text`, without their line ends; a last line without one counts.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Where `got` parts from `expected`: "line N:\n  expected: ...\n  got:      ..."
// for the first line that differs ("(the end)" past either's last); empty
// when the texts are the same.
inline std::string where_lines_part(const std::string& got, const std::string& expected) {
    if (got == expected) return {};
    const auto got_lines = lines_of(got), want = lines_of(expected);
    std::size_t line = 0;
    while (line < got_lines.size() && line < want.size() && got_lines[line] == want[line]) ++line;
    return "line " + std::to_string(line + 1) + ":\n  expected: " + (line < want.size() ? want[line] : "(the end)") +
           "\n  got:      " + (line < got_lines.size() ? got_lines[line] : "(the end)");
}

// Whether /dev/full is the device on which every write fails ("No space
// left on device"): not every machine or container has it, and a program
// that replaced it by renaming a file over it leaves a plain file behind.
inline bool full_device_present() {
    std::error_code ec;
    return std::filesystem::is_character_file("/dev/full", ec);
}

// A fresh directory, removed with its contents at the end of the scope.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "flyover-test-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        path_ = mkdtemp(name.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Changes the working directory for the scope (the program writes ERRORS.TXT there).
class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path& to) : from_(std::filesystem::current_path()) {
        std::filesystem::current_path(to);
    }
    ~ScopedCwd() { std::filesystem::current_path(from_); }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::filesystem::path from_;
};

}  // namespace testing_support

#endif
