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
//   band_left.gif   177 x 33, 128-entry global table, interlaced (film strip)
//   band_right.gif  177 x 33, 128-entry global table (film strip)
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

#include "formats/gif/gif_image.h"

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

    // gap: blank pixels between letters; one font pixel unless asked otherwise.
    int TextWidth(const std::string& text, int scale, int gap = -1) const {
        if (gap < 0) gap = scale;
        return text.empty() ? 0 : static_cast<int>(text.size()) * (Width * scale + gap) - gap;
    }

    // Calls ink(x, y, row) for every ink pixel of text drawn at (left, top),
    // row being the glyph row 0..6 the pixel belongs to.
    template <class Ink>
    void Draw(const std::string& text, int left, int top, int scale, Ink&& ink, int gap = -1) const {
        if (gap < 0) gap = scale;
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
            x0 += Width * scale + gap;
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

    // The bottom band's two small pictures cover the banner's ends from
    // x 0 to 41 and from 425 on (rows 24 to 57): the lettering stays between.
    const std::string title = "CORVELANE 1.2";
    const int scale = 5, gap = 3;
    const int left = 232 - font.TextWidth(title, scale, gap) / 2;
    const int top = 7;
    font.Draw(
        title, left + 3, top + 3, scale,
        [&](int x, int y, int) { p.Set(x, y, Dithered(ground(x, y), shadow, 16, x, y)); }, gap);
    font.Draw(
        title, left, top, scale,
        [&](int x, int y, int) {
            // Gold at the top of each letter turning to cream at its foot.
            p.Set(x, y, Dithered(double(y - top) / (PixelFont::Height * scale - 1), ink, 32, x, y));
        },
        gap);

    const int ruleTop = top + PixelFont::Height * scale + 6;
    const int right = left + font.TextWidth(title, scale, gap);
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

// A strip of film behind the bottom band's icons: sprocket holes along both
// edges and frames holding small landscapes. frameEdges are the frames'
// borders; the window's icons sit inside the frames they cover.
IndexedPicture FilmStrip(const std::vector<int>& frameEdges, double sunShift) {
    IndexedPicture p(177, 33);
    const int film = p.Ramp({20, 17, 14}, {58, 50, 40}, 24);
    // The holes show the bottom band's own colour, as if punched through.
    const int hole = p.Ramp({77, 77, 57}, {60, 58, 44}, 2);
    const int sky = p.Ramp(Teal, {250, 226, 170}, 40);
    const int hill = p.Ramp({12, 20, 26}, {70, 84, 62}, 30);
    const int sun = p.Ramp(Gold, Cream, 16);
    const int sheen = p.Ramp({90, 80, 66}, {190, 176, 150}, 16);
    const int top = 7, bottom = 25; // frame rows

    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const double t =
                0.55 + 0.45 * std::sin(3.14159 * y / (p.height - 1)) - 0.25 * double(x) / p.width;
            p.Set(x, y, Dithered(t, film, 24, x, y));
        }
    for (int x = 0; x < p.width; ++x) {
        p.Set(x, 0, sheen + 10);
        p.Set(x, p.height - 1, film);
    }
    for (int x = 2; x + 4 <= p.width; x += 8)
        for (int dy = 0; dy < 3; ++dy)
            for (int dx = 0; dx < 4; ++dx) {
                p.Set(x + dx, 2 + dy, dy == 0 ? hole + 1 : hole);
                p.Set(x + dx, 28 + dy, dy == 0 ? hole + 1 : hole);
            }
    for (std::size_t f = 0; f + 1 < frameEdges.size(); ++f) {
        const int x0 = frameEdges[f] + 1, x1 = frameEdges[f + 1] - 1;
        const double sunX = x0 + (x1 - x0) * (0.3 + 0.4 * std::fmod(sunShift + 0.37 * f, 1.0));
        for (int y = top; y <= bottom; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double u = double(x - x0) / std::max(1, x1 - x0);
                const double ridge =
                    bottom - 5 - 3.0 * std::sin(6.0 * u + 2.1 * f) - 1.5 * std::sin(17.0 * u + f);
                const double dx = x - sunX, dy = (y - (top + 5)) * 1.2;
                if (y >= ridge)
                    p.Set(x, y, Dithered((bottom - y) / 8.0 * 0.6 + 0.4 * u, hill, 30, x, y));
                else if (dx * dx + dy * dy < 9.0)
                    p.Set(x, y, sun + static_cast<int>(15 * (1.0 - std::sqrt(dx * dx + dy * dy) / 3.0)));
                else
                    p.Set(x, y, Dithered(double(y - top) / (bottom - top), sky, 40, x, y));
            }
        // A thin light edge round each frame.
        for (int x = x0 - 1; x <= x1 + 1; ++x) {
            p.Set(x, top - 1, sheen + 4);
            p.Set(x, bottom + 1, sheen + 4);
        }
        for (int y = top - 1; y <= bottom + 1; ++y) {
            p.Set(x0 - 1, y, sheen + 4);
            p.Set(x1 + 1, y, sheen + 4);
        }
    }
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
           "#include \"assets/gif/gif_artwork.h\"\n\n"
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
        // Frames round the icons that the main window places over each
        // strip: one 80 pixels wide from x 49, three 32 wide from x 32 every 40.
        Save(FilmStrip({2, 45, 133, 174}, 0.1), true, -1, out + "/band_left.gif");
        Save(FilmStrip({-12, 28, 68, 108, 148, 188}, 0.6), false, -1, out + "/band_right.gif");
        Save(About(font), true, 0, out + "/about.gif");
        WriteSource(out, {"banner.gif", "band_left.gif", "band_right.gif", "about.gif"}, argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
