// The octree quantiser and the octree palette.

#include <algorithm>

#include "formats/gif/gif_exception.h"
#include "formats/gif/reduce/colour_reduction.h"

namespace corvelane {

namespace {
// Reduces a picture's colours to a limited palette by sorting pixels into an octree on the bits of
// their channels. AddPicture counts a pixel straight into its leaf when leafFor_ knows one and
// otherwise calls AddColor, which descends from the root or a shortcut, adds missing nodes and has
// MergeDeepest fold nodes while there are too many leaves. CollectColors runs last and averages
// each leaf. Nodes are recycled, so a merge that may free a remembered node must also drop the
// shortcuts.
constexpr std::size_t NodesPerChunk = 1024;
} // namespace

// The limit is at least 1 because merging can go no further than a single root leaf. Depth stops
// at 8, where the bits of a channel run out. leafFor_ takes its size from shortcut_, so shortcut_
// must be declared before it.
TColorQuantizer::TColorQuantizer(int colorLimit, int leafDepth)
    : colorLimit_(std::max(colorLimit, 1)), leafDepth_(std::clamp(leafDepth, 0, 8)),
      shortcut_(std::size_t(1) << (3 * ShortcutDepth)), leafFor_(shortcut_.size(), nullptr) {}

TColorQuantizer::~TColorQuantizer() = default;

TOctreeNode* TColorQuantizer::NewNode(int depth) {
    TOctreeNode* node;
    if (!freeNodes_.empty()) {
        node = freeNodes_.back();
        freeNodes_.pop_back();
        *node = TOctreeNode{};
    } else {
        if (chunks_.empty() || usedInChunk_ == NodesPerChunk) {
            // Nodes are allocated in fixed arrays, so their addresses hold while the tree grows;
            // child slots, lists and shortcuts all keep raw pointers.
            chunks_.push_back(std::make_unique<TOctreeNode[]>(NodesPerChunk));
            usedInChunk_ = 0;
        }
        node = &chunks_.back()[usedInChunk_++];
    }
    if (depth == leafDepth_) {
        node->Leaf = true;
        ++leaves_;
    } else {
        // An inner node goes to the head of its depth's list, so the newest node of a depth is
        // merged first.
        node->NextReducible = reducibleLists_[depth];
        reducibleLists_[depth] = node;
    }
    return node;
}

void TColorQuantizer::FreeNode(TOctreeNode* node) {
    for (TOctreeNode*& child : node->Children) {
        if (child) FreeNode(child);
        child = nullptr;
    }
    freeNodes_.push_back(node);
}

void TColorQuantizer::AddColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    if (!root_) root_ = NewNode(0);
    const std::size_t key = ShortcutKey(red, green, blue);
    ShortcutEntry& entry = shortcut_[key];
    TOctreeNode* node = root_;
    int depth = 0;
    // A stamp from an older generation may go with a freed node, so the descent then starts at the
    // root.
    if (entry.generation == generation_) {
        node = entry.node;
        depth = entry.depth;
    }
    for (;;) {
        // Only nodes down to ShortcutDepth are remembered, since colours sharing a key may part
        // ways below it. A leaf found here serves the whole key and goes into leafFor_ too.
        if (depth == ShortcutDepth || (node->Leaf && depth < ShortcutDepth)) {
            entry = ShortcutEntry{node, generation_, std::uint8_t(depth), node->Leaf};
            if (node->Leaf && !leafFor_[key]) {
                leafFor_[key] = node;
                leafKeys_.push_back(std::uint32_t(key));
            }
        }
        if (node->Leaf) break;
        // Each level uses one bit of each channel, highest first. For red 200, green 100, blue 50,
        // depth 0 tests 128 and gives child 4 (1, 0, 0); depth 1 tests 64 and gives child 6 (1, 1,
        // 0).
        const int m = 128 >> depth;
        const int s = 7 - depth;
        // Red gives the most significant bit of the child number.
        const int child = (((red & m) >> s) << 2) | (((green & m) >> s) << 1) | ((blue & m) >> s);
        TOctreeNode*& slot = node->Children[child];
        if (!slot) slot = NewNode(depth + 1);
        node = slot;
        ++depth;
    }
    ++node->PixelCount;
    node->RedSum += red;
    node->GreenSum += green;
    node->BlueSum += blue;
    // Merging waits until the pixel is counted, as it may free this very leaf. One merge may not
    // lower the leaf count, hence the loop.
    while (leaves_ > colorLimit_)
        MergeDeepest();
}

void TColorQuantizer::AddPicture(const TDIBReader& reader) {
    // Rows are read as three bytes a pixel: any other format would be read
    // past the end of its rows.
    if (reader.Bitmap().PixelFormat() != TPixelFormat::pf24bit)
        throw GIFException(TMessageCode::GifWriteFailed, gifmsg::UnsupportedPixelFormat);
    const int width = reader.Bitmap().Width();
    const int height = reader.Bitmap().Height();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p = reader.ConstRowAddress(y);
        for (int x = 0; x < width; ++x, p += 3) {
            const std::uint8_t blue = p[0], green = p[1], red = p[2];
            // A known leaf needs no descent and no merge, because the number of leaves does not
            // change.
            if (TOctreeNode* leaf = leafFor_[ShortcutKey(red, green, blue)]) {
                ++leaf->PixelCount;
                leaf->RedSum += red;
                leaf->GreenSum += green;
                leaf->BlueSum += blue;
            } else {
                AddColor(red, green, blue);
            }
        }
    }
}

void TColorQuantizer::MergeDeepest() {
    int depth = leafDepth_ - 1;
    if (depth < 0) return;
    // In the deepest list that is not empty, a node has only leaves as children, so their sums are
    // complete and none of them is still in a list when freed.
    while (depth > 0 && !reducibleLists_[depth])
        --depth;
    TOctreeNode* node = reducibleLists_[depth];
    if (!node) return;
    reducibleLists_[depth] = node->NextReducible;
    node->NextReducible = nullptr;

    int children = 0;
    for (TOctreeNode*& child : node->Children) {
        if (!child) continue;
        ++children;
        node->PixelCount += child->PixelCount;
        node->RedSum += child->RedSum;
        node->GreenSum += child->GreenSum;
        node->BlueSum += child->BlueSum;
        FreeNode(child);
        child = nullptr;
    }
    node->Leaf = true;
    // The children go and one leaf comes: three children lower the count by 2, a single child
    // leaves it unchanged.
    leaves_ -= children - 1;

    // Above the shortcut's depth the freed nodes may be ones it points at.
    if (depth < ShortcutDepth) {
        // The new generation outdates all shortcut_ entries at once. leafFor_ has no stamp, so its
        // used keys are cleared one by one.
        ++generation_;
        for (std::uint32_t key : leafKeys_)
            leafFor_[key] = nullptr;
        leafKeys_.clear();
    }
}

void TColorQuantizer::CollectColors(std::vector<TRGBQuad>& table) const {
    if (root_) Collect(root_, table);
}

void TColorQuantizer::Collect(const TOctreeNode* node, std::vector<TRGBQuad>& table) const {
    if (node->Leaf) {
        TRGBQuad q;
        if (node->PixelCount != 0) {
            q.rgbBlue = std::uint8_t(node->BlueSum / node->PixelCount);
            q.rgbGreen = std::uint8_t(node->GreenSum / node->PixelCount);
            q.rgbRed = std::uint8_t(node->RedSum / node->PixelCount);
        }
        table.push_back(q);
        return;
    }
    for (const TOctreeNode* child : node->Children)
        if (child) Collect(child, table);
}

HPALETTE BuildOctreePalette(const TDIBReader& reader, int colorCount, int leafDepth, bool withSystemColors) {
    std::vector<TPaletteEntry> entries;
    int first = 0;
    int count = std::clamp(colorCount, 1, 256);
    if (withSystemColors) {
        std::array<TPaletteEntry, 20> system{};
        GetPaletteEntries(GetStockDefaultPalette(), 0, 20, system.data());
        // The system colours take 0 to 9 and 246 to 255, leaving 236 places from index 10;
        // colorCount has no effect in this case.
        entries.resize(256);
        std::copy_n(system.begin(), 10, entries.begin());
        std::copy_n(system.begin() + 10, 10, entries.begin() + 246);
        first = 10;
        count = 236;
    } else {
        entries.resize(std::size_t(count));
    }

    TColorQuantizer quantizer(count, leafDepth);
    quantizer.AddPicture(reader);
    std::vector<TRGBQuad> table;
    table.reserve(std::size_t(count));
    quantizer.CollectColors(table);
    // Positions past the last quantised colour stay black (0, 0, 0, flags 0).
    const int quantised = std::min(count, int(table.size()));
    for (int i = 0; i < quantised; ++i)
        entries[std::size_t(first + i)] =
            TPaletteEntry{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
    return CreatePalette(entries);
}

} // namespace corvelane
