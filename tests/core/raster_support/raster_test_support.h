#pragma once
// Small helpers for the raster writer and reader tests: pictures of a given
// format filled with chosen or pseudo-random pixels, a stream that takes only
// so many bytes, and files in a scratch folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>

#include "platform/graphics.h"
#include "platform/load_pipeline.h"
#include "platform/streams.h"

namespace corvelane::test {

inline TBitmap MakeBitmap(TPixelFormat pf, int w, int h) {
    TBitmap b;
    b.SetPixelFormat(pf);
    b.SetSize(w, h);
    return b;
}

// Fills every row with pseudo-random bytes drawn from `levels` values, so
// that small level counts give runs.
inline void FillRandom(TBitmap& b, unsigned seed, int levels = 256) {
    std::mt19937 rng(seed);
    const std::size_t rowBytes = std::size_t(BytesPerScanline(b.Width(), BitsPerPixel(b.PixelFormat())));
    for (int y = 0; y < b.Height(); ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (std::size_t i = 0; i < rowBytes; ++i)
            row[i] = static_cast<std::uint8_t>(rng() % levels * (256 / levels));
    }
}

inline std::vector<TRGBQuad> RampTable(int n) {
    std::vector<TRGBQuad> t(n);
    for (int i = 0; i < n; ++i)
        t[i] = TRGBQuad{std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i * 3 + 1), 0};
    return t;
}

// A memory stream that accepts at most `limit` bytes in all.
class LimitedStream : public TMemoryStream {
public:
    explicit LimitedStream(std::size_t limit) : limit_(limit) {}
    std::size_t Write(const void* buffer, std::size_t count) override {
        const std::size_t n = std::min(count, limit_ - std::min(limit_, taken_));
        taken_ += n;
        return n == 0 ? 0 : TMemoryStream::Write(buffer, n);
    }

private:
    std::size_t limit_;
    std::size_t taken_ = 0;
};

inline std::vector<std::uint8_t> SaveToBytes(const TGraphic& g) {
    TMemoryStream s;
    g.SaveToStream(s);
    return s.Bytes();
}

inline std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& data) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// A fresh scratch folder per test, removed afterwards.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag = "") {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                (std::string("corvelane-") + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" +
                 info->name() + tag);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

template <class Graphic> void LoadBytes(Graphic& g, const std::vector<std::uint8_t>& data) {
    TMemoryStream s(data);
    g.LoadFromStream(s);
}

// As a file comes in: decoded by g's reader, then the load pipeline's steps
// (profile, alpha, orientation) applied to g in place.
template <class Graphic>
void LoadThroughPipeline(Graphic& g, const std::vector<std::uint8_t>& data, const TLoadOptions& options = {}) {
    LoadBytes(g, data);
    ASSERT_EQ(ApplyLoadStepsTo(g, options), nullptr) << "a bitmap's pixels are turned in place";
}

inline std::uint16_t LE16(const std::vector<std::uint8_t>& d, std::size_t at) {
    return static_cast<std::uint16_t>(d.at(at) | (d.at(at + 1) << 8));
}
inline std::uint32_t LE32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return LE16(d, at) | (std::uint32_t(LE16(d, at + 2)) << 16);
}

// Expects the call to raise an exception of class E whose text is `text`.
#define EXPECT_RAISES(statement, E, text)                                                                    \
    do {                                                                                                     \
        try {                                                                                                \
            statement;                                                                                       \
            ADD_FAILURE() << "no exception from " #statement;                                                \
        } catch (const E& e_) {                                                                              \
            EXPECT_STREQ(e_.what(), text);                                                                   \
        }                                                                                                    \
    } while (0)

} // namespace corvelane::test
