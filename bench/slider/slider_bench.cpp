// One slider change of the main window on a 4000 x 3000 picture: the write,
// the render and the repaint of the left pane, on Qt's offscreen platform,
// beside the same render without a window. Both on one thread.

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "app/startup.h"
#include "toolkit/environment.h"

namespace corvelane {
namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// A picture with smooth gradients and some detail, as a photograph has.
std::unique_ptr<TBitmap> MakePicture() {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(TPixelFormat::pf24bit);
    b->SetSize(kWidth, kHeight);
    std::uint32_t seed = 7;
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = b->ScanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = static_cast<int>(seed >> 28) - 8;
            row[3 * x] = static_cast<std::uint8_t>(std::clamp(x * 255 / kWidth + grain, 0, 255));
            row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(y * 255 / kHeight + grain, 0, 255));
            row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(((x ^ y) & 255) + grain, 0, 255));
        }
    }
    return b;
}

TPicture& Picture() {
    static TPicture picture;
    if (!picture.Graphic()) picture.SetGraphic(MakePicture());
    return picture;
}

void BM_RenderAlone(benchmark::State& state) {
    TImageColorizerEngine engine;
    engine.SetRenderThreads(1);
    engine.SetPictureOriginal(&Picture());
    int value = 0;
    for (auto _ : state) {
        value = value == 40 ? 41 : 40;
        engine.SetPicBrightness(value);
        benchmark::DoNotOptimize(engine.PictureAdjusted().Graphic());
    }
}
BENCHMARK(BM_RenderAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SliderChange(benchmark::State& state) {
    TApplication app;
    RegisterPictureFormats();
    TProgramForm* form = nullptr;
    app.CreateForm(form);
    form->Show();
    QApplication::processEvents();
    form->Image1->SetRenderThreads(1);
    form->Image1->SetPictureOriginal(&Picture());
    QApplication::processEvents();
    int value = 0;
    const int copies = form->Image1->DisplayCopiesMade();
    for (auto _ : state) {
        value = value == 40 ? 41 : 40;
        // What a drag of the brightness slider does: the position changes,
        // its handler writes the value, the left pane renders and repaints.
        form->TrackBarLUMINOSITE->SetPosition(value);
    }
    if (form->Image1->DisplayCopiesMade() - copies < static_cast<int>(state.iterations()))
        state.SkipWithError("the left pane did not repaint at every change");
}
BENCHMARK(BM_SliderChange)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
} // namespace corvelane

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    corvelane::PrepareQtPlatform();
    QApplication app(argc, argv);
    corvelane::InstallInterfaceResources();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
