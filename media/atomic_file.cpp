#include "media/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace media {

namespace {

// Temporary files not yet renamed or removed, where a signal handler can
// find them: fixed slots, each published by its flag.
struct TemporarySlot {
    std::atomic<bool> taken{false};
    std::atomic<bool> ready{false};
    char path[PATH_MAX];
};
constexpr int kTemporarySlots = 64;
TemporarySlot temporaries[kTemporarySlots];
static_assert(std::atomic<bool>::is_always_lock_free);

void note_temporary(const std::string& path) {
    if (path.size() >= PATH_MAX) return;
    for (auto& slot : temporaries) {
        bool expected = false;
        if (!slot.taken.compare_exchange_strong(expected, true)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.ready.store(true);
        return;
    }
}

// While it lives, this thread takes no signals (they wait), so that a
// handler never finds a temporary file made but not yet noted.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_{};
};

void forget_temporary(const std::string& path) {
    for (auto& slot : temporaries) {
        if (!slot.ready.load() || path != slot.path) continue;
        slot.ready.store(false);
        slot.taken.store(false);
        return;
    }
}

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file a name reaches once the symbolic links of its last part are
// followed; a dangling link names the file to create.
bool follow_links(std::string path, std::string& target, int& error_number) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                error_number = errno;
                return false;
            }
            target = path;
            return true;
        }
        if (!S_ISLNK(status.st_mode)) {
            target = path;
            return true;
        }
        std::vector<char> link(static_cast<std::size_t>(status.st_size) + PATH_MAX);
        const ssize_t length = readlink(path.c_str(), link.data(), link.size() - 1);
        if (length < 0) {
            error_number = errno;
            return false;
        }
        const std::string to(link.data(), static_cast<std::size_t>(length));
        path = to.starts_with('/') ? to : directory_of(path) + "/" + to;
    }
    error_number = ELOOP;
    return false;
}

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

AtomicFile::AtomicFile(std::string path, Dash dash) : path_(std::move(path)) { open(dash); }

bool AtomicFile::open(Dash dash) {
    if (dash == Dash::standard_output && path_ == "-") return write_through(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
    struct stat status {};
    const bool exists = stat(path_.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) return fail(errno);
    if (exists && S_ISDIR(status.st_mode)) return fail(EISDIR);
    // A pipe, a terminal, a device: written as it is. A signal ends the
    // wait for a pipe's reader rather than restarting it.
    if (exists && !S_ISREG(status.st_mode))
        return write_through(::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    int error_number = 0;
    if (!follow_links(path_, target_path_, error_number)) return fail(error_number);
    return open_temporary(exists ? &status : nullptr);
}

bool AtomicFile::write_through(int fd) {
    if (fd < 0) return fail(errno);
    stream_ = fdopen(fd, "wb");
    if (stream_) return true;
    fail(errno);
    ::close(fd);
    return false;
}

bool AtomicFile::open_temporary(const struct stat* existing) {
    // Short, so that a target name of any legal length still fits.
    std::string pattern = directory_of(target_path_);
    if (!pattern.ends_with('/')) pattern += '/';
    pattern += ".flyover-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = -1;
    int error_number = 0;
    {
        const SignalsHeld held;
        fd = mkostemp(name.data(), O_CLOEXEC);
        error_number = errno;
        if (fd >= 0) note_temporary(name.data());
    }
    if (fd < 0) return fail(error_number);
    temp_path_ = name.data();
    if (existing) {
        if (existing->st_uid != geteuid() || existing->st_gid != getegid())
            (void)fchown(fd, existing->st_uid, existing->st_gid);  // as far as we may
        (void)fchmod(fd, existing->st_mode & 07777);
    } else {
        (void)fchmod(fd, new_file_mode());  // mkstemp makes it 0600
    }
    stream_ = fdopen(fd, "wb");
    if (!stream_) {
        fail(errno);
        ::close(fd);
        discard();
        return false;
    }
    return true;
}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::fail(int error_number) {
    if (error_.empty()) error_ = std::strerror(error_number);
    return false;
}

void AtomicFile::discard() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temp_path_.empty()) {
        ::unlink(temp_path_.c_str());
        forget_temporary(temp_path_);
        temp_path_.clear();
    }
}

bool AtomicFile::close() {
    if (closed_) return error_.empty();
    if (!stream_) {
        if (error_.empty()) error_ = "not open";
        return false;
    }
    closed_ = true;
    errno = 0;
    const bool flushed = std::fflush(stream_) == 0;
    const int flush_error = errno;
    const bool clean = !std::ferror(stream_);
    const bool closed = std::fclose(stream_) == 0;
    const int close_error = errno;
    stream_ = nullptr;
    if (!flushed) fail(flush_error);
    else if (!closed) fail(close_error);
    else if (!clean) error_ = "a write failed";
    if (!error_.empty()) {
        discard();
        return false;
    }
    return true;
}

bool AtomicFile::replace() {
    if (!closed_ && !close()) return false;
    if (!error_.empty()) return false;
    if (temp_path_.empty()) return true;
    if (std::rename(temp_path_.c_str(), target_path_.c_str()) != 0) {
        fail(errno);
        discard();
        return false;
    }
    forget_temporary(temp_path_);
    temp_path_.clear();
    return true;
}

bool same_file(const std::string& a, const std::string& b, Dash dash) {
    if (dash == Dash::standard_output && (a == "-" || b == "-")) return a == b;
    if (a == b) return true;
    struct stat sa {
    }, sb{};
    const bool a_exists = stat(a.c_str(), &sa) == 0, b_exists = stat(b.c_str(), &sb) == 0;
    if (a_exists && b_exists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && !S_ISCHR(sa.st_mode);
    if (a_exists != b_exists) return false;
    // Neither exists yet: the same once links and directories are resolved.
    std::string ta, tb;
    int ignored = 0;
    if (!follow_links(a, ta, ignored) || !follow_links(b, tb, ignored)) return false;
    std::error_code ec;
    const auto pa = std::filesystem::weakly_canonical(std::filesystem::absolute(ta, ec), ec);
    if (ec) return false;
    const auto pb = std::filesystem::weakly_canonical(std::filesystem::absolute(tb, ec), ec);
    return !ec && pa == pb;
}

std::string colliding_files(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            if (same_file(outputs[i].path, outputs[j].path, Dash::standard_output))
                return outputs[i].what + " and " + outputs[j].what + " name the same file";
        }
        if (outputs[i].path == "-") continue;
        for (const auto& input : inputs) {
            if (same_file(outputs[i].path, input.path, Dash::file))
                return outputs[i].what + " and " + input.what + " name the same file";
        }
    }
    return {};
}

void remove_temporary_files() noexcept {
    for (auto& slot : temporaries) {
        if (slot.ready.load()) ::unlink(slot.path);
    }
}

namespace {

extern "C" void remove_temporaries_and_end(int signal_number) {
    const int saved = errno;
    remove_temporary_files();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    errno = saved;
}

}  // namespace

void remove_temporary_files_on_signals() {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction previous {};
        sigaction(signal_number, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) continue;  // ignored by who started us: so it stays
        struct sigaction action {};
        action.sa_handler = remove_temporaries_and_end;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace media
