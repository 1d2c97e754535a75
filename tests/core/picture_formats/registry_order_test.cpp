// The registry after start-up: the metafile entries at its head, the OLE
// entry after PCX's, and the formats the old registry never knew after
// every one of its entries, so that none of its extensions changes class.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/registry/picture_formats.h"
#include "platform/graphics.h"

namespace corvelane {
namespace {

// Turns a stretch of the format registry into "extension class description" strings, so that
// order, class and label are compared in one step and a mismatch prints readably. The test
// registers the formats, checks the head of the list, the place of the OLE entry and the last five
// entries, and then looks extensions up to see which class wins. The end of the stretch is clamped
// to the registry's size, so a short registry gives a failed comparison and not a read past its
// end.
std::vector<std::string> Entries(std::size_t from, std::size_t to) {
    std::vector<std::string> out;
    const auto& formats = TPicture::FileFormats();
    for (std::size_t i = from; i < std::min(to, formats.size()); ++i)
        out.push_back(formats[i].extension + " " + formats[i].graphicClass.name + " " + formats[i].description);
    return out;
}

TEST(RegistryOrder, MetafilesFirstThenOleAfterPcxThenTheNewFormatsLast) {
    RegisterPictureFormats();
    const auto& formats = TPicture::FileFormats();
    EXPECT_EQ(Entries(0, 4), (std::vector<std::string>{"wmf TMetafile Métafichiers",
                                                        "emf TMetafile Métafichiers évolués", "ico TIcon Icônes",
                                                        "bmp TBitmap Bitmaps"}));
    const auto pcx = std::find_if(formats.begin(), formats.end(),
                                  [](const TPicture::FileFormat& f) { return f.graphicClass.name == "TPCXImage"; });
    ASSERT_NE(pcx, formats.end());
    // Index of the entry right after the first TPCXImage one, where the OLE entry must stand.
    const std::size_t at = std::size_t(pcx - formats.begin()) + 1;
    ASSERT_LT(at, formats.size());
    // Extension and description are both empty, so just the two separating spaces surround the
    // class name.
    EXPECT_EQ(Entries(at, at + 1), (std::vector<std::string>{" TOleGraphic "}));
    // The OLE entry at this index and five new ones after it need at + 6 entries. This also keeps
    // size() - 5 from wrapping below zero or reaching back to the OLE entry.
    ASSERT_GE(formats.size(), at + 6);
    const std::size_t last = formats.size() - 5;
    EXPECT_EQ(Entries(last, formats.size()),
              (std::vector<std::string>{"webp TWebPGraphic Images WebP", "heic THEIFGraphic Images HEIF",
                                        "heif THEIFGraphic Images HEIF", "avif THEIFGraphic Images AVIF",
                                        "jxl TJXLGraphic Images JPEG XL"}));
    EXPECT_EQ(formats[last].mimeType, "image/webp");
    EXPECT_EQ(formats[last + 3].mimeType, "image/avif");
    EXPECT_EQ(formats[0].mimeType, "image/wmf");

    // No extension after the OLE entry was registered before it: no old extension changes class.
    for (std::size_t i = at + 1; i < formats.size(); ++i)
        for (std::size_t j = 0; j < at; ++j)
            EXPECT_NE(formats[i].extension, formats[j].extension);
    // "WMF" and "HEIC" are in capitals although registered in lower case, so the lookup must
    // ignore case.
    const struct {
        const char* extension;
        const char* className;
    } effective[] = {{"WMF", "TMetafile"},   {"emf", "TMetafile"},      {"", "TOleGraphic"},
                     {"gif", "TGIFImage"},   {"pcx", "TPCXImage"},      {"pcc", "TPCXGraphic"},
                     {"jpg", "TJPEGImage"},  {"webp", "TWebPGraphic"},  {"HEIC", "THEIFGraphic"},
                     {"avif", "THEIFGraphic"}, {"jxl", "TJXLGraphic"}};
    for (const auto& e : effective) {
        SCOPED_TRACE(e.extension);
        const TPicture::FileFormat* f = TPicture::FindFileFormat(e.extension);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->graphicClass.name, e.className);
    }
}

} // namespace
} // namespace corvelane
