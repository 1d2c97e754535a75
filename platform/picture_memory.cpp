// Picture memory accounts: the budget of each job, the pixel-count limit
// and the one guard before any pixel buffer is allocated (graphics.h).

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <utility>

#include "platform/budgets.h"
#include "platform/exceptions.h"
#include "platform/graphics.h"

namespace corvelane {

// ---------------------------------------------------------------------------
// Picture memory accounts

namespace {

// Zero means no override. Any other value replaces the computed limit on every thread, from the
// next PictureSizeLimit call on.
std::atomic<std::size_t> g_testLimit{0};

std::int64_t EnvironmentMegapixels() {
    // Read once, on first need: changing the variable later has no effect. A missing or unusable
    // value both arrive as 0 and take the default.
    static const std::int64_t value = [] {
        const char* text = std::getenv("CORVELANE_MAX_MEGAPIXELS");
        const std::int64_t parsed = text != nullptr ? ParseMegapixels(text) : 0;
        return parsed != 0 ? parsed : kDefaultMaxMegapixels;
    }();
    return value;
}

const std::shared_ptr<TPictureBudget>& ProcessAccount() {
    static const auto account = std::make_shared<TPictureBudget>();
    return account;
}

// Empty on a new thread, so a worker's pictures go to the process account unless a scope opened
// there installs a shared budget.
thread_local std::shared_ptr<TPictureBudget> t_account;

const std::shared_ptr<TPictureBudget>& CurrentAccount() {
    return t_account ? t_account : ProcessAccount();
}

} // namespace

TPictureBudget::TPictureBudget(std::int64_t maxMegapixels)
    : maxMegapixels_(maxMegapixels > 0 ? maxMegapixels : EnvironmentMegapixels()) {}

// Lock-free: a failed exchange reloads used, so the limit is tested again against what other
// threads charged meanwhile. Testing bytes > limit first keeps limit - bytes from wrapping. With
// limit 100 and 70 used, 40 bytes are refused because 70 > 60.
bool TPictureBudget::Charge(std::size_t bytes) {
    const std::size_t limit = PictureSizeLimit();
    std::size_t used = used_.load(std::memory_order_relaxed);
    do {
        if (bytes > limit || used > limit - bytes) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

std::shared_ptr<TPictureBudget> CurrentPictureBudget() {
    return CurrentAccount();
}

void SetPictureSizeLimitForTesting(std::size_t bytes) {
    g_testLimit = bytes;
}

std::size_t PictureSizeLimit() {
    if (const std::size_t test = g_testLimit.load(std::memory_order_relaxed); test != 0) return test;
    // Worked out once: an eighth of the total, at most 2 GiB. A total of 8 GiB gives 1 GiB; 16 GiB
    // or more, or an unknown total (0), gives 2 GiB.
    static const std::size_t budget = [] {
        constexpr std::uint64_t kTwoGiB = std::uint64_t(2) << 30;
        const std::uint64_t total = ProcessMemoryBudget().total;
        if (total == 0) return static_cast<std::size_t>(kTwoGiB);
        return static_cast<std::size_t>(std::min(total / 8, kTwoGiB));
    }();
    return budget;
}

std::int64_t ParseMegapixels(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be a number, so "12x", " 12" and "+12" all give 0, the mark of an
    // invalid value. The upper bound keeps the later multiplication by 1'000'000 within 64 bits.
    if (text.empty() || ec != std::errc() || ptr != end || value < 1 || value > 1'000'000'000) return 0;
    return value;
}

std::int64_t MaxMegapixels() {
    return CurrentAccount()->MaxMegapixels();
}

std::size_t PictureMemoryInUse() {
    return CurrentAccount()->InUse();
}

// Only checks, charging nothing: another thread may take the room before Charge runs, which can
// then still refuse.
std::size_t CheckPictureSize(std::int64_t width, std::int64_t height, int bitsPerPixel) {
    const auto refuse = [&] {
        throw EOutOfMemory(Format(msg::PictureTooLarge, {std::to_string(width), std::to_string(height)}));
    };
    if (width < 0 || height < 0) refuse();
    // Both sides are below 2^40 here and the limit below 2^30 megapixels:
    // dividing first keeps the comparison exact.
    const std::int64_t megapixels = MaxMegapixels();
    const std::int64_t maxPixels = megapixels * 1'000'000;
    const std::int64_t stride = BytesPerScanline(width, bitsPerPixel);
    if (stride < 0 || (height != 0 && width > maxPixels / height))
        throw EOutOfMemory(Format(msg::PictureTooManyPixels,
                                  {std::to_string(width), std::to_string(height), std::to_string(megapixels)}));
    // stride < 2^43 and a limit of 2 GiB: comparing before multiplying keeps it exact.
    const auto limit = static_cast<std::int64_t>(PictureSizeLimit());
    // Capped at the limit, so that a test limit set below what is already charged leaves no room
    // instead of a negative one.
    const auto held = static_cast<std::int64_t>(std::min(PictureMemoryInUse(), PictureSizeLimit()));
    // Rounding down stays exact: with 60 bytes left and height 7 the quotient is 8, so stride 8
    // (56 bytes) passes and 9 (63) does not. Zero height skips the division.
    if (height != 0 && stride > (limit - held) / height) refuse();
    return static_cast<std::size_t>(stride * height);
}

TPictureMemory::TPictureMemory(std::size_t bytes) {
    if (bytes == 0) return;
    const auto& account = CurrentAccount();
    if (!account->Charge(bytes)) throw EOutOfMemory(msg::OutOfMemory);
    // Holding the account itself means the bytes return to where they were charged, even after the
    // scope has ended or on another thread.
    account_ = account;
    bytes_ = bytes;
}

TPictureMemory::TPictureMemory(std::int64_t width, std::int64_t height, int bitsPerPixel)
    : TPictureMemory(CheckPictureSize(width, height, bitsPerPixel)) {}

TPictureMemory::TPictureMemory(TPictureMemory&& other) noexcept
    : account_(std::move(other.account_)), bytes_(std::exchange(other.bytes_, 0)) {}

TPictureMemory& TPictureMemory::operator=(TPictureMemory&& other) noexcept {
    if (this != &other) {
        // The old charge goes back first; overwriting account_ would leave it counted for good.
        Release();
        account_ = std::move(other.account_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

TPictureMemory::~TPictureMemory() {
    Release();
}

void TPictureMemory::Release() {
    if (account_) account_->Release(bytes_);
    // Forgetting the account makes a second call harmless.
    account_.reset();
    bytes_ = 0;
}

TPictureMemoryScope::TPictureMemoryScope() : TPictureMemoryScope(std::make_shared<TPictureBudget>()) {}

// A null budget gets a fresh account. Scopes must end on the thread that opened them, innermost
// first, since each puts back the account it found.
TPictureMemoryScope::TPictureMemoryScope(std::shared_ptr<TPictureBudget> budget)
    : previous_(std::exchange(t_account, budget ? std::move(budget) : std::make_shared<TPictureBudget>())) {}

TPictureMemoryScope::TPictureMemoryScope(TProcessorBudget processors) : TPictureMemoryScope() {
    processors_.emplace(processors);
}

TPictureMemoryScope::TPictureMemoryScope(std::shared_ptr<TPictureBudget> budget, TProcessorBudget processors)
    : TPictureMemoryScope(std::move(budget)) {
    processors_.emplace(processors);
}

TPictureMemoryScope::~TPictureMemoryScope() {
    t_account = std::move(previous_);
}

} // namespace corvelane
