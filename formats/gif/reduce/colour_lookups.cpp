// The cached nearest-colour lookup.

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/gif/reduce/colour_reduction.h"

namespace corvelane {

// The answers' memory is not cleared: the system gives it pages only where a
// box is worked out, which is only the boxes a picture meets.
TFastColorLookup::TFastColorLookup(const HPALETTE& palette)
    : answers_(static_cast<std::uint8_t*>(std::malloc(std::size_t(1) << 24))) {
    if (!answers_) throw std::bad_alloc();
    std::array<TPaletteEntry, 256> entries{};
    colorCount_ = GetPaletteEntries(palette, 0, 256, entries.data());
    reds_.fill(Unused);
    greens_.fill(Unused);
    blues_.fill(Unused);
    for (int i = 0; i < colorCount_; ++i) {
        const std::size_t at = std::size_t(i);
        reds_[at] = entries[at].peRed;
        greens_[at] = entries[at].peGreen;
        blues_[at] = entries[at].peBlue;
        lanes_[4 * at + 0] = std::int16_t(entries[at].peRed);
        lanes_[4 * at + 1] = std::int16_t(entries[at].peGreen);
        lanes_[4 * at + 2] = std::int16_t(entries[at].peBlue);
        minusSevenfoldReds_[at] = std::int16_t(-7 * entries[at].peRed);
        minusSevenfoldGreens_[at] = std::int16_t(-7 * entries[at].peGreen);
        minusSevenfoldBlues_[at] = std::int16_t(-7 * entries[at].peBlue);
    }
}

// Only entries that are the nearest of some colour of the box take part in
// its answers. Every colour's nearest entry is no farther than the entry
// whose farthest colour of the box is nearest, so an entry whose nearest
// colour of the box is farther than that never answers. Of the rest, an
// entry j that is nearer than entry k everywhere in the box drops k: over a
// box, the distance |dr| + |dg| + |db| of two entries differs by one term per
// channel, |c - j| - |c - k| for the channel value c, which only rises or
// only falls as c goes through the box's range, so its largest value is at
// one end, and j is the nearer everywhere when the sum of the three larger
// ends is below 0 (or is 0 and j comes first, winning ties).
void TFastColorLookup::WorkOutBox(int key) {
    done_[key] = true;
    std::uint8_t* answers = &answers_[std::size_t(key) << 9];
    if (colorCount_ == 0) { // an empty palette answers 0; ReduceBitmap never asks one
        std::memset(answers, 0, 512);
        return;
    }
    const int low[3] = {(key & 31) << 3, ((key >> 5) & 31) << 3, ((key >> 10) & 31) << 3};
    const std::array<std::int16_t, 256>* channels[3] = {&reds_, &greens_, &blues_};

    // For each entry, the nearest and the farthest colour of the box; the
    // least of the farthest; and the nearest entry of the box's first colour
    // among those whose nearest is within that (slots past ColorCount never
    // are).
    std::array<std::int16_t, 256> nearest{};
    int reach = std::numeric_limits<std::int16_t>::max();
    int j = 0;
#if defined(__SSE2__)
    {
        const __m128i zero = _mm_setzero_si128();
        auto absolute = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
        __m128i least = _mm_set1_epi16(std::numeric_limits<std::int16_t>::max());
        for (std::size_t i = 0; i < 256; i += 8) {
            __m128i n = zero, f = zero;
            for (int ch = 0; ch < 3; ++ch) {
                const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(channels[ch]->data() + i));
                const __m128i lo = _mm_set1_epi16(std::int16_t(low[ch])),
                              hi = _mm_set1_epi16(std::int16_t(low[ch] + 7));
                n = _mm_add_epi16(
                    n, _mm_max_epi16(_mm_max_epi16(_mm_sub_epi16(lo, e), _mm_sub_epi16(e, hi)), zero));
                f = _mm_add_epi16(f, _mm_max_epi16(_mm_sub_epi16(e, lo), _mm_sub_epi16(hi, e)));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(nearest.data() + i), n);
            least = _mm_min_epi16(least, f);
        }
        alignas(16) std::int16_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), least);
        reach = *std::min_element(lanes, lanes + 8);
        const __m128i within = _mm_set1_epi16(std::int16_t(reach));
        const __m128i none = _mm_set1_epi16(std::numeric_limits<std::int16_t>::max());
        __m128i distances[32];
        __m128i smallest = none;
        for (std::size_t i = 0; i < 256; i += 8) {
            __m128i d = zero;
            for (int ch = 0; ch < 3; ++ch) {
                const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(channels[ch]->data() + i));
                d = _mm_add_epi16(d, absolute(_mm_sub_epi16(e, _mm_set1_epi16(std::int16_t(low[ch])))));
            }
            const __m128i out = _mm_cmpgt_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(nearest.data() + i)), within);
            d = _mm_or_si128(_mm_and_si128(out, none), _mm_andnot_si128(out, d));
            distances[i / 8] = d;
            smallest = _mm_min_epi16(smallest, d);
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), smallest);
        const __m128i best = _mm_set1_epi16(*std::min_element(lanes, lanes + 8));
        for (std::size_t i = 0; i < 32; ++i) {
            const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(distances[i], best));
            if (mask != 0) {
                j = int(8 * i) + std::countr_zero(unsigned(mask)) / 2;
                break;
            }
        }
    }
#else
    {
        std::int32_t first = std::numeric_limits<std::int32_t>::max();
        std::array<std::int16_t, 256> farthest{};
        for (int ch = 0; ch < 3; ++ch) {
            const int lo = low[ch], hi = low[ch] + 7;
            const std::array<std::int16_t, 256>& e = *channels[ch];
            for (std::size_t i = 0; i < 256; ++i) {
                nearest[i] = std::int16_t(nearest[i] + std::max({lo - e[i], e[i] - hi, 0}));
                farthest[i] = std::int16_t(farthest[i] + std::max(e[i] - lo, hi - e[i]));
            }
        }
        reach = *std::min_element(farthest.begin(), farthest.end());
        for (std::size_t i = 0; i < 256; ++i) {
            const std::int32_t d =
                std::abs(reds_[i] - low[0]) + std::abs(greens_[i] - low[1]) + std::abs(blues_[i] - low[2]);
            if (nearest[i] <= reach) first = std::min(first, (d << 8) | std::int32_t(i));
        }
        j = first & 0xFF;
    }
#endif
    auto beatenEverywhere = [&](int k) { // by j
        int largest = 0;
        for (int ch = 0; ch < 3; ++ch) {
            const int ej = (*channels[ch])[std::size_t(j)], ek = (*channels[ch])[std::size_t(k)];
            auto difference = [&](int c) { return std::abs(c - ej) - std::abs(c - ek); };
            largest += std::max(difference(low[ch]), difference(low[ch] + 7));
        }
        return largest < 0 || (largest == 0 && j < k);
    };
    std::array<std::uint8_t, 256> candidates;
    int count = 0;
    for (int i = 0; i < colorCount_; ++i)
        if (nearest[std::size_t(i)] <= reach && (i == j || !beatenEverywhere(i)))
            candidates[std::size_t(count++)] = std::uint8_t(i);
    if (count == 1) {
        std::memset(answers, j, 512);
        return;
    }

    // Each colour against the candidates, in index order: the distance and
    // the candidate's place in one number, whose smallest is the nearest and,
    // of equally near ones, the first. 16 bits hold it while there are at most
    // 32 candidates (a distance is at most 765).
    alignas(16) static const std::array<std::array<std::int16_t, 512>, 3> offsets = [] {
        std::array<std::array<std::int16_t, 512>, 3> o{};
        for (int place = 0; place < 512; ++place) {
            o[0][std::size_t(place)] = std::int16_t(place & 7);
            o[1][std::size_t(place)] = std::int16_t((place >> 3) & 7);
            o[2][std::size_t(place)] = std::int16_t(place >> 6);
        }
        return o;
    }();
    if (count <= 32) {
        alignas(16) std::array<std::int16_t, 512> ranked;
        ranked.fill(std::numeric_limits<std::int16_t>::max());
        for (int c = 0; c < count; ++c) {
            const std::size_t entry = candidates[std::size_t(c)];
            const std::int16_t er = std::int16_t(reds_[entry] - low[0]),
                               eg = std::int16_t(greens_[entry] - low[1]),
                               eb = std::int16_t(blues_[entry] - low[2]);
#if defined(__SSE2__)
            const __m128i zero = _mm_setzero_si128();
            auto absolute = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
            const __m128i r = _mm_set1_epi16(er), g = _mm_set1_epi16(eg), b = _mm_set1_epi16(eb);
            const __m128i place = _mm_set1_epi16(std::int16_t(c));
            for (std::size_t at = 0; at < 512; at += 8) {
                auto load = [&](const std::array<std::int16_t, 512>& o) {
                    return _mm_load_si128(reinterpret_cast<const __m128i*>(o.data() + at));
                };
                const __m128i d = _mm_add_epi16(_mm_add_epi16(absolute(_mm_sub_epi16(load(offsets[0]), r)),
                                                              absolute(_mm_sub_epi16(load(offsets[1]), g))),
                                                absolute(_mm_sub_epi16(load(offsets[2]), b)));
                __m128i* slot = reinterpret_cast<__m128i*>(ranked.data() + at);
                _mm_store_si128(
                    slot, _mm_min_epi16(_mm_load_si128(slot), _mm_or_si128(_mm_slli_epi16(d, 5), place)));
            }
#else
            for (std::size_t place = 0; place < 512; ++place) {
                const int d = std::abs(offsets[0][place] - er) + std::abs(offsets[1][place] - eg) +
                              std::abs(offsets[2][place] - eb);
                ranked[place] = std::min(ranked[place], std::int16_t((d << 5) | c));
            }
#endif
        }
        for (std::size_t place = 0; place < 512; ++place)
            answers[place] = candidates[std::size_t(ranked[place] & 31)];
        return;
    }
    std::array<std::int32_t, 512> ranked;
    ranked.fill(std::numeric_limits<std::int32_t>::max());
    for (int c = 0; c < count; ++c) {
        const std::size_t entry = candidates[std::size_t(c)];
        const int er = reds_[entry] - low[0], eg = greens_[entry] - low[1], eb = blues_[entry] - low[2];
        for (std::size_t place = 0; place < 512; ++place) {
            const int d = std::abs(offsets[0][place] - er) + std::abs(offsets[1][place] - eg) +
                          std::abs(offsets[2][place] - eb);
            ranked[place] = std::min(ranked[place], (d << 8) | c);
        }
    }
    for (std::size_t place = 0; place < 512; ++place)
        answers[place] = candidates[std::size_t(ranked[place] & 0xFF)];
}

} // namespace corvelane
