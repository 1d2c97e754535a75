#pragma once
// Where a save writes: the folder that receives the file, held open so that
// a folder moved or renamed during the write still receives it, and the
// file's name in that folder. Used by AtomicSave only.

#include <string>
#include <sys/stat.h>
#include <utility>

namespace corvelane {

// A file descriptor, closed with its holder.
class TFileDescriptor {
public:
    TFileDescriptor() = default;
    explicit TFileDescriptor(int fd) : fd_(fd) {}
    ~TFileDescriptor() { Reset(); }
    TFileDescriptor(TFileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TFileDescriptor& operator=(TFileDescriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    void Reset();

private:
    int fd_ = -1;
};

struct TSaveTarget {
    // The receiving folder: opened for reading where the caller may, so
    // that it can be flushed; a path descriptor (O_PATH) otherwise.
    TFileDescriptor folder;
    bool folderReadable = false;
    // The file's name in folder (never a link: links were followed).
    std::string name;
    // Whether something is there under that name; status describes it.
    bool exists = false;
    struct stat status {};
};

// Follows fileName one component at a time, each opened without following
// links (O_NOFOLLOW), and each symbolic link read (readlinkat) and spliced
// into the rest of the path, as the kernel would resolve it. A dangling link
// at the end names the file to create. Raises EFCreateError with:
// - msg::ForeignLinkInSharedFolder for a link in a sticky world-writable
//   folder whose owner is neither the caller nor the folder's owner (the
//   kernel's protected-symlinks rule, applied even where the system has it
//   switched off: such a link is how another user points a program at a
//   file they may not write themselves);
// - msg::TooManyLinkLevels past 40 links (a loop);
// - msg::CreateFileFailed with the system's error number when a folder of
//   the path is missing, is no folder or may not be searched.
TSaveTarget ResolveSaveTarget(const std::string& fileName);

} // namespace corvelane
