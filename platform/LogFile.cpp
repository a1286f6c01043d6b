#include "platform/LogFile.h"

#include "platform/Convert.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A symbolic link chain longer than this is refused, as the kernel refuses it.
constexpr int kMaxLinks = 40;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept {
        reset(other.fd_);
        other.fd_ = -1;
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes and reports the result (a delayed write error shows here on some file systems).
    int close() {
        const int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

[[noreturn]] void Fail(const std::string& shown, const std::string& what, int error) {
    throw IoError("Log file " + shown + ": " + what + ": " + std::strerror(error));
}

[[noreturn]] void Refuse(const std::string& shown, const std::string& why) {
    throw IoError("Log file " + shown + ": " + why);
}

const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISDIR(mode))
        return "a folder";
    return "not a regular file";
}

// The file the operator's path leads to, after the links that may be followed.
struct Target {
    Fd folder;        // the folder that holds it (opened as a path only)
    std::string dir;  // that folder's path, for messages
    std::string name; // its name in the folder
    bool exists = false;
    struct stat st {};
};

// The parts of a path between its slashes, empty ones and "." left out.
std::deque<std::string> Parts(const std::string& path) {
    std::deque<std::string> parts;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(begin, end - begin);
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        begin = end + 1;
    }
    return parts;
}

std::string Join(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// Walks the path one name at a time, as the kernel does, and follows a symbolic link (in a
// folder on the way or at its end) only where the kernel's protection of shared folders
// would: in a sticky folder that every user can write to, only a link that belongs to this
// user or to the folder's owner.
Target Resolve(const std::string& shown) {
    std::deque<std::string> parts = Parts(shown);
    if (parts.empty() || shown.back() == '/' || parts.back() == "..")
        Refuse(shown, "is not the name of a file");
    Target t;
    const auto startAt = [&t](bool absolute) {
        t.dir = absolute ? "/" : ".";
        t.folder.reset(::open(t.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    };
    startAt(shown.front() == '/');
    if (t.folder.get() < 0)
        Fail(shown, "could not open its folder " + t.dir, errno);
    int links = 0;
    while (!parts.empty()) {
        t.name = std::move(parts.front());
        parts.pop_front();
        const bool last = parts.empty();
        const std::string path = Join(t.dir, t.name);
        if (::fstatat(t.folder.get(), t.name.c_str(), &t.st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && last)
                return t;
            Fail(shown, (last ? "could not look at " : "could not open its folder ") + path, errno);
        }
        if (S_ISLNK(t.st.st_mode)) {
            struct stat folder {};
            if (::fstat(t.folder.get(), &folder) != 0)
                Fail(shown, "could not look at the folder " + t.dir, errno);
            const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
            if (shared && t.st.st_uid != ::geteuid() && t.st.st_uid != folder.st_uid)
                Refuse(shown, (path == shown ? std::string("is") : path + " is") +
                                  " a symbolic link of another user in the shared folder " + t.dir +
                                  ": not followed");
            if (++links > kMaxLinks)
                Fail(shown, "could not follow its symbolic links", ELOOP);
            std::array<char, 4096> buffer{};
            const ssize_t n = ::readlinkat(t.folder.get(), t.name.c_str(), buffer.data(), buffer.size());
            if (n < 0 || static_cast<std::size_t>(n) >= buffer.size())
                Fail(shown, "could not read the symbolic link " + path, n < 0 ? errno : ENAMETOOLONG);
            const std::string link(buffer.data(), static_cast<std::size_t>(n));
            std::deque<std::string> linked = Parts(link);
            if (linked.empty() && last)
                Refuse(shown, "leads to a folder, not a regular file: left as it is");
            parts.insert(parts.begin(), linked.begin(), linked.end());
            if (link.front() == '/') {
                startAt(true);
                if (t.folder.get() < 0)
                    Fail(shown, "could not open the folder /", errno);
            }
            continue;
        }
        if (last) {
            if (S_ISREG(t.st.st_mode)) {
                t.exists = true;
                return t;
            }
            Refuse(shown, std::string(path == shown ? "is " : "leads to " + path + ", ") +
                              KindOf(t.st.st_mode) + ", not a regular file: left as it is");
        }
        if (!S_ISDIR(t.st.st_mode))
            Fail(shown, "could not open its folder " + path, ENOTDIR);
        Fd next(::openat(t.folder.get(), t.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0)
            Fail(shown, "could not open its folder " + path, errno);
        t.folder = std::move(next);
        t.dir = path;
    }
    // A link to a folder (such as "."), or a path ending in "..": no file to write.
    Refuse(shown, "leads to a folder, not a regular file: left as it is");
}

mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Writes all of `bytes` from offset 0; -1 with errno set on failure, `written` then counts
// what reached the file.
int WriteAll(int fd, std::string_view bytes, std::size_t& written) {
    written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + written, bytes.size() - written, static_cast<off_t>(written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0) {
            errno = EIO;
            return -1;
        }
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

// The data on the disk before the name points at it; a file system that cannot sync is no error.
int Sync(int fd) {
    if (::fdatasync(fd) == 0 || errno == EINVAL || errno == EROFS)
        return 0;
    return -1;
}

std::string RandomName(const std::string& name) {
    static std::mt19937 random{std::random_device{}()};
    return name + "." + std::to_string(random() % 1000000000u);
}

// The new version is written to a file without a name in the target's folder, so a crash
// leaves nothing behind; file systems without such files get a named one. -1 when the
// folder does not allow a file (errno set).
int CreateBeside(const Target& t, bool& anonymous, std::string& tempName) {
    int fd = ::openat(t.folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    anonymous = fd >= 0;
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = RandomName(t.name);
        fd = ::openat(t.folder.get(), tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Gives the file without a name a name beside the target (so that it can be renamed over it).
int NameIt(const Target& t, int fd, std::string& tempName) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = RandomName(t.name);
        if (::linkat(AT_FDCWD, self.c_str(), t.folder.get(), tempName.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// The new version written beside the file and renamed over it. false (nothing changed) when
// the folder does not allow the file beside it or the old owner cannot be kept.
bool ReplaceAtomically(const std::string& shown, const Target& t, std::string_view bytes) {
    bool anonymous = false;
    std::string tempName;
    Fd fd(CreateBeside(t, anonymous, tempName));
    if (fd.get() < 0) {
        if (t.exists)
            return false;
        Fail(shown, "could not create it in the folder " + t.dir, errno);
    }
    bool named = !anonymous;
    const auto drop = [&] {
        fd.reset();
        if (named)
            ::unlinkat(t.folder.get(), tempName.c_str(), 0);
    };
    const auto discard = [&](const std::string& what, int error) {
        drop();
        Fail(shown, what, error);
    };
    if (t.exists) {
        const bool sameOwner = t.st.st_uid == ::geteuid() && t.st.st_gid == ::getegid();
        if (!sameOwner && ::fchown(fd.get(), t.st.st_uid, t.st.st_gid) != 0) {
            drop();
            return false;
        }
    }
    if (::fchmod(fd.get(), t.exists ? (t.st.st_mode & 07777) : NewFileMode()) != 0)
        discard("could not set the mode of its new version", errno);
    const std::string writing = "could not write its new version in the folder " + t.dir;
    std::size_t written = 0;
    if (WriteAll(fd.get(), bytes, written) != 0 || Sync(fd.get()) != 0)
        discard(writing, errno);
    if (anonymous) {
        if (NameIt(t, fd.get(), tempName) != 0)
            discard("could not give its new version a name in the folder " + t.dir, errno);
        named = true;
    }
    if (fd.close() != 0)
        discard(writing, errno);
    if (::renameat(t.folder.get(), tempName.c_str(), t.folder.get(), t.name.c_str()) != 0)
        discard("could not put its new version in place", errno);
    return true;
}

// The existing file rewritten where it is: same inode, owner and mode.
void RewriteInPlace(const std::string& shown, const Target& t, std::string_view bytes) {
    Fd fd(
        ::openat(t.folder.get(), t.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        Fail(shown, "could not open it for writing (its folder " + t.dir + " allows no new file beside it)",
             errno);
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0)
        Fail(shown, "could not look at it", errno);
    if (!S_ISREG(now.st_mode) || now.st_ino != t.st.st_ino || now.st_dev != t.st.st_dev)
        Refuse(shown, "was replaced by another file while it was opened: left as it is");
    std::size_t written = 0;
    if (WriteAll(fd.get(), bytes, written) != 0) {
        const int error = errno;
        // The log only grows: when the old content was a prefix of the new one, cutting the
        // file back to its old length leaves the previous version whole.
        const auto oldSize = static_cast<std::size_t>(now.st_size);
        if (written >= oldSize && oldSize <= bytes.size())
            (void)::ftruncate(fd.get(), now.st_size);
        Fail(shown, "could not write it in place", error);
    }
    if (::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0)
        Fail(shown, "could not cut it to its new length", errno);
    if (Sync(fd.get()) != 0 || fd.close() != 0)
        Fail(shown, "could not write it in place", errno);
}

} // namespace

void ReplaceFileContent(const std::string& path, std::string_view bytes) {
    const Target t = Resolve(path);
    if (t.exists && ::faccessat(t.folder.get(), t.name.c_str(), W_OK, AT_EACCESS) != 0)
        Fail(path, "could not open it for writing", errno);
    if (!ReplaceAtomically(path, t, bytes))
        RewriteInPlace(path, t, bytes);
}

} // namespace platform
