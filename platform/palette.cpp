/*
 * Builds three fixed colour tables and wraps lists of colours in shared, read-only palette
 * handles. The tables are made on first use and kept in function-local statics, so later calls
 * return references to the same lists. The halftone table is assembled from the twenty system
 * colours, and both ways of creating a palette end in the same validity check. The conversions at
 * the end go between palette order (red first) and colour-table order (blue first), the form in
 * which the nearest colour is searched.
 */
#include "platform/palette.h"

#include <algorithm>

namespace corvelane {

namespace {

TPaletteEntry Entry(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return TPaletteEntry{r, g, b, 0};
}

std::vector<TPaletteEntry> MakeSystem20() {
    return {// The first ten static colours of the system palette...
            Entry(0, 0, 0), Entry(128, 0, 0), Entry(0, 128, 0), Entry(128, 128, 0), Entry(0, 0, 128),
            Entry(128, 0, 128), Entry(0, 128, 128), Entry(192, 192, 192), Entry(192, 220, 192),
            Entry(166, 202, 240),
            // ...and the last ten.
            Entry(255, 251, 240), Entry(160, 160, 164), Entry(128, 128, 128), Entry(255, 0, 0),
            Entry(0, 255, 0), Entry(255, 255, 0), Entry(0, 0, 255), Entry(255, 0, 255), Entry(0, 255, 255),
            Entry(255, 255, 255)};
}

// The halftone palette: the first ten system colours, a 6 x 6 x 6 colour cube
// (levels 0, 51, ..., 255; red slowest, blue fastest), twenty greys between
// the cube's own greys, and the last ten system colours.
std::vector<TPaletteEntry> MakeHalftone256() {
    // The parts add up to 10 + 216 + 20 + 10 = 256 entries. A cube colour with steps r, g, b lands
    // at 10 + 36r + 6g + b, so full red (5, 0, 0) is entry 190, and the system's own red follows
    // again at 249.
    const std::vector<TPaletteEntry> system = MakeSystem20();
    std::vector<TPaletteEntry> table(system.begin(), system.begin() + 10);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                table.push_back(Entry(std::uint8_t(r * 51), std::uint8_t(g * 51), std::uint8_t(b * 51)));
    for (int k = 1; k <= 20; ++k) {
        // Adding 10 before dividing by 21 rounds to the nearest level: k = 1 gives 265 / 21 = 12
        // and k = 20 gives 5110 / 21 = 243, so black and white are not repeated.
        const auto v = static_cast<std::uint8_t>((k * 255 + 10) / 21);
        table.push_back(Entry(v, v, v));
    }
    table.insert(table.end(), system.begin() + 10, system.end());
    return table;
}

std::vector<TPaletteEntry> MakeVGA16() {
    return {Entry(0, 0, 0),       Entry(128, 0, 0),   Entry(0, 128, 0),   Entry(128, 128, 0),
            Entry(0, 0, 128),     Entry(128, 0, 128), Entry(0, 128, 128), Entry(128, 128, 128),
            Entry(192, 192, 192), Entry(255, 0, 0),   Entry(0, 255, 0),   Entry(255, 255, 0),
            Entry(0, 0, 255),     Entry(255, 0, 255), Entry(0, 255, 255), Entry(255, 255, 255)};
}

} // namespace

const std::vector<TPaletteEntry>& HPALETTE::Entries() const {
    // A null handle must still return a reference, so it gets an empty list that outlives the
    // call.
    static const std::vector<TPaletteEntry> none;
    return data_ ? *data_ : none;
}

HPALETTE CreatePalette(const TLogPalette& logPalette) {
    HPALETTE palette;
    if (logPalette.palVersion != 0x300 || logPalette.palPalEntry.empty()) return palette;
    palette.data_ = std::make_shared<const std::vector<TPaletteEntry>>(logPalette.palPalEntry);
    return palette;
}

HPALETTE CreatePalette(const std::vector<TPaletteEntry>& entries) {
    TLogPalette log;
    // The default version passes the check in the other overload, so only an empty list gives a
    // null handle here.
    log.palPalEntry = entries;
    return CreatePalette(log);
}

int GetPaletteEntries(const HPALETTE& palette, int start, int count, TPaletteEntry* entries) {
    const auto& all = palette.Entries();
    if (start < 0 || count <= 0 || start >= static_cast<int>(all.size())) return 0;
    // At least one entry remains past start here: with 20 entries, start 15 and count 10 give 5. A
    // null buffer gets the same count back with nothing written.
    const int n = std::min(count, static_cast<int>(all.size()) - start);
    if (entries != nullptr) std::copy(all.begin() + start, all.begin() + start + n, entries);
    return n;
}

const std::vector<TPaletteEntry>& SystemPaletteEntries20() {
    static const std::vector<TPaletteEntry> table = MakeSystem20();
    return table;
}

HPALETTE GetStockDefaultPalette() {
    static const HPALETTE palette = CreatePalette(SystemPaletteEntries20());
    return palette;
}

const std::vector<TPaletteEntry>& HalftonePaletteEntries() {
    static const std::vector<TPaletteEntry> table = MakeHalftone256();
    return table;
}

HPALETTE CreateHalftonePalette() {
    // Handles compare by the object they share, so two calls give unequal palettes with equal
    // colours, unlike the stock palette.
    return CreatePalette(HalftonePaletteEntries());
}

const std::vector<TPaletteEntry>& VGAPaletteEntries16() {
    static const std::vector<TPaletteEntry> table = MakeVGA16();
    return table;
}

int NearestPaletteIndex(const std::vector<TRGBQuad>& table, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    int best = 0;
    // Larger than any possible distance (3 * 255 * 255 = 195075), so the first entry is always
    // taken. An empty table returns 0, which is then no valid index.
    int bestDistance = 1 << 30;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const int dr = int(table[i].rgbRed) - r;
        const int dg = int(table[i].rgbGreen) - g;
        const int db = int(table[i].rgbBlue) - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
            if (d == 0) break;
        }
    }
    return best;
}

std::vector<TRGBQuad> ToColorTable(const std::vector<TPaletteEntry>& entries) {
    std::vector<TRGBQuad> table(entries.size());
    // peFlags has no place in a colour table, so a round trip through both conversions resets it
    // to 0.
    for (std::size_t i = 0; i < entries.size(); ++i)
        table[i] = TRGBQuad{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
    return table;
}

std::vector<TPaletteEntry> ToPaletteEntries(const std::vector<TRGBQuad>& table) {
    std::vector<TPaletteEntry> entries(table.size());
    for (std::size_t i = 0; i < table.size(); ++i)
        entries[i] = TPaletteEntry{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
    return entries;
}

} // namespace corvelane
