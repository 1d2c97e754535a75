// ReduceBitmap: palette, lookup and ditherer for a reduction, and the row loop.

#include <optional>

#include "formats/gif/gif_exception.h"
#include "formats/gif/reduce/ditherer_kernels.h"

namespace corvelane {

namespace {

// Maps a bitmap to an 8-bit picture over a chosen palette, with or without error-spreading
// dithering. ReduceBitmap reads the source as 24-bit, takes the palette from MakePalette and picks
// a lookup to go with it; MapWith and MapPicture pass these on to MapRows, which writes one
// palette index per pixel. The lookups for black and white, 256 greys and the web colours are
// built without seeing the palette, so the entry order set here must stay in step with them.
// Lookup and ditherer are template types, so the pixel loop is compiled for each pair.
HPALETTE GreyPalette(std::initializer_list<std::uint8_t> levels) {
    std::vector<TPaletteEntry> entries;
    for (std::uint8_t y : levels)
        entries.push_back(TPaletteEntry{y, y, y, PC_NOCOLLAPSE});
    return CreatePalette(entries);
}

// Entry i is the grey of level i, so the index is itself the brightness.
HPALETTE Gray256Palette() {
    std::vector<TPaletteEntry> entries(256);
    for (int i = 0; i < 256; ++i)
        entries[i] = TPaletteEntry{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), PC_NOCOLLAPSE};
    return CreatePalette(entries);
}

// Index 36r + 6g + b for the level numbers r, g, b of 0, 51, ..., 255.
HPALETTE Web216Palette() {
    // Levels 1, 2, 3 give index 36 + 12 + 3 = 51 and the colour (51, 102, 153). The last index,
    // for 5, 5, 5, is 215, so the table has no gaps.
    std::vector<TPaletteEntry> entries(216);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                entries[36 * r + 6 * g + b] =
                    TPaletteEntry{std::uint8_t(51 * r), std::uint8_t(51 * g), std::uint8_t(51 * b), 0};
    return CreatePalette(entries);
}

// The palette of a reduction; nothing for an unknown one.
std::optional<HPALETTE> MakePalette(TBitmap& bitmap, TDIBReader& reader, TPaletteReduction reduction,
                                    int quantizeBits, const HPALETTE& customPalette) {
    // There is no default: a value outside the enumeration falls through to the empty result, as
    // prNone does.
    switch (reduction) {
    case TPaletteReduction::prNone:
        break;
    case TPaletteReduction::prSystem20:
        return GetStockDefaultPalette();
    case TPaletteReduction::prHalftone:
        return CreateHalftonePalette();
    case TPaletteReduction::prGray4:
        return GreyPalette({0, 128, 192, 255});
    case TPaletteReduction::prBlackWhite:
        return GreyPalette({0, 255});
    case TPaletteReduction::prGray256:
        return Gray256Palette();
    case TPaletteReduction::prWeb216:
        return Web216Palette();
    // With quantizeBits 4 the limit is 16 colours; 0 is raised to 1 bit and gives 2, and 12 is
    // lowered to 8 and gives 256.
    case TPaletteReduction::prOctree:
        // More than 8 bits would ask for more colours than an 8-bit table holds.
        return BuildOctreePalette(reader, 1 << std::clamp(quantizeBits, 1, 8), 8, false);
    // quantizeBits is not used here: the system colours fix the split at 20 reserved and 236
    // quantised entries.
    case TPaletteReduction::prOctreeSystem: {
        TDIBReader ownReader(bitmap, TPixelFormat::pf24bit);
        return BuildOctreePalette(ownReader, 256, 8, true);
    }
    case TPaletteReduction::prCustom:
        return customPalette;
    }
    return std::nullopt;
}

// The row loop: every row from the top, each pixel in the order the
// ditherer's Column and Direction give.
template <class Ditherer, class Lookup>
void MapRows(Ditherer& ditherer, Lookup& lookup, const TDIBReader& reader, TDIBWriter& writer) {
    const int width = writer.Width();
    const int height = writer.Height();
    TPaletteEntry colour;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* source = reader.ConstRowAddress(y);
        std::uint8_t* dest = writer.RowAddress(y);
        // Decided at compile time: a ditherer that offers MapRow takes the whole row in one call,
        // and the others need not have it.
        if constexpr (requires { ditherer.MapRow(lookup, source, dest); }) {
            ditherer.MapRow(lookup, source, dest);
        } else {
            // Column is asked again after each pixel, so MapPixelWith must move the ditherer on or
            // the loop would not end. Testing both bounds lets a row run in either direction.
            for (int x = ditherer.Column(); x >= 0 && x < width; x = ditherer.Column()) {
                const std::uint8_t* p = source + 3 * std::ptrdiff_t(x);
                // The source bytes lie blue, green, red and are passed on as red, green, blue.
                dest[x] = std::uint8_t(ditherer.MapPixelWith(lookup, p[2], p[1], p[0], colour));
            }
        }
        // Needed after both branches, and before Column is read for the next row, since the
        // ditherer is one object kept for the whole picture.
        ditherer.EndRow();
    }
}

// Creates the ditherer of the kind and maps the picture. A kind outside the
// enumeration raises rather than leave the picture unmapped.
template <class Lookup>
void MapPicture(TDitherKind kind, Lookup& lookup, TBitmap& result, const HPALETTE& palette,
                const TDIBReader& reader) {
    const int width = reader.Bitmap().Width();
    const int height = reader.Bitmap().Height();
    // The lambda owns the ditherer until the picture is done. The writer is made only here, so an
    // unknown kind raises before the result is touched, and Finish must follow the last row.
    auto run = [&](auto ditherer) {
        TDIBWriter writer(result, TPixelFormat::pf8bit, width, height, palette);
        MapRows(*ditherer, lookup, reader, writer);
        writer.Finish();
    };
    switch (kind) {
    case TDitherKind::dkNone:
        return run(std::make_unique<TDitherEngine>(width, lookup));
    case TDitherKind::dkFloydSteinberg:
        return run(std::make_unique<TFloydSteinbergDitherer>(width, lookup));
    case TDitherKind::dkStucki:
        return run(std::make_unique<TStuckiDitherer>(width, lookup));
    case TDitherKind::dkSierra:
        return run(std::make_unique<TSierraDitherer>(width, lookup));
    case TDitherKind::dkJaJuNi:
        return run(std::make_unique<TJaJuNiDitherer>(width, lookup));
    case TDitherKind::dkSteveArche:
        return run(std::make_unique<TSteveArcheDitherer>(width, lookup));
    case TDitherKind::dkBurkes:
        return run(std::make_unique<TBurkesDitherer>(width, lookup));
    }
    throw GIFException(TMessageCode::GifWriteFailed, gifmsg::UnknownDitherMode);
}

template <class Lookup>
void MapWith(Lookup&& lookup, TDitherKind kind, TBitmap& result, const HPALETTE& palette,
             const TDIBReader& reader) {
    // With no colours there is no index to write, so the result stays the new, unmapped bitmap and
    // nothing is raised.
    if (lookup.ColorCount() == 0) return;
    MapPicture(kind, lookup, result, palette, reader);
}

} // namespace

std::unique_ptr<TBitmap> ReduceBitmap(TBitmap& bitmap, TPaletteReduction reduction, TDitherKind dither,
                                      int quantizeBits, HPALETTE customPalette) {
    auto result = std::make_unique<TBitmap>();
    // No palette means no mapping: the caller gets a 24-bit copy, and dither, quantizeBits and
    // customPalette are ignored.
    if (reduction == TPaletteReduction::prNone) {
        result->Assign(&bitmap);
        result->SetPixelFormat(TPixelFormat::pf24bit);
        return result;
    }
    // This reader serves twice, for the octree's count of colours and for the mapping; both step
    // three bytes a pixel.
    TDIBReader reader(bitmap, TPixelFormat::pf24bit);
    const std::optional<HPALETTE> palette =
        MakePalette(bitmap, reader, reduction, quantizeBits, customPalette);
    // An unknown reduction returns the bitmap as it was created, without an exception, unlike an
    // unknown dither kind.
    if (!palette) return result;

    switch (reduction) {
    case TPaletteReduction::prBlackWhite:
        MapWith(TMonochromeLookup(), dither, *result, *palette, reader);
        break;
    case TPaletteReduction::prGray256:
        MapWith(TGrayScaleLookup(), dither, *result, *palette, reader);
        break;
    case TPaletteReduction::prWeb216:
        MapWith(TNetscapeColorLookup(), dither, *result, *palette, reader);
        break;
    // The remaining palettes, prGray4 among them, have no lookup of their own and are searched
    // through one built from their entries. The temporary pointer lives until the end of the full
    // expression, so the lookup outlasts the mapping.
    default:
        // 64 KiB of cache: on the heap rather than the stack.
        MapWith(*std::make_unique<TFastColorLookup>(*palette), dither, *result, *palette, reader);
        break;
    }
    return result;
}

} // namespace corvelane
