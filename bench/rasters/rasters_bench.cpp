// Exports of a 4000 x 3000 picture as TGA, PCX, TIFF and BMP, each beside
// the same AtomicSave (flush included) of a plain buffer of that file's size.
// Goal: each export at most 1.5 x its buffer save.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>

#include "formats/pcx/pcx_codec.h"
#include "formats/pcx/pcx_image.h"
#include "formats/tga/targa.h"
#include "formats/tiff/tiff_writer.h"
#include "platform/graphics.h"
#include "platform/streams.h"

namespace corvelane {
namespace {

// At three bytes a pixel this makes 12,000 bytes a row and 36,000,000 bytes of pixels.
constexpr int kWidth = 4000, kHeight = 3000;

// A photograph stand-in: smooth gradients with a little noise, so that runs
// are as rare as in a real photograph.
const TBitmap& Photo() {
    static const TBitmap photo = [] {
        TBitmap b;
        b.SetPixelFormat(TPixelFormat::pf24bit);
        b.SetSize(kWidth, kHeight);
        // The fixed seed gives the same picture in every run, so file sizes and times can be
        // compared between runs.
        std::mt19937 rng(1);
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = b.ScanLine(y);
            for (int x = 0; x < kWidth; ++x) {
                // The remainder 0 to 6 becomes a noise of -3 to 3.
                const int noise = int(rng() % 7) - 3;
                // The clamp has to come before the cast: at x = 0 with noise -3 the sum is -3,
                // which the cast alone would wrap to 253, a bright speck in a dark area.
                row[x * 3] = std::uint8_t(std::clamp(x * 255 / kWidth + noise, 0, 255));
                row[x * 3 + 1] = std::uint8_t(std::clamp(y * 255 / kHeight + noise, 0, 255));
                // The noise is subtracted here, so this channel moves against the other two
                // instead of with them.
                row[x * 3 + 2] = std::uint8_t(std::clamp((x + y) * 255 / (kWidth + kHeight) - noise, 0, 255));
            }
        }
        return b;
    }();
    return photo;
}

// The export and the buffer save of one format both build their path here, so they write to the
// same place on the same disk.
std::string Target(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

struct Format {
    const char* file;
    std::function<void(const std::string&)> save;
};

// Converted from the photo on the first call and kept, so that later saves spend their time on
// encoding and writing, not on the conversion.
const TTargaGraphic& Tga() {
    static const TTargaGraphic tga = [] {
        TTargaGraphic t;
        t.Assign(&Photo());
        return t;
    }();
    return tga;
}

const TPCXImage& Pcx() {
    static const std::unique_ptr<TPCXImage> pcx = [] {
        auto p = std::make_unique<TPCXImage>();
        TPicture picture;
        picture.Assign(&Photo());
        p->Assign(&picture); // as the export fills it: drawn onto a device-format bitmap
        return p;
    }();
    return *pcx;
}

// The keys are the names main registers; at() throws for any other. The lambdas reach for their
// picture only when called, so building the map converts nothing.
const std::map<std::string, Format>& Formats() {
    static const std::map<std::string, Format> formats = {
        {"tga", {"corvelane-bench.tga", [](const std::string& f) { Tga().SaveToFile(f); }}},
        {"pcx", {"corvelane-bench.pcx", [](const std::string& f) { Pcx().SaveToFile(f); }}},
        {"tiff", {"corvelane-bench.tif", [](const std::string& f) { StoreTiffFile(f, Photo()); }}},
        {"bmp", {"corvelane-bench.bmp", [](const std::string& f) { Photo().SaveToFile(f); }}},
    };
    return formats;
}

// Each iteration saves over the file of the one before. The size is read after the loop, while the
// last file still exists, and only then is the file removed.
void BM_Export(benchmark::State& state, const std::string& name) {
    const Format& format = Formats().at(name);
    const std::string target = Target(format.file);
    for (auto _ : state)
        format.save(target);
    state.counters["MB"] = double(std::filesystem::file_size(target)) / 1e6;
    std::filesystem::remove(target);
}

void BM_AtomicSaveOfSameSize(benchmark::State& state, const std::string& name) {
    const Format& format = Formats().at(name);
    const std::string target = Target(format.file);
    // One untimed export, made only to learn the size of the file. The buffer below takes that
    // size, and the timed saves then write to the same path.
    format.save(target);
    const std::vector<std::uint8_t> buffer(std::filesystem::file_size(target), 0x5A);
    for (auto _ : state)
        AtomicSave(target, [&](TStream& s) { s.WriteBuffer(buffer.data(), buffer.size()); });
    state.counters["MB"] = double(buffer.size()) / 1e6;
    std::filesystem::remove(target);
}

// A stream that takes every byte and keeps none: the writers without the disk.
class NullStream : public TStream {
public:
    std::size_t Read(void*, std::size_t) override { return 0; }
    // Reports the full count as written, so a writer never sees a short write, and moves the
    // position on as a real stream would.
    std::size_t Write(const void*, std::size_t count) override {
        pos_ += std::int64_t(count);
        return count;
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        // An offset from the beginning counts from 0, any other from the current position: after
        // 100 bytes, soCurrent with offset 0 returns 100.
        return pos_ = (origin == TSeekOrigin::soBeginning ? 0 : pos_) + offset;
    }

private:
    std::int64_t pos_ = 0;
};

// Takes the same pictures as BM_Export, so the difference between the two is the cost of the file.
// Each iteration has a fresh stream starting at position 0; the last branch takes every name not
// tested above it, which here is bmp.
void BM_WriteWithoutDisk(benchmark::State& state, const std::string& name) {
    for (auto _ : state) {
        NullStream s;
        if (name == "tga")
            Tga().SaveToStream(s);
        else if (name == "pcx")
            Pcx().SaveToStream(s);
        else if (name == "tiff")
            StoreTiffStream(s, Photo());
        else
            Photo().SaveToStream(s);
    }
}

// The encoders alone, without the file: where an export's time goes.
void BM_EncodeTargaRows(benchmark::State& state) {
    const TBitmap& photo = Photo();
    // Room for twice a raw row, 24,000 bytes for 12,000. Each row is encoded over the one before,
    // so no allocation falls inside the timing.
    std::vector<std::uint8_t> out(2 * 3 * kWidth);
    for (auto _ : state)
        for (int y = 0; y < kHeight; ++y)
            benchmark::DoNotOptimize(EncodeTargaRow(photo.ScanLine(y), out.data(), kWidth, 3));
}
BENCHMARK(BM_EncodeTargaRows)->Unit(benchmark::kMillisecond);

void BM_EncodePcxPlanes(benchmark::State& state) {
    const TBitmap& photo = Photo();
    // One buffer serves all planes in turn; a plane has 4,000 samples a row, so 24,000 bytes is
    // six times its raw size.
    std::vector<std::uint8_t> out(2 * 3 * kWidth);
    for (auto _ : state)
        for (int y = 0; y < kHeight; ++y)
            for (int plane = 2; plane >= 0; --plane) // red, green, blue, as the writer takes them
                benchmark::DoNotOptimize(EncodePcxRun(photo.ScanLine(y) + plane, kWidth, 3, out.data()));
}
BENCHMARK(BM_EncodePcxPlanes)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvelane

// The two encoder benchmarks register themselves before main starts; those that take a format name
// are registered here, and this must happen before RunSpecifiedBenchmarks, which runs what is
// registered by then.
int main(int argc, char** argv) {
    using namespace corvelane;
    for (const char* name : {"tga", "pcx", "tiff", "bmp"}) {
        // Real time is used because a save also waits for the disk, and CPU time would leave that
        // wait out.
        benchmark::RegisterBenchmark((std::string("Export/") + name).c_str(), BM_Export, std::string(name))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("AtomicSaveOfSameSize/") + name).c_str(),
                                     BM_AtomicSaveOfSameSize, std::string(name))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("WriteWithoutDisk/") + name).c_str(), BM_WriteWithoutDisk,
                                     std::string(name))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
