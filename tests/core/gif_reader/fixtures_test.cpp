// Every GIF kept from fuzzing (the harness's minimised seeds and the inputs
// that once crashed it) loads, draws and saves again, or fails with one of
// the picture model's own errors.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "formats/gif/gif_image.h"
#include "platform/exceptions.h"

namespace corvelane {
namespace {

namespace fs = std::filesystem;

// The fuzzer's own cap on pixel blocks, so that a frame the bytes claim to be
// huge is refused quickly here too.
class FuzzSizeLimit {
public:
    FuzzSizeLimit() { SetPictureSizeLimitForTesting(std::size_t(256) << 10); }
    ~FuzzSizeLimit() { SetPictureSizeLimitForTesting(0); }
};

TEST(GIFFixtures, LoadDrawAndSaveOrFailCleanly) {
    const FuzzSizeLimit limit;
    const fs::path source = fs::path(CORVELANE_TESTDATA_DIR).parent_path().parent_path();
    int files = 0;
    const fs::path folders[] = {source / "tests" / "fuzz" / "gif" / "corpus",
                                source / "tests" / "data" / "gif"};
    for (const fs::path& folder : folders) {
        if (!fs::is_directory(folder)) continue;
        for (const auto& entry : fs::directory_iterator(folder)) {
            SCOPED_TRACE(entry.path().string());
            ++files;
            std::ifstream in(entry.path(), std::ios::binary);
            TMemoryStream stream(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
            TGIFImage gif;
            try {
                gif.LoadFromStream(stream);
            } catch (const Exception&) {
                EXPECT_TRUE(gif.Empty());
                EXPECT_EQ(stream.Position(), 0);
                continue;
            }
            TBitmap canvas;
            canvas.SetPixelFormat(TPixelFormat::pf24bit);
            canvas.SetSize(24, 16);
            try {
                gif.Draw(canvas.Canvas(), Rect(0, 0, 24, 16));
                TMemoryStream out;
                gif.SaveToStream(out);
            } catch (const Exception&) {
            }
        }
    }
    EXPECT_GT(files, 10);
}

} // namespace
} // namespace corvelane
