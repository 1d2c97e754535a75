#include "platform/streams.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/file_names.h"

namespace corvelane {

// ---------------------------------------------------------------------------
// TStream

std::int64_t TStream::Size() {
    const std::int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(std::int64_t) {
    throw EStreamError("Le flux ne peut pas changer de taille");
}

void TStream::ReadBuffer(void* buffer, std::size_t count) {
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
    if (pos_ >= data_.size()) return 0;
    const std::size_t n = std::min(count, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
    if (count == 0) return 0;
    if (pos_ + count > data_.size()) {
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
    const std::int64_t target = base + offset;
    if (target < 0) throw EStreamError("Position de flux incorrecte");
    pos_ = static_cast<std::size_t>(target);
    return target;
}

void TMemoryStream::SetSize(std::int64_t size) {
    if (size < 0) throw EStreamError("Taille de flux incorrecte");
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
    while (done < count) {
        const ssize_t n = ::read(fd, static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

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

AtomicSaveHooks g_hooks;

// The temporary file as the writer sees it: buffered, seekable (writers patch
// sizes and offsets after the fact) and able to fail on purpose in tests.
class AtomicFileStream : public TStream {
public:
    explicit AtomicFileStream(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }

    std::size_t Read(void* buffer, std::size_t count) override {
        if (!Flush()) return 0;
        const std::size_t n = ReadAll(fd_, buffer, count);
        pos_ += static_cast<std::int64_t>(n);
        return n;
    }

    std::size_t Write(const void* buffer, std::size_t count) override {
        std::size_t allowed = count;
        if (g_hooks.failAfterBytes >= 0) {
            const std::int64_t left = std::max<std::int64_t>(0, g_hooks.failAfterBytes - written_);
            allowed =
                static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(count)));
            if (allowed < count) lastError_ = g_hooks.failError;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        if (allowed >= kBufferSize) {
            if (!Flush()) return 0;
            const std::size_t n = WriteAll(fd_, bytes, allowed);
            if (n < allowed) lastError_ = errno;
            Advance(n);
            return n;
        }
        if (buffer_.size() + allowed > kBufferSize && !Flush()) return 0;
        buffer_.insert(buffer_.end(), bytes, bytes + allowed);
        Advance(allowed);
        return allowed;
    }

    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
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
        if (!Flush() || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) throw EWriteError(msg::WriteError);
        if (pos_ > size) Seek(size, TSeekOrigin::soBeginning);
    }

    // Writes what is buffered; false when the file took less.
    bool Flush() {
        if (buffer_.empty()) return true;
        const std::size_t n = WriteAll(fd_, buffer_.data(), buffer_.size());
        const bool ok = n == buffer_.size();
        if (!ok) lastError_ = errno;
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
    std::int64_t pos_ = 0;
    std::int64_t written_ = 0;
    int lastError_ = 0;
};

// The folder that receives the temporary file: "." for a bare name.
std::string FolderOf(const std::string& fileName) {
    const std::string folder = ExtractFileDir(fileName);
    return folder.empty() ? "." : folder;
}

// The file a save writes: symbolic links are followed to what they name, so
// that the link stays and a dangling one creates its file. exists tells
// whether that file is there; st then describes it.
std::string SaveTarget(const std::string& fileName, bool& exists, struct stat& st) {
    std::string target = fileName;
    for (int hops = 0; hops < 40; ++hops) {
        if (::lstat(target.c_str(), &st) != 0) {
            exists = false;
            return target;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            return target;
        }
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) break;
        link.resize(static_cast<std::size_t>(n));
        target = link.front() == '/' ? link : FolderOf(target) + "/" + link;
    }
    throw EFCreateError(TMessageCode::CreateFileFailed, Format(msg::CreateFileFailed, {fileName}),
                        {fileName});
}

// ".NAME.XXXXXX" beside the target, NAME cut so that the whole fits the
// folder's longest file name (cut on a character boundary, not inside a
// UTF-8 sequence): a target of a legal name must not fail for its
// temporary's sake.
std::string TemporaryPattern(const std::string& folder, const std::string& base) {
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t room = static_cast<std::size_t>(longest > 0 ? longest : 255);
    constexpr std::size_t kAdded = 1 + 7; // "." and ".XXXXXX"
    std::size_t keep = base.size();
    if (keep + kAdded > room) {
        keep = room > kAdded ? room - kAdded : 0;
        while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
            --keep;
    }
    return folder + "/." + base.substr(0, keep) + ".";
}

// Temporaries that exist right now, for the signal handler, which may
// neither allocate nor lock: blocks of fixed slots in a list that only
// grows (a block is added, outside the handler, when every slot is taken,
// and never freed), so that any number of saves at once is known and the
// handler walks it without a lock. A slot is free (0), being filled (1) or
// names a live temporary (2).
struct TemporarySlot {
    std::atomic<int> state{0};
    char name[PATH_MAX];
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

// Async-signal-safe: unlink, sigaction and raise only.
void OnTerminatingSignal(int signal) {
    const int savedErrno = errno;
    for (TemporaryBlock* block = &g_temporaries; block != nullptr; block = block->next.load(std::memory_order_acquire))
        for (TemporarySlot& slot : block->slots)
            if (slot.state.load(std::memory_order_acquire) == 2) ::unlink(slot.name);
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
            g_previousActions[i] = previous;
            struct sigaction action {};
            action.sa_handler = OnTerminatingSignal;
            sigfillset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            ::sigaction(kCleanupSignals[i], &action, nullptr);
        }
    });
}

// Holds a slot for one temporary from its creation to its rename or removal.
class LiveTemporary {
public:
    LiveTemporary() = default;
    LiveTemporary(const LiveTemporary&) = delete;
    LiveTemporary& operator=(const LiveTemporary&) = delete;
    ~LiveTemporary() { Withdraw(); }
    void Announce(const std::string& name) {
        if (name.size() >= PATH_MAX) return;
        TemporaryBlock* last = nullptr;
        for (TemporaryBlock* block = &g_temporaries; block != nullptr;
             block = block->next.load(std::memory_order_acquire)) {
            for (TemporarySlot& candidate : block->slots)
                if (Claim(candidate, name)) return;
            last = block;
        }
        // Every slot is taken: a new block, its first slot ours before the
        // handler can see it, linked at the end of the list.
        auto* added = new (std::nothrow) TemporaryBlock;
        if (added == nullptr) return;
        Claim(added->slots[0], name);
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
    bool Claim(TemporarySlot& candidate, const std::string& name) {
        int expected = 0;
        if (!candidate.state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return false;
        std::memcpy(candidate.name, name.c_str(), name.size() + 1);
        candidate.state.store(2, std::memory_order_release);
        slot_ = &candidate;
        return true;
    }
    TemporarySlot* slot_ = nullptr;
};

// Blocks the cleanup signals while it lives, so that a temporary is never
// created without being announced.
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

// Creates the temporary, announced, with the mode a new file gets (0666
// less the umask, applied by the system), never over an existing file.
int CreateTemporary(const std::string& pattern, std::string& name, LiveTemporary& live) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t bits = (static_cast<std::uint64_t>(::getpid()) << 32) ^
                         static_cast<std::uint64_t>(::time(nullptr)) ^
                         (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = pattern;
        for (int i = 0; i < 6; ++i) {
            bits = bits * 6364136223846793005ull + 1442695040888963407ull;
            name += kLetters[(bits >> 33) % (sizeof kLetters - 1)];
        }
        const CleanupSignalsBlocked blocked;
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            live.Announce(name);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

} // namespace

void SetAtomicSaveHooksForTesting(const AtomicSaveHooks& hooks) {
    g_hooks = hooks;
}

void AtomicSave(const std::string& fileName, const std::function<void(TStream&)>& writer) {
    bool exists = false;
    struct stat st;
    const std::string target = SaveTarget(fileName, exists, st);
    // A device, FIFO, socket or folder is not replaced by a picture.
    if (exists && !S_ISREG(st.st_mode))
        throw EFCreateError(TMessageCode::NotARegularFileToReplace,
                            Format(msg::NotARegularFileToReplace, {fileName}), {fileName});

    InstallTemporaryCleanup();
    std::string tempName;
    LiveTemporary live;
    const int fd = CreateTemporary(TemporaryPattern(FolderOf(target), ExtractFileName(target)), tempName, live);
    if (fd < 0)
        throw EFCreateError(TMessageCode::CreateFileFailed, Format(msg::CreateFileFailed, {fileName}),
                            {fileName}, errno);

    bool open = true;
    std::unique_ptr<AtomicFileStream> stream;
    try {
        stream = std::make_unique<AtomicFileStream>(fd);
        writer(*stream);
        if (!stream->Flush()) throw EWriteError(msg::WriteError, stream->LastError());
        // A replaced file keeps its permission bits. A full disk or quota
        // may show only when the data reaches it.
        if ((exists && ::fchmod(fd, st.st_mode & 07777) != 0) || ::fsync(fd) != 0)
            throw EWriteError(msg::WriteError, errno);
        open = false;
        if (::close(fd) != 0) throw EWriteError(msg::WriteError, errno);
        if (::rename(tempName.c_str(), target.c_str()) != 0)
            throw EFCreateError(TMessageCode::CreateFileFailed, Format(msg::CreateFileFailed, {fileName}),
                                {fileName}, errno);
        live.Withdraw();
    } catch (Exception& e) {
        // A writer's short write raised the stream's plain error: say why.
        if (e.SystemError() == 0 && stream) e.SetSystemError(stream->LastError());
        if (open) ::close(fd);
        ::unlink(tempName.c_str());
        live.Withdraw();
        throw;
    } catch (...) {
        if (open) ::close(fd);
        ::unlink(tempName.c_str());
        live.Withdraw();
        throw;
    }
}

} // namespace corvelane
