// The four palette lookups.

#include <gtest/gtest.h>

#include "formats/gif/reduce/colour_reduction.h"

namespace corvelane {
namespace {

HPALETTE Palette(std::vector<TPaletteEntry> entries) {
    return CreatePalette(entries);
}

struct Query {
    std::uint8_t r, g, b;
    int index;
};

void ExpectAnswers(TColorLookup& lookup, const std::vector<TPaletteEntry>& colours,
                   std::initializer_list<Query> queries) {
    for (const Query& q : queries) {
        TPaletteEntry chosen{1, 2, 3, 4};
        EXPECT_EQ(lookup.FindIndex(q.r, q.g, q.b, chosen), q.index)
            << int(q.r) << "," << int(q.g) << "," << int(q.b);
        const TPaletteEntry& expected = colours[std::size_t(q.index)];
        EXPECT_EQ(chosen.peRed, expected.peRed);
        EXPECT_EQ(chosen.peGreen, expected.peGreen);
        EXPECT_EQ(chosen.peBlue, expected.peBlue);
    }
}

TEST(FastColorLookup, LowerIndexWinsASharedCacheKeyEvenOverAnExactColour) {
    // (8, 8, 8) and (9, 9, 9) share the key of their top five bits, as do
    // (0, 0, 0) and (7, 7, 7).
    const std::vector<TPaletteEntry> colours{{0, 0, 0, 0}, {7, 7, 7, 0}, {8, 8, 8, 0}, {9, 9, 9, 0}};
    TFastColorLookup lookup(Palette(colours));
    EXPECT_EQ(lookup.ColorCount(), 4);
    ExpectAnswers(lookup, colours, {{9, 9, 9, 2}, {8, 8, 8, 2}, {15, 15, 15, 2}, {7, 7, 7, 0}});
}

TEST(FastColorLookup, AMissSearchesBySumOfDifferencesAndIsCached) {
    // From black: entry 0 is 60 away by the sum of differences (3600 squared),
    // entry 1 is 70 away (2450 squared).
    const std::vector<TPaletteEntry> colours{{60, 0, 0, 0}, {35, 35, 0, 0}};
    TFastColorLookup lookup(Palette(colours));
    EXPECT_EQ(lookup.CachedIndex(TFastColorLookup::CacheKey(0, 0, 0)), -1);
    ExpectAnswers(lookup, colours, {{0, 0, 0, 0}});
    EXPECT_EQ(lookup.CachedIndex(TFastColorLookup::CacheKey(0, 0, 0)), 0);
    // (7, 7, 7) has the same key: the cache answers entry 0 (67 away) over entry 1 (63 away).
    ExpectAnswers(lookup, colours, {{7, 7, 7, 0}});
}

TEST(FastColorLookup, ATieGoesToTheFirstEntry) {
    const std::vector<TPaletteEntry> colours{{0, 70, 0, 0}, {0, 0, 70, 0}};
    TFastColorLookup lookup(Palette(colours));
    ExpectAnswers(lookup, colours, {{0, 0, 0, 0}});
    // Far apart in a full palette: entries 100 and 200 tie, every other is farther.
    std::vector<TPaletteEntry> full(256, TPaletteEntry{255, 255, 255, 0});
    full[100] = {0, 50, 0, 0};
    full[200] = {50, 0, 0, 0};
    full[201] = {0, 0, 49, 0};
    TFastColorLookup many(Palette(full));
    ExpectAnswers(many, full, {{0, 0, 0, 201}, {0, 0, 16, 201}});
    TFastColorLookup tied(Palette([&] {
        auto copy = full;
        copy[201] = {255, 255, 255, 0};
        return copy;
    }()));
    ExpectAnswers(tied, full, {{0, 0, 0, 100}});
}

TEST(FastColorLookup, ReadsAtMost256Entries) {
    std::vector<TPaletteEntry> colours(300);
    for (int i = 0; i < 300; ++i)
        colours[std::size_t(i)] = {std::uint8_t(i), std::uint8_t(i / 2), 0, 0};
    TFastColorLookup lookup(Palette(colours));
    EXPECT_EQ(lookup.ColorCount(), 256);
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
