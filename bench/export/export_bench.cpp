// The whole export of a 4000 x 3000 pane, as the window's commands and the
// converter run it (the row's picture object created and filled from the
// pane, then saved atomically), for each of the six rows, beside the
// AtomicSave (flush included) of a plain buffer of the same file's size.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "app/export/export_picture.h"
#include "platform/streams.h"

namespace corvelane {
namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// A photograph stand-in: smooth gradients with a little noise.
const TPicture& Pane() {
    static const std::unique_ptr<TPicture> pane = [] {
        auto b = std::make_unique<TBitmap>();
        b->SetPixelFormat(TPixelFormat::pf24bit);
        b->SetSize(kWidth, kHeight);
        std::mt19937 rng(7);
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = b->ScanLine(y);
            for (int x = 0; x < kWidth; ++x) {
                const int noise = int(rng() % 7) - 3;
                row[x * 3] = std::uint8_t(std::clamp(x * 255 / kWidth + noise, 0, 255));
                row[x * 3 + 1] = std::uint8_t(std::clamp(y * 255 / kHeight + noise, 0, 255));
                row[x * 3 + 2] = std::uint8_t(std::clamp((x + y) * 255 / (kWidth + kHeight) - noise, 0, 255));
            }
        }
        auto p = std::make_unique<TPicture>();
        p->SetGraphic(std::move(b));
        return p;
    }();
    return *pane;
}

std::string Target(const TExportRow& row) {
    return (std::filesystem::temp_directory_path() / (std::string("corvelane-export-bench") + row.extension))
        .string();
}

void BM_Export(benchmark::State& state, TExportFormat format) {
    const TExportRow& row = ExportRow(format);
    const std::string target = Target(row);
    for (auto _ : state)
        ExportPicture(format, Pane(), target);
    state.counters["MB"] = double(std::filesystem::file_size(target)) / 1e6;
    std::filesystem::remove(target);
}

void BM_AtomicSaveOfSameSize(benchmark::State& state, TExportFormat format) {
    const TExportRow& row = ExportRow(format);
    const std::string target = Target(row);
    ExportPicture(format, Pane(), target);
    const std::vector<std::uint8_t> buffer(std::filesystem::file_size(target), 0x5A);
    for (auto _ : state)
        AtomicSave(target, [&](TStream& s) { s.WriteBuffer(buffer.data(), buffer.size()); });
    state.counters["MB"] = double(buffer.size()) / 1e6;
    std::filesystem::remove(target);
}

const int registered = [] {
    for (const TExportRow& row : ExportRows()) {
        const std::string name = row.extension + 1;
        benchmark::RegisterBenchmark(("Export/" + name).c_str(), BM_Export, row.format)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("AtomicSaveOfSameSize/" + name).c_str(), BM_AtomicSaveOfSameSize,
                                     row.format)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return 0;
}();

} // namespace
} // namespace corvelane

BENCHMARK_MAIN();
