#include "media/atomic_file.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace media {

namespace {

// Temporary files not yet renamed or removed, where a signal handler can
// find them: fixed slots, each published by its flag, in chunks that are
// added as they fill and never freed, so a handler can walk them at any time.
struct TemporarySlot {
    std::atomic<bool> taken{false};
    std::atomic<bool> ready{false};
    char path[PATH_MAX];
};
struct TemporaryChunk {
    TemporarySlot slots[64];
    std::atomic<TemporaryChunk*> next{nullptr};
};
TemporaryChunk temporaries;
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<TemporaryChunk*>::is_always_lock_free);

std::atomic<bool> named_temporaries_only{false};

void note_temporary(const std::string& path) {
    if (path.size() >= PATH_MAX) return;
    for (TemporaryChunk* chunk = &temporaries;;) {
        for (auto& slot : chunk->slots) {
            bool expected = false;
            if (!slot.taken.compare_exchange_strong(expected, true)) continue;
            std::memcpy(slot.path, path.c_str(), path.size() + 1);
            slot.ready.store(true);
            return;
        }
        TemporaryChunk* next = chunk->next.load();
        if (!next) {
            auto* fresh = new TemporaryChunk;
            if (chunk->next.compare_exchange_strong(next, fresh)) next = fresh;
            else delete fresh;  // another thread added one: `next` is it
        }
        chunk = next;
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
    for (TemporaryChunk* chunk = &temporaries; chunk; chunk = chunk->next.load()) {
        for (auto& slot : chunk->slots) {
            if (!slot.ready.load() || path != slot.path) continue;
            slot.ready.store(false);
            slot.taken.store(false);
            return;
        }
    }
}

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The descriptor a name stands for when it is an entry of this process's
// own descriptor folder (/proc/self/fd/N, which /dev/stdout and /dev/fd/N
// lead to); -1 for any other name.
int descriptor_named(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return -1;
    const std::string number = path.substr(slash + 1);
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) return -1;
    char real[PATH_MAX];
    if (!realpath(directory_of(path).c_str(), real)) return -1;
    const std::string folder = real;
    const std::string own = "/proc/" + std::to_string(getpid());
    const bool ours = folder == own + "/fd" || (folder.starts_with(own + "/task/") && folder.ends_with("/fd") &&
                                                folder.find('/', own.size() + 6) == folder.size() - 3);
    return ours ? std::stoi(number) : -1;
}

// The file a name reaches once the symbolic links of its last part are
// followed; a dangling link names the file to create. A link that leads to
// one of our descriptors stops there: `descriptor` says which (else -1).
bool follow_links(std::string path, std::string& target, int& error_number, int& descriptor) {
    descriptor = -1;
    for (int hops = 0; hops < 40; ++hops) {
        if ((descriptor = descriptor_named(path)) >= 0) {
            target = path;
            return true;
        }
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

// A new file takes the permissions (and, as far as we may, the owner) of
// the one it replaces; a file with no predecessor those the umask leaves.
void adopt_mode(int fd, const struct stat* existing) {
    if (existing) {
        if (existing->st_uid != geteuid() || existing->st_gid != getegid())
            (void)fchown(fd, existing->st_uid, existing->st_gid);  // as far as we may
        (void)fchmod(fd, existing->st_mode & 07777);
    } else {
        (void)fchmod(fd, new_file_mode());  // mkstemp makes it 0600
    }
}

[[maybe_unused]] std::string proc_fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Gives a file without a name the name `name` (never over another file).
// Naming by the descriptor itself takes a privilege; its /proc entry does not.
bool link_unnamed(int fd, const std::string& name) {
#if defined(__linux__) && defined(O_TMPFILE)
    if (linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    return linkat(AT_FDCWD, proc_fd_path(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
#else
    (void)fd;
    (void)name;
    errno = ENOTSUP;
    return false;
#endif
}

// A file without a name in `directory` that can later be given one; -1
// where the file system or the kernel has no such files.
int open_unnamed(const std::string& directory) {
#if defined(__linux__) && defined(O_TMPFILE)
    if (named_temporaries_only.load()) return -1;
    const int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    char ignored[8];
    if (readlink(proc_fd_path(fd).c_str(), ignored, sizeof ignored) >= 0) return fd;
    ::close(fd);  // no /proc: it could never be named
#else
    (void)directory;
#endif
    return -1;
}

bool rename_without_replacing(const std::string& from, const std::string& to) {
#if defined(__linux__)
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;  // else: a file system without it
#endif
    if (link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// ".flyover-" and six letters or digits, not yet taken by anything.
std::string random_temporary_name(const std::string& directory) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string name = directory.ends_with('/') ? directory : directory + "/";
    name += ".flyover-";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

// ".flyover-" and six letters or digits: the shape of our temporary names.
bool temporary_name_shape(const char* name) {
    static constexpr char kPrefix[] = ".flyover-";
    if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return false;
    const char* rest = name + sizeof kPrefix - 1;
    if (std::strlen(rest) != 6) return false;
    for (const char* c = rest; *c; ++c) {
        if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
    }
    return true;
}

// Removes `name` in the folder `dir` when it is a temporary file of ours
// whose writer is gone: a regular file of our user, not a link, whose lock
// (held by its writer until it is renamed or removed) can be taken. The
// name must still be that file when it goes.
void remove_if_stale(int dir, const char* name) {
    const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat opened {
    }, named{};
    const bool stale = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
                       flock(fd, LOCK_EX | LOCK_NB) == 0 && fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                       named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
    if (stale) ::unlinkat(dir, name, 0);
    ::close(fd);
}

// Temporary files a killed run left in `directory`, removed.
void remove_stale_temporaries(const std::string& directory) {
    const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    DIR* listing = fdopendir(fcntl(dir, F_DUPFD_CLOEXEC, 0));
    if (listing) {
        while (const dirent* entry = readdir(listing)) {
            if (temporary_name_shape(entry->d_name)) remove_if_stale(dir, entry->d_name);
        }
        closedir(listing);
    }
    ::close(dir);
}

// Takes the lock that tells a later run the temporary file is being
// written; false when a run removed it as stale before the lock was ours.
// Where the file system has no locks, no run takes one: nothing is removed.
bool hold_temporary(int fd) {
    if (flock(fd, LOCK_EX) != 0) return true;
    struct stat status {};
    return fstat(fd, &status) != 0 || status.st_nlink > 0;
}

// How a failure to make a file in a folder is told: the folder is named
// when it is what refuses.
std::string folder_refuses(int error_number, const std::string& directory) {
    std::string shown = directory;
    if (shown == ".") {
        std::error_code ec;
        const auto here = std::filesystem::current_path(ec);
        if (!ec) shown = here.string();
    }
    return "the folder " + shown + " is not writable (" + std::strerror(error_number) + ")";
}

}  // namespace

AtomicFile::AtomicFile(std::string path, Dash dash) : path_(std::move(path)) { open(dash); }

bool AtomicFile::open(Dash dash) {
    if (dash == Dash::standard_output && path_ == "-") return write_through(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
    int error_number = 0, descriptor = -1;
    if (!follow_links(path_, target_path_, error_number, descriptor)) return fail(error_number);
    // Our own descriptor: written through a copy of it, as "-" is.
    if (descriptor >= 0) return write_through(fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
    struct stat status {};
    const bool exists = stat(path_.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) return fail(errno);
    if (exists && S_ISDIR(status.st_mode)) return fail(EISDIR);
    // A pipe, a terminal, a device: written as it is. A signal ends the
    // wait for a pipe's reader rather than restarting it.
    if (exists && !S_ISREG(status.st_mode))
        return write_through(::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    return open_temporary(exists ? &status : nullptr);
}

bool AtomicFile::write_through(int fd) {
    if (fd < 0) return fail(errno);
    through_ = true;
    return open_stream(fd);
}

bool AtomicFile::open_stream(int fd) {
    stream_ = fdopen(fd, "wb");
    if (stream_) return true;
    fail(errno);
    ::close(fd);
    discard();
    return false;
}

bool AtomicFile::open_temporary(const struct stat* existing) {
    const std::string directory = directory_of(target_path_);
    if (const int fd = open_unnamed(directory); fd >= 0) {
        unnamed_fd_ = fd;
        (void)flock(fd, LOCK_EX);  // held while it has a temporary name
        adopt_mode(fd, existing);
        // The stream has a copy: closing it keeps the file for its name.
        return open_stream(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    }
    // Short, so that a target name of any legal length still fits.
    std::string pattern = directory;
    if (!pattern.ends_with('/')) pattern += '/';
    pattern += ".flyover-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    remove_stale_temporaries(directory);
    int fd = -1;
    int error_number = 0;
    for (bool held = false; !held;) {
        const SignalsHeld signals_held;
        std::memcpy(name.data(), pattern.c_str(), pattern.size());
        fd = mkostemp(name.data(), O_CLOEXEC);
        error_number = errno;
        if (fd < 0) break;
        if (!(held = hold_temporary(fd))) ::close(fd);  // removed by another run: another name
        else note_temporary(name.data());
    }
    if (fd < 0) {
        if (error_number == EACCES || error_number == EPERM || error_number == EROFS)
            error_ = folder_refuses(error_number, directory);
        return fail(error_number);
    }
    temp_path_ = name.data();
    lock_fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);  // keeps the lock after the stream is closed
    adopt_mode(fd, existing);
    return open_stream(fd);
}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::fail(int error_number) {
    if (error_.empty()) error_ = std::strerror(error_number);
    return false;
}

void AtomicFile::never_replace(std::function<std::string(const std::string& taken)> next) {
    next_name_ = std::move(next);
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
    if (unnamed_fd_ >= 0) {
        ::close(unnamed_fd_);  // the file goes with its last descriptor
        unnamed_fd_ = -1;
    }
    release_lock();
}

void AtomicFile::release_lock() {
    if (lock_fd_ < 0) return;
    ::close(lock_fd_);
    lock_fd_ = -1;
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
    if (through_) return true;
    if (next_name_) return take_new_name();
    if (unnamed_fd_ >= 0) return link_unnamed_over_target();
    return rename_temporary_over_target();
}

bool AtomicFile::rename_temporary_over_target() {
    if (std::rename(temp_path_.c_str(), target_path_.c_str()) != 0) {
        fail(errno);
        discard();
        return false;
    }
    forget_temporary(temp_path_);
    temp_path_.clear();
    release_lock();
    return true;
}

// A name can only be given where none is: the file gets a temporary one,
// for the moment until the rename moves it over the target.
bool AtomicFile::link_unnamed_over_target() {
    const std::string directory = directory_of(target_path_);
    std::string name;
    for (int attempt = 0;; ++attempt) {
        name = random_temporary_name(directory);
        const SignalsHeld held;
        if (link_unnamed(unnamed_fd_, name)) {
            note_temporary(name);
            break;
        }
        if (errno != EEXIST || attempt == 100) {
            fail(errno);
            discard();
            return false;
        }
    }
    temp_path_ = name;
    lock_fd_ = unnamed_fd_;  // its lock stays until the rename
    unnamed_fd_ = -1;
    return rename_temporary_over_target();
}

bool AtomicFile::take_new_name() {
    for (std::string name = path_;;) {
        const bool named =
            unnamed_fd_ >= 0 ? link_unnamed(unnamed_fd_, name) : rename_without_replacing(temp_path_, name);
        if (named) {
            path_ = name;
            if (!temp_path_.empty()) forget_temporary(temp_path_);
            temp_path_.clear();
            discard();
            return true;
        }
        const int error_number = errno;
        if (error_number == EEXIST) name = next_name_(name);
        if (error_number != EEXIST || name.empty()) {
            fail(error_number);
            discard();
            return false;
        }
    }
}

namespace {

// The keys by which names of one file meet: the name itself (but for a
// "-" that stands for a descriptor), the descriptor it reaches, the file
// it reaches (not a character device, which takes any number), or where a
// file not there yet would be made.
std::vector<std::string> keys_of(const std::string& path, Dash dash) {
    std::vector<std::string> keys;
    int descriptor = -1;
    std::string target;
    if (path == "-" && dash != Dash::file) {
        descriptor = dash == Dash::standard_output ? STDOUT_FILENO : STDIN_FILENO;
    } else {
        keys.push_back("name " + path);
        int ignored = 0;
        if (!follow_links(path, target, ignored, descriptor)) return keys;
    }
    struct stat status {};
    const bool exists = descriptor >= 0 ? fstat(descriptor, &status) == 0 : stat(path.c_str(), &status) == 0;
    if (descriptor >= 0) keys.push_back("descriptor " + std::to_string(descriptor));
    if (exists) {
        if (!S_ISCHR(status.st_mode))
            keys.push_back("file " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino));
        return keys;
    }
    if (descriptor >= 0) return keys;
    // Not there yet: the same once links and directories are resolved.
    std::error_code ec;
    const auto where = std::filesystem::weakly_canonical(std::filesystem::absolute(target, ec), ec);
    if (!ec) keys.push_back("new " + where.string());
    return keys;
}

}  // namespace

int FileSet::find(const std::vector<std::string>& keys) const {
    for (const auto& key : keys) {
        if (const auto found = index_.find(key); found != index_.end()) return found->second;
    }
    return -1;
}

int FileSet::add(const std::string& path, Dash dash) {
    const auto keys = keys_of(path, dash);
    const int earlier = find(keys);
    for (const auto& key : keys) index_.emplace(key, count_);
    ++count_;
    return earlier;
}

bool FileSet::contains(const std::string& path, Dash dash) const { return find(keys_of(path, dash)) >= 0; }

bool same_file(const std::string& a, const std::string& b, Dash dash) {
    FileSet set;
    set.add(a, dash);
    return set.add(b, dash) >= 0;
}

std::string colliding_files(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs) {
    FileSet written;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const int earlier = written.add(outputs[i].path, Dash::standard_output);
        if (earlier >= 0) return outputs[std::size_t(earlier)].what + " and " + outputs[i].what + " name the same file";
    }
    for (const auto& input : inputs) {
        FileSet read;
        read.add(input.path, input.dash);
        for (const auto& output : outputs) {
            if (read.contains(output.path, Dash::standard_output))
                return output.what + " and " + input.what + " name the same file";
        }
    }
    return {};
}

void remove_temporary_files() noexcept {
    for (TemporaryChunk* chunk = &temporaries; chunk; chunk = chunk->next.load()) {
        for (auto& slot : chunk->slots) {
            if (slot.ready.load()) ::unlink(slot.path);
        }
    }
}

void use_named_temporary_files(bool named) { named_temporaries_only.store(named); }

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
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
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
