#include "platform/streams.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <linux/fs.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/save_target.h"

namespace corvelane {

// ---------------------------------------------------------------------------
// TStream

std::int64_t TStream::Size() {
    // Measures by seeking to the end and back, so it needs a seekable stream and leaves the
    // position unchanged when all three seeks succeed. TFileStream relies on this version.
    const std::int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

// Default for streams of fixed size, TFileStream among them; TMemoryStream and the save stream
// override it.
void TStream::SetSize(std::int64_t) {
    throw EStreamError("Le flux ne peut pas changer de taille");
}

void TStream::ReadBuffer(void* buffer, std::size_t count) {
    // A zero count never reaches Read, so the null data() of an empty vector is acceptable here.
    // After a short read the bytes already taken stay consumed: the position is not put back
    // before the exception.
    if (count != 0 && Read(buffer, count) != count) throw EReadError(msg::ReadError);
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EWriteError(msg::WriteError);
}

void TStream::WriteWord(std::uint16_t v) {
    std::uint8_t b[2];
    PutLE16(b, v);
    WriteBuffer(b, 2);
}

void TStream::WriteDWord(std::uint32_t v) {
    std::uint8_t b[4];
    PutLE32(b, v);
    WriteBuffer(b, 4);
}

// ---------------------------------------------------------------------------
// TMemoryStream

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
    // Seek may leave the position beyond the end; without this test the unsigned subtraction below
    // would wrap to a huge count. With 10 bytes and the position at 8, a request for 5 returns 2.
    if (pos_ >= data_.size()) return 0;
    const std::size_t n = std::min(count, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
    // An empty write must not extend the data, even when the position lies beyond the end.
    if (count == 0) return 0;
    if (pos_ + count > data_.size()) {
        // At least doubles the capacity, so that many small writes do not reallocate each time: 10
        // bytes added to a full 100-byte block reserve 200, not 110. The resize then fills any gap
        // between the old end and the position with zeros.
        if (pos_ + count > data_.capacity()) data_.reserve(std::max(pos_ + count, data_.capacity() * 2));
        data_.resize(pos_ + count);
    }
    std::memcpy(data_.data() + pos_, buffer, count);
    pos_ += count;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent) base = static_cast<std::int64_t>(pos_);
    if (origin == TSeekOrigin::soEnd) base = static_cast<std::int64_t>(data_.size());
    // Only a negative target is refused, and the position then stays as it was. A target past the
    // end is kept without growing the data; a later Write does that.
    const std::int64_t target = base + offset;
    if (target < 0) throw EStreamError("Position de flux incorrecte");
    pos_ = static_cast<std::size_t>(target);
    return target;
}

void TMemoryStream::SetSize(std::int64_t size) {
    if (size < 0) throw EStreamError("Taille de flux incorrecte");
    // Growth adds zero bytes and keeps the position; shrinking pulls a position beyond the new end
    // back to it.
    data_.resize(static_cast<std::size_t>(size));
    pos_ = std::min(pos_, data_.size());
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, TFileStream::fmOpenRead);
    LoadFromStream(file);
}

void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    const std::int64_t size = source.Size();
    // Reads into a separate vector and moves it in only once complete, so a failed read leaves
    // this stream's data and position untouched.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
    source.ReadBuffer(data.data(), data.size());
    data_ = std::move(data);
    pos_ = 0;
}

// ---------------------------------------------------------------------------
// TFileStream

TFileStream::TFileStream(const std::string& fileName, Mode mode) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
    // come; anything but a regular file is refused before a byte is read.
    fd_ = ::open(fileName.c_str(), (mode == fmOpenRead ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0)
        throw EFOpenError(TMessageCode::OpenFileFailed, Format(msg::OpenFileFailed, {fileName}), {fileName},
                          errno);
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw EFOpenError(TMessageCode::NotARegularFileToOpen, Format(msg::NotARegularFileToOpen, {fileName}),
                          {fileName});
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

std::size_t ReadAll(int fd, void* buffer, std::size_t count) {
    std::size_t done = 0;
    // One read may deliver less than asked, so it repeats until the count is reached. A signal
    // interruption is retried; end of file and an error both end the loop, and the caller sees
    // only a short count.
    while (done < count) {
        const ssize_t n = ::read(fd, static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Returns a short count when a write fails and leaves errno from that write in place;
// AtomicFileStream reads it straight afterwards, so no other call may come between.
std::size_t WriteAll(int fd, const void* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, static_cast<const char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::int64_t SeekFd(int fd, std::int64_t offset, TSeekOrigin origin) {
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    const off_t r = ::lseek(fd, static_cast<off_t>(offset), whence);
    if (r < 0) throw EStreamError("Position de flux incorrecte");
    return static_cast<std::int64_t>(r);
}

} // namespace

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
    return ReadAll(fd_, buffer, count);
}
std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
    return WriteAll(fd_, buffer, count);
}
std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    return SeekFd(fd_, offset, origin);
}

// ---------------------------------------------------------------------------
// AtomicSave

namespace {

// Shared by all saves in the process and consulted on each write, so a change also affects a save
// already running.
AtomicSaveHooks g_hooks;

// The temporary file as the writer sees it: buffered, seekable (writers patch
// sizes and offsets after the fact) and able to fail on purpose in tests.
class AtomicFileStream : public TStream {
public:
    // Borrows the descriptor: AtomicSave closes it, because it must check the result of close
    // before renaming.
    explicit AtomicFileStream(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }

    std::size_t Read(void* buffer, std::size_t count) override {
        // Buffered bytes belong before the read position, so they must reach the file first; this
        // also brings the descriptor's offset level with pos_.
        if (!Flush()) return 0;
        const std::size_t n = ReadAll(fd_, buffer, count);
        pos_ += static_cast<std::int64_t>(n);
        return n;
    }

    std::size_t Write(const void* buffer, std::size_t count) override {
        std::size_t allowed = count;
        if (g_hooks.failAfterBytes >= 0) {
            // Counts bytes accepted in total, not the position, so rewriting a header uses up the
            // allowance too. With a limit of 10 and 8 already written, a write of 5 takes 2 and
            // WriteBuffer then raises EWriteError.
            const std::int64_t left = std::max<std::int64_t>(0, g_hooks.failAfterBytes - written_);
            allowed =
                static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(count)));
            if (allowed < count) lastError_ = g_hooks.failError;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        // A block as large as the buffer goes straight to the file, after a flush that keeps the
        // bytes in order.
        if (allowed >= kBufferSize) {
            if (!Flush()) return 0;
            const std::size_t n = WriteAll(fd_, bytes, allowed);
            if (n < allowed) lastError_ = errno;
            Advance(n);
            return n;
        }
        // Flushes before the buffer would pass its reserved size: 60000 bytes held plus 6000 new
        // exceed 65536, so the 60000 are written and the 6000 start the next load.
        if (buffer_.size() + allowed > kBufferSize && !Flush()) return 0;
        buffer_.insert(buffer_.end(), bytes, bytes + allowed);
        Advance(allowed);
        return allowed;
    }

    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        // Asking for the position is answered from pos_ without a flush, so writers can call
        // Position often at no cost. Any real move flushes first, since the buffered bytes belong
        // at the old offset.
        if (origin == TSeekOrigin::soCurrent && offset == 0) return pos_;
        if (!Flush()) throw EWriteError(msg::WriteError);
        pos_ = SeekFd(fd_, offset, origin);
        return pos_;
    }

    std::int64_t Size() override {
        if (!Flush()) throw EWriteError(msg::WriteError);
        struct stat st;
        if (::fstat(fd_, &st) != 0) throw EStreamError(msg::ReadError);
        return static_cast<std::int64_t>(st.st_size);
    }

    void SetSize(std::int64_t size) override {
        // ftruncate leaves the descriptor's offset alone, so a position beyond the new end is
        // moved back by hand; otherwise the next write would leave a gap of zeros.
        if (!Flush() || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) throw EWriteError(msg::WriteError);
        if (pos_ > size) Seek(size, TSeekOrigin::soBeginning);
    }

    // Writes what is buffered; false when the file took less.
    bool Flush() {
        if (buffer_.empty()) return true;
        const std::size_t n = WriteAll(fd_, buffer_.data(), buffer_.size());
        const bool ok = n == buffer_.size();
        if (!ok) lastError_ = errno;
        // Emptied even after a failure, so a later flush does not write part of the same bytes
        // twice. The failure remains recorded in lastError_.
        buffer_.clear();
        return ok;
    }

    // The error number of the last write the file took short, 0 for none.
    int LastError() const { return lastError_; }

private:
    static constexpr std::size_t kBufferSize = 1 << 16;
    void Advance(std::size_t n) {
        pos_ += static_cast<std::int64_t>(n);
        written_ += static_cast<std::int64_t>(n);
    }
    int fd_;
    std::vector<std::uint8_t> buffer_;
    // The logical position: the descriptor's offset plus the bytes still in the buffer.
    std::int64_t pos_ = 0;
    std::int64_t written_ = 0;
    int lastError_ = 0;
};

[[noreturn]] void CannotCreate(const std::string& fileName, int error) {
    throw EFCreateError(TMessageCode::CreateFileFailed, Format(msg::CreateFileFailed, {fileName}), {fileName},
                        error);
}

// "." NAME "." beside the target, NAME cut so that the temporary's whole
// name (six more characters) fits the folder's longest file name (cut on
// a character boundary, not inside a UTF-8 sequence): a target of a legal
// name must not fail for its temporary's sake.
std::string TemporaryPrefix(int folder, const std::string& base) {
    const long longest = ::fpathconf(folder, _PC_NAME_MAX);
    const std::size_t room = static_cast<std::size_t>(longest > 0 ? longest : 255);
    constexpr std::size_t kAdded = 1 + 7; // "." and ".XXXXXX"
    std::size_t keep = base.size();
    if (keep + kAdded > room) {
        keep = room > kAdded ? room - kAdded : 0;
        while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
            --keep;
    }
    return "." + base.substr(0, keep) + ".";
}

// Named temporaries that exist right now, for the signal handler, which may
// neither allocate nor lock: blocks of fixed slots in a list that only
// grows (a block is added, outside the handler, when every slot is taken,
// and never freed), so that any number of saves at once is known and the
// handler walks it without a lock. A slot is free (0), being filled (1) or
// names a live temporary (2), by its folder's descriptor and its name, so
// that a folder renamed meanwhile loses its temporary too.
struct TemporarySlot {
    std::atomic<int> state{0};
    int folder = -1;
    char name[NAME_MAX + 1];
};
struct TemporaryBlock {
    static constexpr int kSlots = 64;
    TemporarySlot slots[kSlots];
    std::atomic<TemporaryBlock*> next{nullptr};
};
TemporaryBlock g_temporaries;
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<TemporaryBlock*>::is_always_lock_free);

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previousActions[std::size(kCleanupSignals)];

// Async-signal-safe: unlinkat, sigaction and raise only.
void OnTerminatingSignal(int signal) {
    const int savedErrno = errno;
    for (TemporaryBlock* block = &g_temporaries; block != nullptr; block = block->next.load(std::memory_order_acquire))
        for (TemporarySlot& slot : block->slots)
            if (slot.state.load(std::memory_order_acquire) == 2) ::unlinkat(slot.folder, slot.name, 0);
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
        if (kCleanupSignals[i] != signal) continue;
        const struct sigaction& previous = g_previousActions[i];
        if (previous.sa_handler == SIG_DFL) {
            // The program ends as the signal would have ended it.
            ::sigaction(signal, &previous, nullptr);
            ::raise(signal);
        } else if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signal);
        }
    }
    errno = savedErrno;
}

void InstallTemporaryCleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
            struct sigaction previous {};
            if (::sigaction(kCleanupSignals[i], nullptr, &previous) != 0) continue;
            // An ignored signal (nohup) stays ignored; it ends nothing.
            if (previous.sa_handler == SIG_IGN || (previous.sa_flags & SA_SIGINFO) != 0) continue;
            // Stored before the handler is installed, since the handler may run at once and reads
            // it.
            g_previousActions[i] = previous;
            struct sigaction action {};
            action.sa_handler = OnTerminatingSignal;
            // Blocks other signals while the handler runs. The signal it raises itself therefore
            // stays pending until the handler returns, and then ends the program.
            sigfillset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            ::sigaction(kCleanupSignals[i], &action, nullptr);
        }
    });
}

// Holds a slot for one named temporary from its creation to its rename or
// removal.
class LiveTemporary {
public:
    LiveTemporary() = default;
    LiveTemporary(const LiveTemporary&) = delete;
    LiveTemporary& operator=(const LiveTemporary&) = delete;
    ~LiveTemporary() { Withdraw(); }
    void Announce(int folder, const std::string& name) {
        if (name.size() > NAME_MAX) return;
        TemporaryBlock* last = nullptr;
        for (TemporaryBlock* block = &g_temporaries; block != nullptr;
             block = block->next.load(std::memory_order_acquire)) {
            for (TemporarySlot& candidate : block->slots)
                if (Claim(candidate, folder, name)) return;
            last = block;
        }
        // Every slot is taken: a new block, its first slot ours before the
        // handler can see it, linked at the end of the list.
        auto* added = new (std::nothrow) TemporaryBlock;
        if (added == nullptr) return;
        Claim(added->slots[0], folder, name);
        TemporaryBlock* expected = nullptr;
        while (!last->next.compare_exchange_weak(expected, added, std::memory_order_acq_rel)) {
            if (expected != nullptr) last = expected;
            expected = nullptr;
        }
    }
    void Withdraw() {
        if (slot_ != nullptr) slot_->state.store(0, std::memory_order_release);
        slot_ = nullptr;
    }

private:
    bool Claim(TemporarySlot& candidate, int folder, const std::string& name) {
        int expected = 0;
        if (!candidate.state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return false;
        candidate.folder = folder;
        std::memcpy(candidate.name, name.c_str(), name.size() + 1);
        candidate.state.store(2, std::memory_order_release);
        slot_ = &candidate;
        return true;
    }
    TemporarySlot* slot_ = nullptr;
};

// Blocks the cleanup signals while it lives, so that a temporary is never
// created without being announced, nor left between its link and its rename.
class CleanupSignalsBlocked {
public:
    CleanupSignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : kCleanupSignals)
            sigaddset(&set, signal);
        ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~CleanupSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
    CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

// The temporary being written: unnamed (O_TMPFILE) where the file system
// has them, so that nothing is left if the process dies, however it dies;
// else named, announced to the signal cleanup. An unnamed one holds an
// exclusive lock (flock) from creation on, which dies with the process: once
// linked beside the target, a file under its name that nobody holds is left
// over from a killed save. (Named temporaries never take the lock: the file
// systems that lack O_TMPFILE are mostly network ones, where a lock is a
// round trip to a server that may not answer, and their names, of letters
// and digits, can never be a link name.)
struct Temporary {
    TFileDescriptor fd;
    std::string name; // empty while unnamed
    LiveTemporary live;
};

// The six characters after the prefix of the names tried when the unnamed
// temporary is linked beside the target: few and fixed, so that the next
// save of the same target finds what a killed one left there.
std::string LinkSuffix(int attempt) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "new-%02d", attempt);
    return suffix;
}
constexpr int kLinkNames = 100;

// Creates a named temporary, announced, never over an existing file.
int CreateNamedTemporary(int folder, const std::string& prefix, Temporary& temporary) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t bits = (static_cast<std::uint64_t>(::getpid()) << 32) ^
                         static_cast<std::uint64_t>(::time(nullptr)) ^
                         (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) {
            bits = bits * 6364136223846793005ull + 1442695040888963407ull;
            name += kLetters[(bits >> 33) % (sizeof kLetters - 1)];
        }
        const CleanupSignalsBlocked blocked;
        const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            temporary.fd = TFileDescriptor(fd);
            temporary.name = name;
            temporary.live.Announce(folder, name);
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// Whether an unnamed temporary can be linked: through /proc by anyone, or
// by root without it (AT_EMPTY_PATH needs a privilege on older kernels).
bool CanLinkUnnamed() {
    static const bool procMounted = ::access("/proc/self/fd", F_OK) == 0;
    return procMounted || ::geteuid() == 0;
}

// Creates the temporary with the mode a new file gets (0666 less the
// umask, applied by the system); 0 or the system's error number.
int CreateTemporary(const TSaveTarget& target, Temporary& temporary) {
    if (!g_hooks.namedTemporaryOnly && CanLinkUnnamed()) {
        const int fd = ::openat(target.folder.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) {
            temporary.fd = TFileDescriptor(fd);
            ::flock(fd, LOCK_EX);
            return 0;
        }
        // Kernels and file systems without O_TMPFILE say one of these.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    }
    return CreateNamedTemporary(target.folder.Get(), TemporaryPrefix(target.folder.Get(), target.name), temporary);
}

// Whether the file under the name forbids the caller to write it, which
// the rename would otherwise get around, since it needs only the folder's
// permission. For a user, the system's answer for the file (faccessat with
// the effective ids: mode, owner, access lists, the immutable attribute);
// root may write anything, so for root only a file with no write bit for
// anyone is protected. For both, the immutable and append-only attributes.
bool IsWriteProtected(const TSaveTarget& target) {
    const int folder = target.folder.Get();
    const char* name = target.name.c_str();
    if (::geteuid() != 0) {
        // EROFS and the like are no protection of the file's own: the save
        // fails on them later with its reason.
        if (::faccessat(folder, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0 &&
            (errno == EACCES || errno == EPERM))
            return true;
    } else if ((target.status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return true;
    }
    // The attributes are asked of an open file; one the caller may not read
    // keeps its secret, and a rename over it then fails with EPERM.
    const TFileDescriptor file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status;
    if (!file.Valid() || ::fstat(file.Get(), &status) != 0 || status.st_ino != target.status.st_ino ||
        status.st_dev != target.status.st_dev)
        return false;
    int flags = 0;
    return ::ioctl(file.Get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

// The replaced file's owner and group where the process may give them, then
// its mode. fchown clears the setuid and setgid bits, and they are set
// again only with the owner (and, for setgid, the group) they were given
// for: a root-owned copy of another user's setuid file is never made.
void KeepAttributes(int fd, const struct stat& old) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    struct stat now;
    if (::fstat(fd, &now) != 0) throw EWriteError(msg::WriteError, errno);
    mode_t mode = old.st_mode & 07777;
    if (now.st_uid != old.st_uid) mode &= ~(S_ISUID | S_ISGID);
    if (now.st_gid != old.st_gid) mode &= ~S_ISGID;
    if (::fchmod(fd, mode) != 0) throw EWriteError(msg::WriteError, errno);
}

void AtStep(TSaveStep step) {
    if (g_hooks.atStep) g_hooks.atStep(step);
}

// Gives the unnamed temporary a name in the folder; 0 or the system's
// error number. Through /proc, as any user may; AT_EMPTY_PATH where /proc
// is not mounted (it needs a privilege on older kernels).
int LinkUnnamed(int fd, int folder, const std::string& name) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    return ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// Removes a linked temporary left by a save killed between its link and
// its rename: a file of one link whose lock nobody holds. A live save's
// temporary is locked; anything else under the name is left alone.
bool RemoveLeftover(int folder, const std::string& name) {
    const TFileDescriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status, now;
    if (!file.Valid() || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
        ::flock(file.Get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != status.st_ino ||
        now.st_dev != status.st_dev)
        return false;
    return ::unlinkat(folder, name.c_str(), 0) == 0;
}

// Puts the complete, durable temporary in the target's place. A new file
// is linked under the target's own name at once; an existing one is
// replaced by a rename, since a link cannot replace, from a name beside it.
void Publish(const TSaveTarget& target, Temporary& temporary, const std::string& fileName) {
    const int folder = target.folder.Get();
    const int fd = temporary.fd.Get();
    // A SIGINT now waits for the rename: the file is whole.
    const CleanupSignalsBlocked blocked;
    if (temporary.name.empty()) {
        AtStep(TSaveStep::BeforeLink);
        if (!target.exists) {
            const int error = LinkUnnamed(fd, folder, target.name);
            if (error == 0) return;
            // Another writer's file came first: it is replaced.
            if (error != EEXIST) CannotCreate(fileName, error);
        }
        const std::string prefix = TemporaryPrefix(folder, target.name);
        for (int attempt = 0; attempt < kLinkNames && temporary.name.empty(); ++attempt) {
            const std::string name = prefix + LinkSuffix(attempt);
            int error = LinkUnnamed(fd, folder, name);
            if (error == EEXIST && RemoveLeftover(folder, name)) error = LinkUnnamed(fd, folder, name);
            if (error == 0)
                temporary.name = name;
            else if (error != EEXIST)
                CannotCreate(fileName, error);
        }
        if (temporary.name.empty()) CannotCreate(fileName, EEXIST);
    }
    AtStep(TSaveStep::BeforeRename);
    if (::renameat(folder, temporary.name.c_str(), folder, target.name.c_str()) != 0)
        CannotCreate(fileName, errno);
    temporary.name.clear();
    temporary.live.Withdraw();
}

} // namespace

void SetAtomicSaveHooksForTesting(const AtomicSaveHooks& hooks) {
    g_hooks = hooks;
}

void AtomicSave(const std::string& fileName, const std::function<void(TStream&)>& writer) {
    const TSaveTarget target = ResolveSaveTarget(fileName);
    // A device, FIFO, socket or folder is not replaced by a picture.
    if (target.exists && !S_ISREG(target.status.st_mode))
        throw EFCreateError(TMessageCode::NotARegularFileToReplace,
                            Format(msg::NotARegularFileToReplace, {fileName}), {fileName});
    if (target.exists && IsWriteProtected(target))
        throw EFCreateError(TMessageCode::WriteProtectedFileToReplace,
                            Format(msg::WriteProtectedFileToReplace, {fileName}), {fileName});

    InstallTemporaryCleanup();
    Temporary temporary;
    if (const int error = CreateTemporary(target, temporary)) CannotCreate(fileName, error);

    std::unique_ptr<AtomicFileStream> stream;
    try {
        stream = std::make_unique<AtomicFileStream>(temporary.fd.Get());
        writer(*stream);
        if (!stream->Flush()) throw EWriteError(msg::WriteError, stream->LastError());
        if (target.exists) KeepAttributes(temporary.fd.Get(), target.status);
        // A full disk or quota may show only when the data reaches it.
        if (::fsync(temporary.fd.Get()) != 0) throw EWriteError(msg::WriteError, errno);
        Publish(target, temporary, fileName);
    } catch (Exception& e) {
        // A writer's short write raised the stream's plain error: say why.
        if (e.SystemError() == 0 && stream) e.SetSystemError(stream->LastError());
        if (!temporary.name.empty()) ::unlinkat(target.folder.Get(), temporary.name.c_str(), 0);
        throw;
    } catch (...) {
        if (!temporary.name.empty()) ::unlinkat(target.folder.Get(), temporary.name.c_str(), 0);
        throw;
    }
    // The new name is durable only once the folder is.
    if (target.folderReadable && ::fsync(target.folder.Get()) != 0 && errno != EINVAL)
        throw EWriteError(msg::WriteError, errno);
}

} // namespace corvelane
