/*
 * Points descriptor 2 at /dev/null, so that text written straight to it disappears, while
 * std::cerr keeps reaching the original destination through a private duplicate. The duplicate is
 * taken before descriptor 2 is replaced, and std::cerr is switched last. A failed step leaves both
 * as they were, as does a sanitizer build.
 */
#include "platform/standard_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <streambuf>

#include "platform/sanitizers.h"

namespace corvelane {

namespace {

// Unbuffered, as std::cerr is: each piece goes out when written.
class TDescriptorBuffer : public std::streambuf {
public:
    explicit TDescriptorBuffer(int fd) : fd_(fd) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return WriteAll(&ch, 1) ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        return WriteAll(data, static_cast<std::size_t>(count)) ? count : 0;
    }

private:
    bool WriteAll(const char* data, std::size_t count) {
        // A write may take only part of the data, so the loop goes on from there; an interrupted
        // call is simply repeated.
        while (count > 0) {
            const ssize_t n = ::write(fd_, data, count);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }
    int fd_;
};

} // namespace

void KeepLibrariesOffStandardError() {
    if (kBuiltWithSanitizer) return;
    // Asking for 3 or above keeps the duplicate off the standard descriptors.
    const int own = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (own < 0) return;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDERR_FILENO) < 0) {
        if (null >= 0) ::close(null);
        ::close(own);
        return;
    }
    ::close(null);
    // Lives as long as the program: std::cerr writes through it until exit.
    static TDescriptorBuffer buffer(own);
    std::cerr.flush();
    std::cerr.rdbuf(&buffer);
}

} // namespace corvelane
