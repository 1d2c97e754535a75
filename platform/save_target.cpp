#include "platform/save_target.h"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <unistd.h>

#include "platform/exceptions.h"
#include "platform/types.h"

namespace corvelane {

void TFileDescriptor::Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

// The kernel's own limit on links followed in one lookup (MAXSYMLINKS).
constexpr int kMostLinks = 40;

[[noreturn]] void Refuse(TMessageCode code, const char* text, const std::string& fileName, int error = 0) {
    throw EFCreateError(code, Format(text, {fileName}), {fileName}, error);
}

[[noreturn]] void CannotCreate(const std::string& fileName, int error) {
    Refuse(TMessageCode::CreateFileFailed, msg::CreateFileFailed, fileName, error);
}

// The components of a path that move the walk: "" and "." do not.
void PushComponents(const std::string& path, std::deque<std::string>& rest) {
    std::deque<std::string> parts;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        std::string::size_type end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    rest.insert(rest.begin(), parts.begin(), parts.end());
}

TFileDescriptor OpenRoot(const std::string& fileName, bool absolute) {
    TFileDescriptor root(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid()) CannotCreate(fileName, errno);
    return root;
}

// The kernel's protected-symlinks rule: in a sticky folder anyone may
// write, only links of the caller or of the folder's owner are followed.
void RequireFollowableLink(int folder, const struct stat& link, const std::string& fileName) {
    struct stat parent;
    if (::fstat(folder, &parent) != 0) CannotCreate(fileName, errno);
    const bool shared = (parent.st_mode & S_ISVTX) != 0 && (parent.st_mode & S_IWOTH) != 0;
    if (shared && link.st_uid != ::geteuid() && link.st_uid != parent.st_uid)
        Refuse(TMessageCode::ForeignLinkInSharedFolder, msg::ForeignLinkInSharedFolder, fileName);
}

std::string LinkText(int link, const struct stat& status, const std::string& fileName) {
    // st_size is the text's length, except on file systems that say 0.
    std::string text(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 4095) + 1, '\0');
    const ssize_t n = ::readlinkat(link, "", text.data(), text.size());
    if (n < 0) CannotCreate(fileName, errno);
    // Longer than its size said: it changed under us; no answer is sure.
    if (static_cast<std::size_t>(n) >= text.size()) CannotCreate(fileName, ELOOP);
    text.resize(static_cast<std::size_t>(n));
    if (text.empty()) CannotCreate(fileName, ENOENT);
    return text;
}

} // namespace

TSaveTarget ResolveSaveTarget(const std::string& fileName) {
    if (fileName.empty()) CannotCreate(fileName, ENOENT);
    TSaveTarget target;
    target.folder = OpenRoot(fileName, fileName.front() == '/');
    std::deque<std::string> rest;
    PushComponents(fileName, rest);
    // "x/" names a folder, never a file to create.
    bool folderOnly = fileName.back() == '/';
    int links = 0;
    for (;;) {
        if (rest.empty()) {
            // The path ends on a folder ("/", ".", "a/.."): nothing to replace there.
            target.name = ".";
            target.exists = ::fstat(target.folder.Get(), &target.status) == 0;
            break;
        }
        const std::string part = std::move(rest.front());
        rest.pop_front();
        const bool last = rest.empty();
        // O_PATH opens anything without reading it, a FIFO or device
        // included, and with O_NOFOLLOW a link itself.
        TFileDescriptor entry(::openat(target.folder.Get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry.Valid()) {
            if (errno == ENOENT && last && !folderOnly) {
                target.name = part;
                break;
            }
            CannotCreate(fileName, errno);
        }
        struct stat status;
        if (::fstat(entry.Get(), &status) != 0) CannotCreate(fileName, errno);
        if (S_ISLNK(status.st_mode)) {
            if (++links > kMostLinks)
                Refuse(TMessageCode::TooManyLinkLevels, msg::TooManyLinkLevels, fileName);
            RequireFollowableLink(target.folder.Get(), status, fileName);
            const std::string text = LinkText(entry.Get(), status, fileName);
            if (last && text.back() == '/') folderOnly = true;
            PushComponents(text, rest);
            if (text.front() == '/') target.folder = OpenRoot(fileName, true);
            continue;
        }
        if (last && !S_ISDIR(status.st_mode)) {
            if (folderOnly) CannotCreate(fileName, ENOTDIR);
            target.name = part;
            target.exists = true;
            target.status = status;
            break;
        }
        if (!S_ISDIR(status.st_mode)) CannotCreate(fileName, ENOTDIR);
        target.folder = std::move(entry);
        if (last) {
            // A folder under the name: said as such by the caller.
            target.name = ".";
            target.exists = true;
            target.status = status;
            break;
        }
    }
    // Reading the folder lets it be flushed after the rename; a folder the
    // caller may only search and write still receives the file.
    TFileDescriptor readable(::openat(target.folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable.Valid()) {
        target.folder = std::move(readable);
        target.folderReadable = true;
    }
    return target;
}

} // namespace corvelane
