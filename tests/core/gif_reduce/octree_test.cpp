// The octree quantiser and the octree palette.

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "formats/gif/gif_exception.h"
#include "formats/gif/reduce/colour_reduction.h"
#include "test_pictures.h"

namespace corvelane {
namespace {

// The quantiser's rules with nothing but owned nodes and lists, no shortcuts.
class ReferenceOctree {
public:
    // Nodes at leafDepth are leaves, so inner nodes sit at depths 0 to leafDepth - 1 and need a
    // list each. With eight lists, leafDepth may be at most 8.
    ReferenceOctree(int limit, int leafDepth) : limit_(limit), leafDepth_(leafDepth) {}

    // One merge may not be enough: a node with a single child gives up one leaf and becomes one.
    // The limit must be at least 1, because a root turned leaf still counts as one and leaves no
    // node to merge.
    void Add(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        Add(root_, r, g, b, 0);
        while (leaves_ > limit_)
            Merge();
    }
    std::vector<TRGBQuad> Colours() const {
        std::vector<TRGBQuad> out;
        Collect(root_.get(), out);
        return out;
    }
    int Leaves() const { return leaves_; }

private:
    struct Node {
        bool leaf = false;
        std::uint64_t count = 0, r = 0, g = 0, b = 0;
        std::unique_ptr<Node> child[8];
    };
    void Add(std::unique_ptr<Node>& slot, int r, int g, int b, int depth) {
        if (!slot) {
            slot = std::make_unique<Node>();
            if (depth == leafDepth_) {
                slot->leaf = true;
                ++leaves_;
            } else {
                // Inserting at the front keeps the newest node first, the one Merge takes. The
                // list only borrows the pointer; the slot owns the node.
                lists_[depth].insert(lists_[depth].begin(), slot.get());
            }
        }
        // Tests the flag and not the depth, since a merged node higher up is a leaf too: later
        // colours of its range add to it and grow no new children.
        if (slot->leaf) {
            ++slot->count, slot->r += r, slot->g += g, slot->b += b;
            return;
        }
        // Each level uses one bit of every channel, highest first. For (200, 100, 50) depth 0
        // reads bits 1, 0, 0 and picks child 4; depth 1 reads 1, 1, 0 and picks child 6.
        const int m = 128 >> depth, s = 7 - depth;
        Add(slot->child[(((r & m) >> s) << 2) | (((g & m) >> s) << 1) | ((b & m) >> s)], r, g, b, depth + 1);
    }
    void Merge() {
        // At the deepest level that still lists a node, its children are all leaves, or a deeper
        // list would not be empty. Adding up the direct children is therefore enough.
        int depth = leafDepth_ - 1;
        while (depth > 0 && lists_[depth].empty())
            --depth;
        Node* node = lists_[depth].front();
        lists_[depth].erase(lists_[depth].begin());
        int children = 0;
        for (auto& c : node->child)
            if (c) {
                ++children;
                node->count += c->count, node->r += c->r, node->g += c->g, node->b += c->b;
                c.reset();
            }
        node->leaf = true;
        // Three children become one leaf, a net loss of two; a single child gives a loss of zero.
        leaves_ -= children - 1;
    }
    void Collect(const Node* node, std::vector<TRGBQuad>& out) const {
        if (!node) return;
        if (node->leaf) {
            // The division truncates, and TRGBQuad takes blue first. The count check keeps a leaf
            // without pixels from dividing by zero.
            out.push_back(node->count ? TRGBQuad{std::uint8_t(node->b / node->count),
                                                 std::uint8_t(node->g / node->count),
                                                 std::uint8_t(node->r / node->count), 0}
                                      : TRGBQuad{});
            return;
        }
        for (const auto& c : node->child)
            Collect(c.get(), out);
    }
    std::unique_ptr<Node> root_;
    std::vector<Node*> lists_[8];
    int leaves_ = 0;
    int limit_, leafDepth_;
};

std::vector<TRGBQuad> Collected(const TColorQuantizer& q) {
    std::vector<TRGBQuad> table;
    q.CollectColors(table);
    return table;
}

TEST(ColorQuantizer, MergesTheNewestNodeOfTheDeepestLevel) {
    // A and B are siblings under one depth-7 node, C and D under another,
    // made later: the fourth leaf merges C and D, averaging with truncation.
    TColorQuantizer q(3, 8);
    q.AddColor(0, 0, 0);
    q.AddColor(0, 0, 1);
    q.AddColor(255, 255, 254);
    EXPECT_EQ(q.Leaves(), 3);
    q.AddColor(255, 255, 255);
    // Lands in the merged leaf: blue becomes (254 + 255 + 255) / 3 = 254 after truncation.
    q.AddColor(255, 255, 255);
    EXPECT_EQ(q.Leaves(), 3);
    EXPECT_EQ(Collected(q), (std::vector<TRGBQuad>{{0, 0, 0, 0}, {1, 0, 0, 0}, {254, 255, 255, 0}}));
}

TEST(ColorQuantizer, OneColourMergesUpToTheRoot) {
    TColorQuantizer q(1, 8);
    // The second colour parts from the first at the root, so keeping one leaf means folding every
    // level. From then on the root takes each colour: red ends at 260 / 4 = 65, green at 201 / 4 =
    // 50, blue at 233 / 4 = 58.
    for (auto [r, g, b] : {std::array<int, 3>{10, 200, 30}, {250, 0, 3}, {0, 0, 0}, {0, 1, 200}}) {
        q.AddColor(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b));
        EXPECT_EQ(q.Leaves(), 1);
    }
    EXPECT_EQ(Collected(q), (std::vector<TRGBQuad>{{58, 50, 65, 0}}));
    EXPECT_TRUE(q.Root()->Leaf);
}

TEST(ColorQuantizer, MatchesAPlainOctreeOnAPhotographLikePicture) {
    // Many colours, so merges reach every level; checked after every pixel.
    const auto bitmap = test::MakeNoisyPicture(96, 64, 11);
    for (int limit : {236, 16, 2}) {
        TColorQuantizer q(limit, 8);
        ReferenceOctree reference(limit, 8);
        for (int y = 0; y < bitmap->Height(); ++y)
            for (int x = 0; x < bitmap->Width(); ++x) {
                const TColor c = bitmap->PixelColor(x, y);
                // Runs of one colour, and colours met again after merges.
                for (int repeat = 0; repeat < 1 + (x % 3 == 0); ++repeat) {
                    q.AddColor(GetRValue(c), GetGValue(c), GetBValue(c));
                    reference.Add(GetRValue(c), GetGValue(c), GetBValue(c));
                }
                ASSERT_EQ(q.Leaves(), reference.Leaves()) << x << "," << y;
                ASSERT_LE(q.Leaves(), limit);
            }
        EXPECT_EQ(Collected(q), reference.Colours()) << "limit " << limit;
    }
}

TEST(ColorQuantizer, AddPictureMatchesAPlainOctree) {
    // Runs of one colour (every third pixel doubled) and a noisy gradient.
    const auto noisy = test::MakeNoisyPicture(120, 80, 4);
    // For x = 0 to 5 the source columns are 1, 0, 1, 2, 2, 2, so colours repeat at once and also
    // return after another. The highest column read is 119, still inside the noisy picture.
    const auto bitmap =
        test::MakeBitmap(240, 80, [&](int x, int y) { return noisy->PixelColor(x / 2 + (x % 3 == 0), y); });
    for (int limit : {236, 30, 1}) {
        TColorQuantizer q(limit, 8);
        TDIBReader reader(*bitmap, TPixelFormat::pf24bit);
        q.AddPicture(reader);
        ReferenceOctree reference(limit, 8);
        // Merges take the newest node, so the result depends on the order of the pixels; the
        // reference gets them row by row from the top.
        for (int y = 0; y < bitmap->Height(); ++y)
            for (int x = 0; x < bitmap->Width(); ++x) {
                const TColor c = bitmap->PixelColor(x, y);
                reference.Add(GetRValue(c), GetGValue(c), GetBValue(c));
            }
        EXPECT_EQ(q.Leaves(), reference.Leaves());
        EXPECT_EQ(Collected(q), reference.Colours()) << "limit " << limit;
    }
}

// With leaves at depth 2 only the top two bits count: 0 and 63 share a leaf and average to 31,
// while 64 sets red's second bit and gets its own.
TEST(ColorQuantizer, ShallowLeafDepthGroupsByTopBits) {
    TColorQuantizer q(256, 2);
    q.AddColor(0, 0, 0);
    q.AddColor(63, 63, 63);
    q.AddColor(64, 0, 0);
    EXPECT_EQ(Collected(q), (std::vector<TRGBQuad>{{31, 31, 31, 0}, {0, 0, 64, 0}}));
}

TEST(BuildOctreePalette, ReadsOnly24BitPixels) {
    const auto bitmap = test::MakeNoisyPicture(5, 3, 1);
    TDIBReader reader(*bitmap, TPixelFormat::pf8bit);
    try {
        BuildOctreePalette(reader, 256, 8, true);
        ADD_FAILURE() << "8-bit rows were read as 24-bit ones";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Unsupported PixelFormat");
    }
}

TEST(BuildOctreePalette, FewColoursAreKeptExactlyBetweenTheSystemColours) {
    // 200 colours, one pixel row each.
    const auto bitmap =
        test::MakeBitmap(3, 200, [](int, int y) { return RGB(std::uint8_t(y), std::uint8_t(255 - y), 77); });
    TDIBReader reader(*bitmap, TPixelFormat::pf24bit);
    const HPALETTE palette = BuildOctreePalette(reader, 256, 8, true);
    ASSERT_EQ(palette.Count(), 256);
    const auto& entries = palette.Entries();
    const auto& system = SystemPaletteEntries20();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(entries[i], system[i]);
        EXPECT_EQ(entries[246 + i], system[10 + i]);
    }
    // The tree decides where a colour lands, so positions are not checked. Red alone identifies a
    // colour here, and 200 different reds in 200 slots leave no room for a duplicate.
    std::map<std::uint32_t, int> seen;
    for (int i = 10; i < 210; ++i) {
        EXPECT_EQ(entries[i].peBlue, 77);
        EXPECT_EQ(entries[i].peGreen, 255 - entries[i].peRed);
        EXPECT_EQ(entries[i].peFlags, 0);
        ++seen[entries[i].peRed];
    }
    EXPECT_EQ(seen.size(), 200u) << "each colour once";
    for (int i = 210; i < 246; ++i)
        EXPECT_EQ(entries[i], TPaletteEntry{}) << "entry " << i;
}

TEST(BuildOctreePalette, WithoutSystemColoursStartsAtZero) {
    const auto bitmap =
        test::MakeBitmap(2, 1, [](int x, int) { return x ? RGB(1, 2, 3) : RGB(200, 100, 50); });
    TDIBReader reader(*bitmap, TPixelFormat::pf24bit);
    // The first pixel, (200, 100, 50), has red's top bit set and goes to child 4, so it follows
    // (1, 2, 3) from child 0. Unused entries stay zero.
    const HPALETTE palette = BuildOctreePalette(reader, 8, 8, false);
    EXPECT_EQ(palette.Entries(),
              (std::vector<TPaletteEntry>{{1, 2, 3, 0}, {200, 100, 50, 0}, {}, {}, {}, {}, {}, {}}));
}

} // namespace
} // namespace corvelane
