// The GIF conformance suite in ../shared/testdata/gifsuite: every file is
// loaded by TGIFImage and its first frame drawn on the logical screen, then
// compared with the suite's expected size and pixels (RGBA, alpha 0 where
// the picture leaves the canvas unpainted).

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "formats/gif/gif_image.h"
#include "gif_test_drawing.h"
#include "platform/exceptions.h"
#include "tests/required_in_ci.h"

namespace corvelane {
namespace {

namespace fs = std::filesystem;

const fs::path kSuite = fs::path(CORVELANE_SHARED_TESTDATA_DIR) / "gifsuite";

// [section] key = value, with '#' starting a comment.
using Ini = std::map<std::string, std::map<std::string, std::string>>;

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

Ini ReadIni(const fs::path& path) {
    Ini ini;
    std::ifstream in(path);
    std::string line;
    std::string section;
    while (std::getline(in, line)) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        line = Trim(line);
        if (line.empty()) continue;
        if (line.front() == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        ini[section][Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
    }
    return ini;
}

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Loaded {
    std::unique_ptr<TGIFImage> gif = std::make_unique<TGIFImage>();
    std::string error;
    std::vector<std::string> warnings;
};

Loaded Load(const fs::path& path) {
    Loaded result;
    result.gif->OnWarning = [&](TObject*, TGIFSeverity, const std::string& message) {
        result.warnings.push_back(message);
    };
    TMemoryStream stream(ReadFile(path));
    try {
        result.gif->LoadFromStream(stream);
    } catch (const Exception& e) {
        result.error = e.Message();
    }
    result.gif->OnWarning = nullptr;
    return result;
}

// The picture drawn at its own size, as RGBA with alpha 0 where it left the
// canvas unpainted.
std::vector<std::uint8_t> DrawRGBA(const TGIFImage& gif) {
    std::vector<std::uint8_t> rgba;
    for (const TColor c : testing::DrawnPixels(gif)) {
        if (c == clNone)
            rgba.insert(rgba.end(), {0, 0, 0, 0});
        else
            rgba.insert(rgba.end(), {GetRValue(c), GetGValue(c), GetBValue(c), 255});
    }
    return rgba;
}

// The number of pixels that differ; colours of pixels that are transparent in
// both count as equal.
int Differences(const std::vector<std::uint8_t>& ours, const std::vector<std::uint8_t>& expected) {
    if (ours.size() != expected.size()) return -1;
    int differ = 0;
    for (std::size_t i = 0; i + 3 < ours.size(); i += 4) {
        const bool bothClear = ours[i + 3] == 0 && expected[i + 3] == 0;
        if (!bothClear && !std::equal(ours.begin() + std::ptrdiff_t(i), ours.begin() + std::ptrdiff_t(i + 4),
                                      expected.begin() + std::ptrdiff_t(i)))
            ++differ;
    }
    return differ;
}

std::vector<std::string> SuiteTests() {
    std::vector<std::string> names;
    std::ifstream in(kSuite / "TESTS");
    for (std::string line; std::getline(in, line);)
        if (!Trim(line).empty()) names.push_back(Trim(line));
    return names;
}

// The first image of the file alone, decoded by giflib and placed on a
// transparent logical screen, for files whose first displayed frame the suite
// composes of several images.
std::vector<std::uint8_t> GiflibFirstImageRGBA(const fs::path& path) {
    struct Source {
        std::vector<std::uint8_t> bytes;
        std::size_t pos = 0;
    } source{ReadFile(path)};
    auto read = [](GifFileType* gif, GifByteType* out, int n) {
        auto* src = static_cast<Source*>(gif->UserData);
        const std::size_t count = std::min(std::size_t(n), src->bytes.size() - src->pos);
        std::copy_n(src->bytes.begin() + std::ptrdiff_t(src->pos), count, out);
        src->pos += count;
        return int(count);
    };
    int error = 0;
    GifFileType* gif = DGifOpen(&source, read, &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        if (gif) DGifCloseFile(gif, &error);
        return {};
    }
    const SavedImage& image = gif->SavedImages[0];
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = -1;
    DGifSavedExtensionToGCB(gif, 0, &gcb);
    const int w = gif->SWidth;
    std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(gif->SHeight) * 4, 0);
    const GifImageDesc& d = image.ImageDesc;
    for (int y = 0; y < d.Height; ++y) {
        for (int x = 0; x < d.Width; ++x) {
            const int index = image.RasterBits[std::size_t(y) * std::size_t(d.Width) + std::size_t(x)];
            const int sx = d.Left + x;
            const int sy = d.Top + y;
            if (index == gcb.TransparentColor || sx >= w || sy >= gif->SHeight || map == nullptr) continue;
            const GifColorType c = map->Colors[index < map->ColorCount ? index : 0];
            std::uint8_t* out = &rgba[(std::size_t(sy) * std::size_t(w) + std::size_t(sx)) * 4];
            out[0] = c.Red;
            out[1] = c.Green;
            out[2] = c.Blue;
            out[3] = 255;
        }
    }
    DGifCloseFile(gif, &error);
    return rgba;
}

// Files for which our reading rules give another result than the suite
// expects, with the result they give.
enum class Compare { Suite, FirstImageByGiflib, Nothing };
struct OwnResult {
    std::string error;                 // the load fails with this message
    std::vector<std::string> warnings; // and raises these warnings first
    Compare compare = Compare::Nothing;
};
const std::map<std::string, OwnResult>& OwnResults() {
    const std::string exceeds = "Image exceeds Logical Screen size";
    static const std::map<std::string, OwnResult> results = {
        // A frame of width or height 0 takes the screen's size; its image
        // data then stops at the trailer: a code size byte of 59 that no
        // 12-bit table can hold, or a local table the file does not have.
        {"image-zero-width", {"Invalid GIF data", {exceeds}}},
        {"image-zero-height", {"Premature end of data", {exceeds}}},
        {"image-zero-size", {"Premature end of data", {exceeds}}},
        // Minimum code size 12: clear and end codes do not fit the table.
        {"overflow-codes", {"Invalid GIF data", {}}},
        {"overflow-codes-max", {"Invalid GIF data", {}}},
        // Without an end code, the request after the last pixel finds no bits.
        {"no-eoi", {"", {"Decoder bit buffer under-run"}, Compare::Suite}},
        {"no-clear-and-eoi", {"", {"Decoder bit buffer under-run"}, Compare::Suite}},
        // The suite's first frame shows several images at once; the first
        // image alone is drawn.
        {"images-combine", {"", {}, Compare::FirstImageByGiflib}},
        {"images-overlap", {"", {}, Compare::FirstImageByGiflib}},
        {"high-color", {"", {}, Compare::FirstImageByGiflib}},
        {"dispose-restore-previous", {"", {}, Compare::FirstImageByGiflib}},
    };
    return results;
}

TEST(GIFSuite, FirstFrameDrawnOnTheLogicalScreenMatches) {
    CORVELANE_REQUIRE_IN_CI(fs::is_directory(kSuite), "no GIF suite at " << kSuite);
    const std::vector<std::string> names = SuiteTests();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const Ini conf = ReadIni(kSuite / (name + ".conf"));
        const auto& config = conf.at("config");
        const fs::path input = kSuite / config.at("input");
        const Loaded loaded = Load(input);

        OwnResult expect{"", {}, Compare::Suite};
        if (const auto own = OwnResults().find(name); own != OwnResults().end()) expect = own->second;
        EXPECT_EQ(loaded.error, expect.error);
        EXPECT_EQ(loaded.warnings, expect.warnings);
        if (!loaded.error.empty()) {
            EXPECT_TRUE(loaded.gif->Empty()) << "a failed load leaves the picture empty";
            continue;
        }
        EXPECT_EQ(loaded.gif->Width(), std::stoi(config.at("width")));
        EXPECT_EQ(loaded.gif->Height(), std::stoi(config.at("height")));
        const std::string frames = config.count("frames") ? config.at("frames") : "";
        if (expect.compare == Compare::FirstImageByGiflib) {
            const std::vector<std::uint8_t> expected = GiflibFirstImageRGBA(input);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(Differences(DrawRGBA(*loaded.gif), expected), 0);
        } else if (expect.compare == Compare::Suite && !frames.empty()) {
            const std::string first = frames.substr(0, frames.find(','));
            const std::vector<std::uint8_t> expected = ReadFile(kSuite / conf.at(first).at("pixels"));
            EXPECT_EQ(Differences(DrawRGBA(*loaded.gif), expected), 0);
        }
    }
}

} // namespace
} // namespace corvelane
