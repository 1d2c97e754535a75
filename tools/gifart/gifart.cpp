// corvelane-gifart FONT OUTDIR SOURCE
//
// Draws the program's GIF artwork and writes it through the GIF picture
// classes, which alone can give it what the window layouts store: global
// colour tables, a graphic control extension per picture and interlaced
// frames. The pictures are painted straight in palette indices on palettes
// designed for each of them; FONT is the 5 x 7 pixel font of assets/gif.
// SOURCE receives the same files as C++ arrays (see gif_artwork.h).
//
//   banner.gif      465 x 78, 256-entry global table, interlaced
//   band_left.gif   177 x 33, 128-entry global table, interlaced
//   band_right.gif  177 x 33, 128-entry global table
//   about.gif       96 x 96, 256-entry global table, transparent index 0, interlaced

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "writers/gif/gif_image.h"

using namespace corvelane;

namespace {

struct RGBf {
    double r, g, b;
};

class PixelFont {
public:
    static constexpr int Width = 5;
    static constexpr int Height = 7;

    explicit PixelFont(const std::string& path) {
        std::ifstream in(path);
        if (!in) throw std::runtime_error("cannot read " + path);
        std::string line;
        char current = 0;
        while (std::getline(in, line)) {
            if (line.empty() || line.rfind("# ", 0) == 0) continue;
            if (line.size() == 3 && line[0] == '=' && line[1] == ' ') {
                current = line[2];
                glyphs_[current].clear();
                continue;
            }
            if (!current || line.size() != Width) throw std::runtime_error("bad font line: " + line);
            glyphs_[current].push_back(line);
        }
        for (const auto& [c, rows] : glyphs_)
            if (rows.size() != Height)
                throw std::runtime_error(std::string("glyph '") + c + "' is not 7 rows high");
    }

    int TextWidth(const std::string& text, int scale) const {
        return text.empty() ? 0 : static_cast<int>(text.size()) * (Width + 1) * scale - scale;
    }

    // Calls ink(x, y, row) for every ink pixel of text drawn at (left, top),
    // row being the glyph row 0..6 the pixel belongs to.
    template <class Ink> void Draw(const std::string& text, int left, int top, int scale, Ink&& ink) const {
        int x0 = left;
        for (char c : text) {
            if (c != ' ') {
                const auto it = glyphs_.find(c);
                if (it == glyphs_.end()) throw std::runtime_error(std::string("no glyph for '") + c + "'");
                for (int gy = 0; gy < Height; ++gy)
                    for (int gx = 0; gx < Width; ++gx)
                        if (it->second[static_cast<std::size_t>(gy)][static_cast<std::size_t>(gx)] == '#')
                            for (int sy = 0; sy < scale; ++sy)
                                for (int sx = 0; sx < scale; ++sx)
                                    ink(x0 + gx * scale + sx, top + gy * scale + sy, gy);
            }
            x0 += (Width + 1) * scale;
        }
    }

private:
    std::map<char, std::vector<std::string>> glyphs_;
};

// A picture in palette indices with its palette.
struct IndexedPicture {
    int width, height;
    std::vector<std::uint8_t> pixels;
    std::vector<TColor> palette;

    IndexedPicture(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0) {}
    void Set(int x, int y, int index) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            pixels[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(index);
    }
    // Appends count colours from a to b; answers the first index.
    int Ramp(RGBf a, RGBf b, int count) {
        const int first = static_cast<int>(palette.size());
        for (int i = 0; i < count; ++i) {
            const double t = count > 1 ? double(i) / (count - 1) : 0.0;
            auto mix = [&](double u, double v) {
                return static_cast<std::uint8_t>(std::lround(u + (v - u) * t));
            };
            palette.push_back(RGB(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)));
        }
        return first;
    }
};

// Picks between two neighbouring ramp entries with a 4 x 4 ordered dither,
// so that long gradients show no bands.
int Dithered(double t, int first, int count, int x, int y) {
    static constexpr int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const double pos = std::clamp(t, 0.0, 1.0) * (count - 1);
    const int base = static_cast<int>(pos);
    const double frac = pos - base;
    const int step = frac * 16 > bayer[y & 3][x & 3] + 0.5 ? 1 : 0;
    return first + std::min(base + step, count - 1);
}

void Save(const IndexedPicture& picture, bool interlaced, int transparentIndex, const std::string& path) {
    TGIFImage gif;
    gif.Header().SetWidth(picture.width);
    gif.Header().SetHeight(picture.height);
    for (TColor c : picture.palette)
        gif.GlobalColorMap().AppendColor(c);

    auto frame = std::make_unique<TGIFSubImage>(&gif);
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
    if (transparentIndex >= 0) {
        control->SetTransparent(true);
        control->SetTransparentColorIndex(static_cast<std::uint8_t>(transparentIndex));
        frame->SetTransparent(true);
    }
    frame->Extensions().Add(std::move(control));
    frame->SetBounds(0, 0, picture.width, picture.height);
    frame->SetInterlaced(interlaced);
    for (int y = 0; y < picture.height; ++y)
        std::copy_n(picture.pixels.begin() + static_cast<std::ptrdiff_t>(y) * picture.width, picture.width,
                    frame->Scanline(y));
    gif.AddFrame(std::move(frame));
    gif.SaveToFile(path);
}

// Night blue into the teal of the title, then into the warm grey of the
// main window's bottom band.
constexpr RGBf Navy{22, 30, 52};
constexpr RGBf Teal{44, 92, 112};
constexpr RGBf Band{112, 100, 78};
constexpr RGBf Cream{255, 255, 232};
constexpr RGBf Gold{236, 196, 120};

IndexedPicture Banner(const PixelFont& font) {
    IndexedPicture p(465, 78);
    const int low = p.Ramp(Navy, Teal, 96);
    p.Ramp(Teal, Band, 96);
    const int shadow = p.Ramp({6, 8, 16}, {30, 34, 40}, 16);
    const int ink = p.Ramp(Gold, Cream, 32);
    const int rule = p.Ramp({150, 120, 80}, Gold, 16);
    const int background = 192;
    auto ground = [&](int x, int y) {
        return 0.8 * x / (p.width - 1) + 0.2 * (1.0 - double(y) / (p.height - 1));
    };
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.Set(x, y, Dithered(ground(x, y), low, background, x, y));

    const std::string title = "CORVELANE 1.2";
    const int scale = 5;
    const int left = (p.width - font.TextWidth(title, scale)) / 2;
    const int top = 7;
    font.Draw(title, left + 3, top + 3, scale,
              [&](int x, int y, int) { p.Set(x, y, Dithered(ground(x, y), shadow, 16, x, y)); });
    font.Draw(title, left, top, scale, [&](int x, int y, int) {
        // Gold at the top of each letter turning to cream at its foot.
        p.Set(x, y, Dithered(double(y - top) / (PixelFont::Height * scale - 1), ink, 32, x, y));
    });

    const int ruleTop = top + PixelFont::Height * scale + 6;
    const int right = left + font.TextWidth(title, scale);
    for (int x = left; x < right; ++x) {
        const double t = 1.0 - std::abs(2.0 * (x - left) / (right - left) - 1.0);
        p.Set(x, ruleTop, Dithered(t, rule, 16, x, ruleTop));
    }

    const std::string subtitle = "CONVERTISSEUR D'IMAGES";
    const int subLeft = (p.width - font.TextWidth(subtitle, 2)) / 2;
    font.Draw(subtitle, subLeft + 1, ruleTop + 6, 2, [&](int x, int y, int) { p.Set(x, y, shadow); });
    font.Draw(subtitle, subLeft, ruleTop + 5, 2, [&](int x, int y, int) { p.Set(x, y, ink + 24); });
    return p;
}

IndexedPicture BandPicture(const PixelFont& font, const std::string& text, bool mirrored) {
    IndexedPicture p(177, 33);
    const int ground = p.Ramp(Navy, Band, 96);
    const int shadow = p.Ramp({6, 8, 16}, {30, 34, 40}, 16);
    const int ink = p.Ramp(Gold, Cream, 16);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const double u = double(x) / (p.width - 1);
            p.Set(x, y,
                  Dithered(0.85 * (mirrored ? 1.0 - u : u) + 0.15 * double(y) / (p.height - 1), ground, 96, x,
                           y));
        }
    for (int x = 0; x < p.width; ++x) {
        p.Set(x, 0, ink + 4);
        p.Set(x, p.height - 1, shadow + 2);
    }
    for (int y = 0; y < p.height; ++y) {
        p.Set(0, y, ink + 4);
        p.Set(p.width - 1, y, shadow + 2);
    }
    const int scale = 2;
    const int left = (p.width - font.TextWidth(text, scale)) / 2;
    const int top = (p.height - PixelFont::Height * scale) / 2;
    font.Draw(text, left + 1, top + 1, scale, [&](int x, int y, int) { p.Set(x, y, shadow); });
    font.Draw(text, left, top, scale,
              [&](int x, int y, int row) { p.Set(x, y, ink + (row * 15) / (PixelFont::Height - 1)); });
    return p;
}

IndexedPicture About(const PixelFont& font) {
    IndexedPicture p(96, 96);
    // Entry 0 is the transparent one; it holds the About window's colour so
    // that a viewer ignoring transparency still shows something quiet.
    p.palette.push_back(RGB(102, 94, 85));
    const int lens = p.Ramp({8, 14, 34}, Teal, 128);
    const int rim = p.Ramp({70, 64, 56}, {230, 222, 204}, 64);
    const int ink = p.Ramp(Gold, Cream, 63);
    const double cx = 47.5, cy = 47.5, outer = 46.0, inner = 38.0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const double dx = x - cx, dy = y - cy;
            const double r = std::sqrt(dx * dx + dy * dy);
            if (r > outer) continue; // stays 0: transparent
            // Light comes from the upper left.
            const double lit = std::clamp(0.5 - 0.5 * (dx * 0.6 + dy * 0.8) / outer, 0.0, 1.0);
            if (r > inner)
                p.Set(x, y, Dithered(lit, rim, 64, x, y));
            else
                p.Set(x, y, Dithered(0.25 + 0.75 * lit * (1.0 - 0.5 * r / inner), lens, 128, x, y));
        }
    // A glint on the glass.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const double dx = x - 24.0, dy = y - 21.0;
            const double d = std::sqrt(dx * dx + dy * dy * 2.2);
            if (d < 5.5) p.Set(x, y, Dithered(1.0 - d / 5.5, ink + 30, 33, x, y));
        }
    const int scale = 6;
    const int left = static_cast<int>(cx) - PixelFont::Width * scale / 2 + 1;
    const int top = static_cast<int>(cy) - PixelFont::Height * scale / 2 + 1;
    font.Draw("C", left + 2, top + 2, scale, [&](int x, int y, int) { p.Set(x, y, lens); });
    font.Draw("C", left, top, scale, [&](int x, int y, int row) {
        p.Set(x, y, Dithered(double(row) / (PixelFont::Height - 1), ink, 40, x, y));
    });
    return p;
}

} // namespace

// Writes the files as arrays, and GIFArtwork to find them by name.
void WriteSource(const std::string& dir, const std::vector<std::string>& names, const std::string& path) {
    std::ofstream out(path);
    out << "// Made by corvelane-gifart: the GIF artwork as arrays.\n"
           "#include \"tools/gifart/gif_artwork.h\"\n\n"
           "namespace corvelane {\nnamespace {\n"
           "struct Entry {\n    const char* name;\n    const unsigned char* bytes;\n    std::size_t "
           "size;\n};\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
        TMemoryStream file;
        file.LoadFromFile(dir + "/" + names[i]);
        out << "const unsigned char file" << i << "[] = {";
        for (std::size_t k = 0; k < file.Bytes().size(); ++k)
            out << (k % 20 == 0 ? "\n    " : "") << int(file.Bytes()[k]) << ",";
        out << "\n};\n";
    }
    out << "const Entry entries[] = {\n";
    for (std::size_t i = 0; i < names.size(); ++i)
        out << "    {\"" << names[i] << "\", file" << i << ", sizeof(file" << i << ")},\n";
    out << "};\n} // namespace\n\n"
           "std::vector<std::uint8_t> GIFArtwork(const std::string& fileName) {\n"
           "    for (const Entry& e : entries)\n"
           "        if (fileName == e.name) return std::vector<std::uint8_t>(e.bytes, e.bytes + e.size);\n"
           "    return {};\n}\n\n} // namespace corvelane\n";
    if (!out) throw std::runtime_error("cannot write " + path);
}

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FONT OUTDIR SOURCE\n", argv[0]);
        return 2;
    }
    try {
        const PixelFont font(argv[1]);
        const std::string out = argv[2];
        Save(Banner(font), true, -1, out + "/banner.gif");
        Save(BandPicture(font, "BMP GIF PCX", false), true, -1, out + "/band_left.gif");
        Save(BandPicture(font, "PNG TGA TIF", true), false, -1, out + "/band_right.gif");
        Save(About(font), true, 0, out + "/about.gif");
        WriteSource(out, {"banner.gif", "band_left.gif", "band_right.gif", "about.gif"}, argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
