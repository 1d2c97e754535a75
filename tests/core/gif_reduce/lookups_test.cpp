// The four palette lookups.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "formats/gif/reduce/colour_reduction.h"

namespace corvelane {
namespace {

// Checks that each lookup turns a red, green and blue value into the expected palette index and
// gives back the colour it chose. The palette lookup is tested against answers worked out by hand
// and against a plain search of the whole palette, which share one rule: the smallest sum of
// channel differences wins, and the earlier entry wins a tie. The lookups that take no palette are
// tested from one table of cases.
HPALETTE Palette(std::vector<TPaletteEntry> entries) {
    return CreatePalette(entries);
}

// The index is both the expected answer and the position in the colour list where the expected
// colour is found, so it must be valid for that list.
struct Query {
    std::uint8_t r, g, b;
    int index;
};

void ExpectAnswers(TColorLookup& lookup, const std::vector<TPaletteEntry>& colours,
                   std::initializer_list<Query> queries) {
    for (const Query& q : queries) {
        // Filled with arbitrary values so that a lookup which leaves the colour unset is noticed.
        // The fourth field is not compared.
        TPaletteEntry chosen{1, 2, 3, 4};
        EXPECT_EQ(lookup.FindIndex(q.r, q.g, q.b, chosen), q.index)
            << int(q.r) << "," << int(q.g) << "," << int(q.b);
        const TPaletteEntry& expected = colours[std::size_t(q.index)];
        EXPECT_EQ(chosen.peRed, expected.peRed);
        EXPECT_EQ(chosen.peGreen, expected.peGreen);
        EXPECT_EQ(chosen.peBlue, expected.peBlue);
    }
}

// The first entry of the smallest |dr| + |dg| + |db|, by a search of every entry.
int NearestByFullSearch(const std::vector<TPaletteEntry>& colours, int r, int g, int b) {
    // The largest possible distance is 3 * 255 = 765, so the first entry is always taken over this
    // start value. An empty list gives 0.
    int best = 0, bestDistance = 1 << 30;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const int d = std::abs(colours[i].peRed - r) + std::abs(colours[i].peGreen - g) +
                      std::abs(colours[i].peBlue - b);
        // The strict comparison keeps the earlier of two equally near entries.
        if (d < bestDistance) best = int(i), bestDistance = d;
    }
    return best;
}

TEST(FastColorLookup, ColoursSharingACacheKeyEachMapToThemselves) {
    // (8, 8, 8) and (9, 9, 9) share the key of their top five bits, as do
    // (0, 0, 0) and (7, 7, 7); white and two near-whites share theirs.
    const std::vector<TPaletteEntry> colours{{0, 0, 0, 0},       {7, 7, 7, 0},       {8, 8, 8, 0},
                                             {9, 9, 9, 0},       {248, 249, 251, 0}, {251, 251, 251, 0},
                                             {255, 255, 255, 0}, {255, 255, 255, 0}};
    TFastColorLookup lookup(Palette(colours));
    // Equal entries count separately. Among the queries below, (3, 4, 4) is 11 from entry 0 and 10
    // from entry 1, and (250, 250, 250) is 4 from entry 4 and 3 from entry 5, so an answer reused
    // for the whole key would be wrong.
    EXPECT_EQ(lookup.ColorCount(), 8);
    // Asked in an order that would leave the first answer of a key cached for the rest.
    ExpectAnswers(lookup, colours,
                  {{9, 9, 9, 3},
                   {8, 8, 8, 2},
                   {15, 15, 15, 3},
                   {7, 7, 7, 1},
                   {0, 0, 0, 0},
                   {3, 4, 4, 1},
                   {248, 249, 251, 4},
                   {255, 255, 255, 6}, // the first of two equal entries
                   {251, 251, 251, 5},
                   {250, 250, 250, 5}});
}

TEST(FastColorLookup, EveryAnswerIsTheNearestOfAFullSearch) {
    // Palettes as the octree makes them: many colours close together, in
    // clusters, with near-duplicates; and a sparse one with unused slots far away.
    std::mt19937 random(5);
    std::vector<TPaletteEntry> clustered(256);
    for (TPaletteEntry& e : clustered) {
        // The base is 20, 80, 140 or 200. The offsets added below keep every channel within 0 to
        // 255, so no cast wraps.
        const int base = int(random() % 4) * 60 + 20;
        e = {std::uint8_t(base + random() % 24), std::uint8_t(base + random() % 20),
             std::uint8_t(255 - base - random() % 16), 0};
    }
    const std::vector<TPaletteEntry> sparse{
        {0, 0, 0, 0}, {250, 5, 5, 0}, {30, 200, 40, 0}, {128, 128, 129, 0}};
    for (const auto& colours : {clustered, sparse}) {
        // One lookup serves both loops, so later queries also run against whatever state the
        // earlier ones left in it.
        TFastColorLookup lookup(Palette(colours));
        // Random colours, then every colour of a few boxes of the cluster region.
        for (int i = 0; i < 20000; ++i) {
            const int r = int(random() % 256), g = int(random() % 256), b = int(random() % 256);
            TPaletteEntry chosen;
            ASSERT_EQ(lookup.FindIndex(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), chosen),
                      NearestByFullSearch(colours, r, g, b))
                << r << "," << g << "," << b;
        }
        // Red and green cover the cluster with base 80, while blue stops just below that cluster's
        // 160 to 175. Each range is three whole runs of eight values, so complete groups sharing
        // their top five bits are covered.
        for (int r = 80; r < 104; ++r)
            for (int g = 80; g < 104; ++g)
                for (int b = 136; b < 160; ++b) {
                    TPaletteEntry chosen;
                    ASSERT_EQ(lookup.FindIndex(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), chosen),
                              NearestByFullSearch(colours, r, g, b))
                        << r << "," << g << "," << b;
                }
    }
}

TEST(FastColorLookup, ATieGoesToTheFirstEntry) {
    const std::vector<TPaletteEntry> colours{{0, 70, 0, 0}, {0, 0, 70, 0}};
    TFastColorLookup lookup(Palette(colours));
    // Black is 70 away from both entries.
    ExpectAnswers(lookup, colours, {{0, 0, 0, 0}});
    // Far apart in a full palette: entries 100 and 200 tie, every other is farther.
    std::vector<TPaletteEntry> full(256, TPaletteEntry{255, 255, 255, 0});
    full[100] = {0, 50, 0, 0};
    full[200] = {50, 0, 0, 0};
    // At distance 49 from black, this entry beats the two at 50 although it comes after them.
    full[201] = {0, 0, 49, 0};
    TFastColorLookup many(Palette(full));
    ExpectAnswers(many, full, {{0, 0, 0, 201}, {0, 0, 16, 201}});
    // Works on a copy with entry 201 back to white, which leaves 100 and 200 tied at 50. Entry 100
    // is the same in both lists, so the original can still supply the expected colour.
    TFastColorLookup tied(Palette([&] {
        auto copy = full;
        copy[201] = {255, 255, 255, 0};
        return copy;
    }()));
    ExpectAnswers(tied, full, {{0, 0, 0, 100}});
}

TEST(FastColorLookup, ReadsAtMost256Entries) {
    std::vector<TPaletteEntry> colours(300);
    // Red wraps past 255, which does no harm because this test checks just the number of entries.
    for (int i = 0; i < 300; ++i)
        colours[std::size_t(i)] = {std::uint8_t(i), std::uint8_t(i / 2), 0, 0};
    TFastColorLookup lookup(Palette(colours));
    EXPECT_EQ(lookup.ColorCount(), 256);
    // Braces are needed: with parentheses this line would declare a function instead of a lookup.
    TFastColorLookup empty{HPALETTE()};
    EXPECT_EQ(empty.ColorCount(), 0);
}

TEST(FixedLookups, AnswerByTheirFormulas) {
    struct Case {
        const char* name;
        TColorLookup* lookup;
        int count;
        std::uint8_t r, g, b;
        int index;
        TPaletteEntry colour;
    };
    TNetscapeColorLookup cube;
    TGrayScaleLookup grey;
    TMonochromeLookup mono;
    // The cube index is 36 * red + 6 * green + blue, in levels of 51. The expected levels fit (v +
    // 3) / 51 in whole numbers: 48 gives 1, 47 gives 0 and 200 gives 3. For grey, a plain mean of
    // 100, 50 and 10 would be 53, not 60, so the channels must be weighted. The last two cases
    // differ by one step of blue, which is enough to turn black into white.
    const Case cases[] = {
        {"cube black", &cube, 216, 0, 0, 0, 0, {0, 0, 0, 0}},
        {"cube white", &cube, 216, 255, 255, 255, 215, {255, 255, 255, 0}},
        {"cube rounds up at 48", &cube, 216, 48, 47, 25, 36, {51, 0, 0, 0}},
        {"cube mixed", &cube, 216, 100, 200, 153, 2 * 36 + 3 * 6 + 3, {102, 153, 153, 0}},
        {"grey white", &grey, 256, 255, 255, 255, 255, {255, 255, 255, 0}},
        {"grey weights", &grey, 256, 100, 50, 10, 60, {60, 60, 60, 0}},
        {"mono at the threshold", &mono, 2, 127, 127, 127, 0, {0, 0, 0, 0}},
        {"mono above it", &mono, 2, 128, 128, 128, 1, {255, 255, 255, 0}},
        {"mono weights", &mono, 2, 0, 216, 3, 0, {0, 0, 0, 0}},
        {"mono weights above", &mono, 2, 0, 216, 4, 1, {255, 255, 255, 0}},
    };
    for (const Case& c : cases) {
        TPaletteEntry chosen;
        EXPECT_EQ(c.lookup->ColorCount(), c.count) << c.name;
        EXPECT_EQ(c.lookup->FindIndex(c.r, c.g, c.b, chosen), c.index) << c.name;
        EXPECT_EQ(chosen, c.colour) << c.name;
    }
}

} // namespace
} // namespace corvelane
