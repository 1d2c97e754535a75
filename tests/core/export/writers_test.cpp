// Every writer, one table: a stream that takes fewer bytes than given makes
// the save raise; a file save over an old file replaces it whole with the
// bytes the stream save writes; a file save whose writes run short keeps the
// old file as it was.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "formats/gif/gif_image.h"
#include "formats/pcx/pcx_image.h"
#include "formats/png/png_object.h"
#include "formats/tga/targa.h"
#include "formats/tiff/tiff_writer.h"
#include "platform/exceptions.h"
#include "raster_test_support.h"

namespace corvelane::test {
namespace {

struct Writer {
    const char* name;
    // The picture as this writer saves it, to a stream and to a file.
    std::function<void(TStream&)> toStream;
    std::function<void(const std::string&)> toFile;
    std::vector<std::size_t> shortLimits; // stream sizes that cut the file short
    // Checks the exception a short stream raised.
    std::function<void(const Exception&)> expectShortWrite;
};

template <class Graphic> std::shared_ptr<Graphic> Holding(const TBitmap& b) {
    auto g = std::make_shared<Graphic>();
    g->Assign(&b);
    return g;
}

template <class Graphic> Writer GraphicWriter(const char* name, std::shared_ptr<Graphic> g,
                                              std::vector<std::size_t> limits,
                                              std::function<void(const Exception&)> expect) {
    return Writer{name, [g](TStream& s) { g->SaveToStream(s); },
                  [g](const std::string& f) { g->SaveToFile(f); }, std::move(limits), std::move(expect)};
}

void IsWriteError(const Exception& e) {
    EXPECT_NE(dynamic_cast<const EWriteError*>(&e), nullptr) << e.what();
}

void AnyRefusal(const Exception& e) {
    EXPECT_NE(std::string(e.what()), "") << "a short write raised without a text";
}

std::vector<Writer> Writers() {
    TBitmap b24 = MakeBitmap(TPixelFormat::pf24bit, 50, 50);
    FillRandom(b24, 9);
    TBitmap b8 = MakeBitmap(TPixelFormat::pf8bit, 40, 40);
    FillRandom(b8, 3);
    auto targa = std::make_shared<TTargaGraphic>();
    targa->SetPixelFormat(TPixelFormat::pf24bit);
    targa->SetSize(64, 64);
    FillRandom(*targa, 5);
    auto bitmap = std::make_shared<TBitmap>(b24);
    return {
        GraphicWriter("BMP", bitmap, {0, 14, 54, 2000}, AnyRefusal),
        GraphicWriter("GIF", Holding<TGIFImage>(b8), {0, 13, 800}, AnyRefusal),
        GraphicWriter("PCX", Holding<TPCXImage>(b8), {0, 100, 128, 900}, IsWriteError),
        GraphicWriter("PNG", Holding<TPNGObject>(b24), {0, 8, 33, 2000}, AnyRefusal),
        GraphicWriter("TGA", targa, {0, 10, 18, 1000},
                      [](const Exception& e) { EXPECT_STREQ(e.what(), "Targa: could not write image data"); }),
        Writer{"TIFF", [b24](TStream& s) { StoreTiffStream(s, b24); },
               [b24](const std::string& f) { StoreTiffFile(f, b24); }, {0, 30, 7000}, IsWriteError},
    };
}

TEST(EveryWriter, AShortWriteRaisesAndAFileSaveReplacesOrKeepsTheOldFileWhole) {
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        for (std::size_t limit : w.shortLimits) {
            SCOPED_TRACE(limit);
            LimitedStream s(limit);
            try {
                w.toStream(s);
                ADD_FAILURE() << "a stream of " << limit << " bytes took the whole file";
            } catch (const Exception& e) {
                w.expectShortWrite(e);
            }
        }
        TMemoryStream whole;
        w.toStream(whole);
        ScratchDir dir(w.name);
        const std::string name = dir.File("picture");
        WriteFileBytes(name, std::vector<std::uint8_t>(whole.Bytes().size() + 10000, 0x42));
        w.toFile(name);
        EXPECT_EQ(ReadFileBytes(name), whole.Bytes());

        WriteFileBytes(name, {7, 7, 7});
        SetAtomicSaveHooksForTesting({std::int64_t(whole.Bytes().size() / 2)});
        try {
            w.toFile(name);
            ADD_FAILURE() << "a file whose writes ran short was saved";
        } catch (const Exception& e) {
            w.expectShortWrite(e); // the file's short write reads as the stream's
        }
        SetAtomicSaveHooksForTesting({});
        EXPECT_EQ(ReadFileBytes(name), (std::vector<std::uint8_t>{7, 7, 7}));
    }
}

} // namespace
} // namespace corvelane::test
