#include <gtest/gtest.h>

#include <filesystem>

#include "platform/exceptions.h"
#include "platform/jpeg.h"
#include "platform/picture_format.h"

namespace corvelane {
namespace {

namespace fs = std::filesystem;

// Every file under tests/data/bmp, ico and jpeg (fuzzing seeds and the
// inputs fuzzing found) opens through the registry or fails with one of the
// model's own errors; opened, every row can be read.
TEST(Fixtures, OpenOrFailCleanly) {
    TPicture::RegisterFormat(JPEGPictureFormat());
    int files = 0;
    for (const char* folder : {"bmp", "ico", "jpeg"})
        for (const auto& entry : fs::directory_iterator(fs::path(CORVELANE_TESTDATA_DIR) / folder)) {
            ++files;
            TPicture picture;
            try {
                picture.LoadFromFile(entry.path());
            } catch (const EInvalidGraphic&) {
                continue;
            } catch (const EOutOfMemory&) {
                continue;
            }
            TBitmap bitmap;
            bitmap.Assign(picture.Graphic());
            ASSERT_EQ(bitmap.Width(), picture.Width()) << entry.path();
            for (int y = 0; y < bitmap.Height(); ++y)
                ASSERT_NE(bitmap.ScanLine(y), nullptr);
        }
    TPicture::UnregisterGraphicClass("TJPEGImage");
    EXPECT_GT(files, 5);
}

} // namespace
} // namespace corvelane
