// The program's side of corvelane-metafile-player: start it, hand it the
// metafile, check the size it announces against the picture budget, take
// its rows, and turn whatever else happens (a crash, a limit, a stream too
// short or too long, a clock run out) into that one input's failure.
//
// The player is a program of its own started with posix_spawn, not a fork
// of this one: the converter and the window have other threads (a batch's
// jobs, the window's load worker), and a forked copy of a threaded process
// may only call async-signal-safe functions until it execs, while libwmf and
// librsvg allocate from the first call. A fresh program also starts with
// none of this one's memory, descriptors or signal handlers.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "formats/metafile/metafile.h"
#include "formats/metafile/player_protocol.h"
#include "platform/exceptions.h"

extern char** environ;

namespace corvelane::detail {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Writable memory the player's libraries take for themselves (glib's,
// cairo's and fontconfig's tables, the font files' glyphs), beside the
// picture's budget.
constexpr std::uint64_t kLibraryMemory = 96ull << 20;

TPlayerLimits g_testLimits{};

[[noreturn]] void Invalid() {
    throw EInvalidGraphic(TMessageCode::MetafileInvalid, metafile_msg::Invalid);
}
[[noreturn]] void TooLong() {
    throw EInvalidGraphic(TMessageCode::MetafileTooLong, metafile_msg::TooLong);
}

bool Executable(const fs::path& p) {
    return ::access(p.c_str(), X_OK) == 0 && fs::is_regular_file(p);
}

// The running player: killed and reaped on every way out.
class Child {
public:
    Child(const std::string& program, std::uint64_t dataBytes, double seconds) {
        int sockets[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
            throw EOutOfMemory("Mémoire insuffisante");
        fd_ = sockets[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, sockets[1], 0);
        posix_spawn_file_actions_adddup2(&actions, sockets[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        const std::string data = std::to_string(dataBytes);
        const std::string cpu = std::to_string(std::max<long long>(1, std::llround(seconds)));
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(data.c_str()),
                        const_cast<char*>(cpu.c_str()), nullptr};
        const int failed = ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(sockets[1]);
        if (failed != 0) {
            pid_ = -1;
            throw EInvalidGraphic(TMessageCode::MetafilePlayerMissing, "Le lecteur de métafichiers ne démarre pas",
                            {program}, failed);
        }
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~Child() {
        if (fd_ >= 0) ::close(fd_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void SetDeadline(Clock::time_point deadline) { deadline_ = deadline; }
    // Lowers the player's processor limit to that of the picture it draws.
    void LimitProcessor(double seconds) {
        cpuSeconds_ = std::max<long long>(1, std::llround(seconds));
        const rlimit cpu{rlim_t(cpuSeconds_), rlim_t(cpuSeconds_ + 1)};
        ::prlimit(pid_, RLIMIT_CPU, &cpu, nullptr);
    }

    void Send(const void* from, std::size_t bytes) {
        const auto* p = static_cast<const char*>(from);
        while (bytes > 0) {
            const ssize_t n = ::send(fd_, p, bytes, MSG_NOSIGNAL);
            if (n > 0) {
                p += n, bytes -= std::size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                Wait(POLLOUT);
                continue;
            }
            Failed(); // the player ended before taking it all
        }
    }
    void Receive(void* to, std::size_t bytes) {
        auto* p = static_cast<char*>(to);
        while (bytes > 0) {
            const ssize_t n = ::recv(fd_, p, bytes, 0);
            if (n > 0) {
                p += n, bytes -= std::size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                Wait(POLLIN);
                continue;
            }
            Failed(); // a short stream: the player ended early
        }
    }
    // After the last row the player says nothing more and exits with 0.
    void Finish() {
        char extra;
        for (;;) {
            const ssize_t n = ::recv(fd_, &extra, 1, 0);
            if (n == 0) break;
            if (n > 0) Invalid(); // more than it announced
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) Invalid();
            Wait(POLLIN);
        }
        const int status = Reap();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Invalid();
    }

    // The player's end explains a failed read or write: out of processor
    // time is "too long", anything else a broken metafile.
    [[noreturn]] void Failed() {
        rusage usage{};
        const int status = Reap(&usage);
        const double used = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || used >= double(cpuSeconds_) - 0.05)) TooLong();
        Invalid();
    }

private:
    void Wait(short events) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        if (left <= 0) TooLong(); // the destructor kills the player
        pollfd p{fd_, events, 0};
        const int ready = ::poll(&p, 1, int(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR) Invalid();
    }
    int Reap(rusage* usage = nullptr) {
        int status = 0;
        rusage ignored{};
        while (::wait4(pid_, &status, 0, usage ? usage : &ignored) < 0) {
            if (errno != EINTR) {
                pid_ = -1;
                Invalid();
            }
        }
        pid_ = -1;
        return status;
    }

    int fd_ = -1;
    pid_t pid_ = -1;
    long long cpuSeconds_ = 0;
    Clock::time_point deadline_ = Clock::now() + std::chrono::seconds(30);
};

std::chrono::milliseconds Milliseconds(double seconds) {
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

} // namespace

TPlayerLimits PlayerLimitsFor(int width, int height) {
    if (g_testLimits.processorSeconds > 0) return g_testLimits;
    const double megapixels = double(std::max(width, 0)) * double(std::max(height, 0)) / 1e6;
    const double processor = 5 + megapixels / 8;
    return {processor, 2 * processor + 5};
}

void SetPlayerLimitsForTesting(TPlayerLimits limits) {
    g_testLimits = limits;
}

std::string MetafilePlayerPath() {
    if (const char* set = std::getenv("CORVELANE_METAFILE_PLAYER"); set != nullptr && *set != '\0') return set;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const fs::path folder = self.parent_path();
        for (const fs::path& p : {folder / ".." / "libexec" / "corvelane" / "corvelane-metafile-player",
                                  folder / "corvelane-metafile-player"})
            if (Executable(p)) return p.lexically_normal().string();
#ifdef CORVELANE_BUILD_TREE
        // Only a program of this build tree uses the player built there: an
        // installed one never runs a file from wherever it was built.
        const std::string tree = std::string(CORVELANE_BUILD_TREE) + "/";
        if (self.string().rfind(tree, 0) == 0) return CORVELANE_BUILD_PLAYER;
#endif
    }
    return "/usr/libexec/corvelane/corvelane-metafile-player";
}

void PlayMetafile(TMetafileKind kind, const std::vector<std::uint8_t>& data, int width, int height,
                  TBitmap& bitmap) {
    const auto started = Clock::now();
    const std::size_t held = std::min(PictureMemoryInUse(), PictureSizeLimit());
    const TPlayerLimits first = PlayerLimitsFor(width, height);
    Child child(MetafilePlayerPath(), PictureSizeLimit() - held + kLibraryMemory, first.processorSeconds);
    child.SetDeadline(started + Milliseconds(first.wallSeconds));

    TPlayRequest request;
    request.kind = kind == TMetafileKind::Enhanced ? TPlayKind::Enhanced : TPlayKind::Windows;
    request.width = width;
    request.height = height;
    request.bytes = data.size();
    child.Send(&request, sizeof request);
    child.Send(data.data(), data.size());

    TPlayReply reply;
    child.Receive(&reply, sizeof reply);
    if (reply.magic != kPlayMagic) Invalid();
    if (reply.status == TPlayStatus::TooLong) TooLong();
    if (reply.status == TPlayStatus::NoMemory) throw EOutOfMemory("libwmf : initialisation impossible");
    if (reply.status != TPlayStatus::Size || reply.width <= 0 || reply.height <= 0) Invalid();
    if ((width > 0 || height > 0) && (reply.width != width || reply.height != height)) Invalid();
    const int w = reply.width, h = reply.height;
    // The player's own 32-bit drawing, counted here while this bitmap is
    // made, as when the libraries drew in this process.
    const TPictureMemory drawing(w, h, 32);
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(w, h);
    const TPlayerLimits limits = PlayerLimitsFor(w, h);
    child.LimitProcessor(limits.processorSeconds);
    child.SetDeadline(started + Milliseconds(limits.wallSeconds));
    child.Send(&kGo, 1);

    child.Receive(&reply, sizeof reply);
    if (reply.magic != kPlayMagic) Invalid();
    if (reply.status == TPlayStatus::TooLong) TooLong();
    if (reply.status != TPlayStatus::Pixels || reply.width != w || reply.height != h) Invalid();
    for (int y = 0; y < h; ++y)
        child.Receive(bitmap.ScanLine(y), std::size_t(w) * 3);
    child.Finish();
}

} // namespace corvelane::detail
