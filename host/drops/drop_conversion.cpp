/*
 * Runs the converter as a child process and turns its ending into a DropPair. ConvertedDrops can
 * supply the folder and stem that start() builds its output names from; start() spawns the child
 * with its standard error going to a text file there, and finished() is polled until the child
 * ends, then reads that file if it failed. pid_ ties these together: positive while a child is
 * still to be waited for, -1 once it is reaped or moved away.
 */
#include "host/drops/drop_conversion.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

extern char** environ;

namespace host {

namespace {

namespace fs = std::filesystem;

// The converter's last line, without its "flyover-maps: ".
std::string last_line(const fs::path& path) {
    // A file that cannot be opened just ends the loop at once and gives "", which finished()
    // replaces with a general message.
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    constexpr std::string_view prefix = "flyover-maps: ";
    if (last.starts_with(prefix)) last.erase(0, prefix.size());
    return last;
}

}  // namespace

ConvertedDrops::~ConvertedDrops() {
    std::error_code error;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    if (!folder_.empty()) fs::remove_all(folder_, error);
}

std::string ConvertedDrops::folder(std::string& error) {
    if (!folder_.empty()) return folder_.string();
    std::error_code failure;
    std::string pattern = (fs::temp_directory_path(failure) / "flyover-maps-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in place, so pattern holds the real folder
    // afterwards.
    if (failure || !mkdtemp(pattern.data())) {
        error = "cannot make a folder for converted maps: " + std::string(std::strerror(errno));
        return {};
    }
    folder_ = pattern;
    return pattern;
}

std::string maps_tool_path() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        // For /opt/f/bin/flyover this tries /opt/f/bin/flyover-maps, then
        // /opt/f/tools/flyover-maps.
        for (const fs::path& candidate :
             {self.parent_path() / "flyover-maps", self.parent_path().parent_path() / "tools" / "flyover-maps"}) {
            if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        }
    }
    // Without a slash in the name, posix_spawnp searches PATH for it.
    return "flyover-maps";
}

std::optional<DropConversion> DropConversion::start(const std::string& source, const std::string& colors,
                                                    const fs::path& folder, const std::string& stem,
                                                    std::string& error) {
    const fs::path height = folder / (stem + "-height.bmp"), color = folder / (stem + "-color.bmp");
    const fs::path errors = folder / (stem + "-convert.txt");
    const std::string tool = maps_tool_path();
    std::vector<std::string> args = {tool, "convert", "--height", source, "--color", colors, height, color};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged until the spawn is done.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, hence strerror(failed) and not errno.
    if (failed != 0) {
        error =
            "cannot run flyover-maps to convert " + fs::path(source).filename().string() + ": " + std::strerror(failed);
        return std::nullopt;
    }
    return DropConversion(source, colors, height, color, errors, pid);
}

DropConversion::DropConversion(DropConversion&& other) noexcept
    : source_(std::move(other.source_)),
      colors_(std::move(other.colors_)),
      height_(std::move(other.height_)),
      color_(std::move(other.color_)),
      errors_(std::move(other.errors_)),
      pid_(other.pid_) {
    // Otherwise the destructor of the moved-from object would stop the child that now belongs to
    // this one.
    other.pid_ = -1;
}

DropConversion::~DropConversion() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Waiting reaps the child and makes sure it no longer writes its files once this returns; a
    // signal only restarts the wait.
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::optional<DropPair> DropConversion::finished() {
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == 0 || (done < 0 && errno == EINTR)) return std::nullopt;
    // Cleared before any result is returned: the system may reuse a reaped number, and the
    // destructor must not signal a stranger. The result is thus given once, and later calls return
    // none.
    pid_ = -1;
    const std::string name = fs::path(source_).filename().string();
    if (done < 0) return DropPair{{}, name + ": the conversion was lost"};
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127)
        return DropPair{{}, name + ": flyover-maps could not convert it"};
    if (WEXITSTATUS(status) != 0) {
        // With source /data/alps.tif, "/data/alps.tif: too small" becomes "alps.tif: too small".
        std::string line = last_line(errors_);
        if (line.empty()) line = name + ": flyover-maps could not convert it";
        // A notice names the file as the window shows it, without its folder.
        for (const std::string& given : {source_, colors_})
            if (line.starts_with(given + ":")) line.replace(0, given.size(), fs::path(given).filename().string());
        return DropPair{{}, line};
    }
    return DropPair{{height_.string(), color_.string()}, {}};
}

}  // namespace host
