// How close the GIF export comes to its source, run by hand:
//
//   build/bench/gif_quality/gif_quality [folder for the files, default a temporary one]
//
// For each picture (640 x 480: two gradients along a line of colours, a
// harder one between four corner colours, a black-to-white ramp, text on
// white and three synthesised photographs) the export writes a GIF exactly
// as the window and the converter do; giflib decodes it, and the decoded
// pixels are compared with the source: the mean error (the average absolute
// difference of a channel, in levels) and the worst (the largest difference
// of any channel of any pixel), and how many pixels differ at all. The same
// is done, when they are installed, for ImageMagick's
// `convert -dither FloydSteinberg -colors 256` and Pillow's quantize(256)
// (both with Floyd-Steinberg diffusion), each reading the source as a PPM
// file and writing a GIF that the same giflib decodes. A missing one is
// skipped with a note.
//
// Goals: on the two gradients along a line a mean error of at most 2.5 and
// no pixel more than 40 off; the text picture, whose few colours all fit
// the palette, comes back exactly; the photographs no worse than before.

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/export/export_picture.h"

namespace {

namespace fs = std::filesystem;
using namespace corvelane;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Rgb {
    std::uint8_t r, g, b;
};

// A picture as red, green, blue bytes, rows top to bottom.
struct Picture {
    std::string name;
    std::vector<std::uint8_t> rgb;
};

std::uint8_t Byte(double v) {
    return std::uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
}

Picture Make(std::string name, const std::function<Rgb(int x, int y)>& colour) {
    Picture p{std::move(name), {}};
    p.rgb.reserve(std::size_t(3) * kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb c = colour(x, y);
            p.rgb.insert(p.rgb.end(), {c.r, c.g, c.b});
        }
    return p;
}

Rgb Mix(Rgb a, Rgb b, double t) {
    return {Byte(a.r + (b.r - a.r) * t), Byte(a.g + (b.g - a.g) * t), Byte(a.b + (b.b - a.b) * t)};
}

// Dark glyphs of a 5 x 7 cell font, each cell drawn 3 x 3 pixels large and
// anti-aliased by 8 x 8 samples per pixel at a fractional offset: black,
// white and the greys of their edges, and a blue line of link text with its
// own blends. Far fewer colours than a GIF palette holds.
Picture TextOnWhite() {
    static constexpr std::array<std::array<const char*, 7>, 6> glyphs{{
        {{"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
        {{" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
        {{"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
        {{"#   #", "## ##", "# # #", "#   #", "#   #", "#   #", "#   #"}},
        {{" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
        {{"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    }};
    constexpr double scale = 3.0;
    constexpr double advance = 6 * scale;
    constexpr double lineHeight = 10 * scale;
    auto inked = [&](double fx, double fy) {
        // Which glyph cell the point falls in, on which line.
        if (fx < 20 || fy < 20) return false;
        const int line = int((fy - 20) / lineHeight);
        const double ly = fy - 20 - line * lineHeight;
        const int column = int((fx - 20 - 1.37 * line) / advance);
        const double lx = fx - 20 - 1.37 * line - column * advance;
        if (column >= 33 || ly >= 7 * scale || lx >= 5 * scale || lx < 0) return false;
        const auto& g = glyphs[std::size_t((column * 7 + line * 3) % 6)];
        return g[std::size_t(ly / scale)][std::size_t(lx / scale)] == '#';
    };
    return Make("text on white", [&](int x, int y) -> Rgb {
        int covered = 0;
        for (int sy = 0; sy < 8; ++sy)
            for (int sx = 0; sx < 8; ++sx)
                covered += inked(x + 0.3 + sx / 8.0, y + 0.45 + sy / 8.0);
        const Rgb ink = (y / int(lineHeight)) % 5 == 3 ? Rgb{20, 60, 200} : Rgb{0, 0, 0};
        return Mix({255, 255, 255}, ink, covered / 64.0);
    });
}

// Smooth colour fields, a sunlit disc, a dark foreground and sensor noise.
Picture Landscape() {
    std::mt19937 noise(2024);
    return Make("photograph: landscape", [&](int x, int y) -> Rgb {
        const int n = int(noise() % 9) - 4;
        const double u = double(x) / kWidth, v = double(y) / kHeight;
        double r = 128 + 90 * std::sin(6.1 * u + 1.3 * v) + 30 * std::cos(17 * v);
        double g = 120 + 80 * std::sin(4.3 * v + 2.0 * u * u) + 25 * std::sin(23 * u * v);
        double b = 110 + 100 * std::cos(3.7 * u - 2.9 * v);
        const double dx = u - 0.62, dy = v - 0.45;
        if (dx * dx + dy * dy < 0.03) r = 0.6 * r + 100, g = 0.6 * g + 90, b = 0.5 * b + 40;
        if (v > 0.8 + 0.05 * std::sin(9 * u)) r *= 0.35, g *= 0.45, b *= 0.3;
        return {Byte(r + n), Byte(g + n), Byte(b + n)};
    });
}

// Light falling across hills under a sky, with fine noise.
Picture Hills() {
    std::mt19937 noise(12345);
    return Make("photograph: hills", [&](int x, int y) -> Rgb {
        const int n = int(noise() % 9) - 4;
        const double fx = double(x) / kWidth, fy = double(y) / kHeight;
        const double light = 0.55 + 0.35 * std::sin(3.1 * fx + 1.3 * fy);
        const double hills = 0.5 + 0.5 * std::sin(9.0 * fx) * std::cos(7.0 * fy);
        const double sky = fy < 0.4 ? 1.0 - fy : 0.0;
        return {Byte(255 * light * (0.2 + 0.4 * hills * (1.0 - sky) + 0.3 * fx) + n),
                Byte(255 * light * (0.25 + 0.5 * hills) + n),
                Byte(255 * light * (0.3 + 0.6 * sky + 0.2 * hills) + n)};
    });
}

// A warm face-like oval before out-of-focus lights of many hues, hair-like
// fine stripes at its top, and noise.
Picture Portrait() {
    std::mt19937 random(77);
    struct Light {
        double x, y, radius;
        Rgb colour;
    };
    std::vector<Light> lights;
    for (int i = 0; i < 40; ++i)
        lights.push_back({double(random() % kWidth), double(random() % kHeight), 20.0 + random() % 60,
                          Rgb{std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())}});
    return Make("photograph: portrait", [&](int x, int y) -> Rgb {
        double r = 40 + 30.0 * y / kHeight, g = 35 + 20.0 * x / kWidth, b = 60;
        for (const Light& l : lights) {
            const double d = std::hypot(x - l.x, y - l.y) / l.radius;
            const double w = 0.45 * std::exp(-d * d * d * d);
            r += w * l.colour.r, g += w * l.colour.g, b += w * l.colour.b;
        }
        const double fx = (x - 320.0) / 150, fy = (y - 250.0) / 200;
        const double face = fx * fx + fy * fy;
        if (face < 1) {
            const double shade = 0.75 + 0.25 * std::cos(1.4 * fx - 0.6) * (1 - 0.3 * fy);
            r = 225 * shade, g = 170 * shade, b = 140 * shade;
            if (fy < -0.55) { // hair
                const double strand = 0.5 + 0.5 * std::sin(0.9 * x + 7 * std::sin(0.05 * y));
                r = 60 + 50 * strand, g = 40 + 35 * strand, b = 25 + 20 * strand;
            }
        }
        const int n = int(random() % 7) - 3;
        return {Byte(r + n), Byte(g + n), Byte(b + n)};
    });
}

std::vector<Picture> Pictures() {
    std::vector<Picture> p;
    p.push_back(Make("gradient red to blue", [](int x, int) {
        return Mix({255, 0, 0}, {0, 0, 255}, double(x) / (kWidth - 1));
    }));
    p.push_back(Make("gradient green to magenta", [](int x, int y) {
        return Mix({0, 255, 0}, {255, 0, 255}, double(x + y) / (kWidth + kHeight - 2));
    }));
    p.push_back(Make("gradient sky, four corners", [](int x, int y) {
        const double u = double(x) / (kWidth - 1), v = double(y) / (kHeight - 1);
        return Mix(Mix({30, 60, 160}, {120, 180, 255}, u), Mix({250, 170, 90}, {255, 240, 200}, u), v);
    }));
    p.push_back(Make("ramp black to white", [](int x, int) {
        return Mix({0, 0, 0}, {255, 255, 255}, double(x) / (kWidth - 1));
    }));
    p.push_back(TextOnWhite());
    p.push_back(Landscape());
    p.push_back(Hills());
    p.push_back(Portrait());
    return p;
}

// ---------------------------------------------------------------------------

bool WritePpm(const Picture& p, const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << kWidth << ' ' << kHeight << "\n255\n";
    out.write(reinterpret_cast<const char*>(p.rgb.data()), std::streamsize(p.rgb.size()));
    return bool(out);
}

// The first frame of a GIF file as red, green, blue bytes, through giflib.
std::optional<std::vector<std::uint8_t>> DecodeGif(const fs::path& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> result;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0 && gif->SWidth == kWidth && gif->SHeight == kHeight) {
        const SavedImage& frame = gif->SavedImages[0];
        const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& d = frame.ImageDesc;
        if (map && d.Left == 0 && d.Top == 0 && d.Width == kWidth && d.Height == kHeight) {
            // DGifSlurp gives an interlaced frame's rows (Pillow writes
            // those) in picture order too.
            std::vector<std::uint8_t> rgb(std::size_t(3) * kWidth * kHeight);
            for (std::size_t i = 0; i < std::size_t(kWidth) * kHeight; ++i) {
                const int index = frame.RasterBits[i];
                const GifColorType c = index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
                rgb[3 * i] = c.Red, rgb[3 * i + 1] = c.Green, rgb[3 * i + 2] = c.Blue;
            }
            result = std::move(rgb);
        }
    }
    DGifCloseFile(gif, &error);
    return result;
}

struct Error {
    double mean = 0;
    int worst = 0;
    long changed = 0; // pixels with any channel off
};

Error Compare(const std::vector<std::uint8_t>& source, const std::vector<std::uint8_t>& decoded) {
    Error e;
    double sum = 0;
    for (std::size_t i = 0; i < source.size(); i += 3) {
        bool off = false;
        for (std::size_t ch = 0; ch < 3; ++ch) {
            const int d = std::abs(int(source[i + ch]) - int(decoded[i + ch]));
            sum += d;
            e.worst = std::max(e.worst, d);
            off = off || d != 0;
        }
        e.changed += off;
    }
    e.mean = sum / double(source.size());
    return e;
}

// The export's own GIF of the picture, as the window and the converter write it.
bool ExportOurs(const Picture& p, const fs::path& gif) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(TPixelFormat::pf24bit);
    bitmap->SetSize(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = bitmap->ScanLine(y);
        const std::uint8_t* in = &p.rgb[std::size_t(3) * kWidth * y];
        for (int x = 0; x < kWidth; ++x)
            row[3 * x] = in[3 * x + 2], row[3 * x + 1] = in[3 * x + 1], row[3 * x + 2] = in[3 * x];
    }
    TPicture pane;
    pane.SetGraphic(std::move(bitmap));
    ExportPicture(TExportFormat::efGIF, pane, gif.string());
    return true;
}

std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A converter that makes a GIF from a PPM file, or nothing when it is missing.
struct Peer {
    std::string name;
    std::function<bool(const fs::path& ppm, const fs::path& gif)> convert;
};

std::optional<Peer> ImageMagick() {
    // Only ImageMagick itself: another program may answer to the name convert.
    if (!Run("convert -version | grep -q ImageMagick")) return std::nullopt;
    return Peer{"ImageMagick", [](const fs::path& ppm, const fs::path& gif) {
                    return Run("convert " + Quoted(ppm) + " -dither FloydSteinberg -colors 256 " +
                               Quoted(gif));
                }};
}

std::optional<Peer> Pillow() {
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        if (!Run(std::string(python) + " -c 'import PIL'")) continue;
        const std::string interpreter = python;
        return Peer{"Pillow", [interpreter](const fs::path& ppm, const fs::path& gif) {
                        return Run(interpreter +
                                   " -c 'import sys; from PIL import Image; "
                                   "Image.open(sys.argv[1]).quantize(256).save(sys.argv[2])' " +
                                   Quoted(ppm) + " " + Quoted(gif));
                    }};
    }
    return std::nullopt;
}

void PrintError(const std::optional<Error>& e) {
    if (e)
        std::printf(" %6.2f %5d %7ld |", e->mean, e->worst, e->changed);
    else
        std::printf(" %6s %5s %7s |", "-", "-", "-");
}

} // namespace

int main(int argc, char** argv) {
    const fs::path folder =
        argc > 1 ? fs::path(argv[1])
                 : fs::temp_directory_path() / ("corvelane-gif-quality-" + std::to_string(getpid()));
    fs::create_directories(folder);

    std::vector<Peer> peers;
    for (auto peer : {ImageMagick(), Pillow()})
        if (peer) peers.push_back(*peer);
    if (!ImageMagick())
        std::printf("note: ImageMagick's convert is not installed; its columns are skipped\n");
    if (!Pillow()) std::printf("note: Python's PIL (Pillow) is not installed; its columns are skipped\n");

    std::printf("%d x %d pixels; per converter: mean error (levels), worst channel error, pixels changed\n\n",
                kWidth, kHeight);
    std::printf("%-28s | %-21s |", "picture", "ours");
    for (const Peer& peer : peers)
        std::printf(" %-21s |", peer.name.c_str());
    std::printf("\n");

    int failures = 0;
    int n = 0;
    for (const Picture& p : Pictures()) {
        const std::string stem = std::to_string(n++);
        const fs::path ppm = folder / (stem + ".ppm");
        WritePpm(p, ppm);
        std::printf("%-28s |", p.name.c_str());
        const fs::path ours = folder / (stem + "-ours.gif");
        std::optional<Error> e;
        if (ExportOurs(p, ours))
            if (auto decoded = DecodeGif(ours)) e = Compare(p.rgb, *decoded);
        failures += !e;
        PrintError(e);
        for (const Peer& peer : peers) {
            const fs::path gif = folder / (stem + "-" + peer.name + ".gif");
            std::optional<Error> pe;
            if (peer.convert(ppm, gif))
                if (auto decoded = DecodeGif(gif)) pe = Compare(p.rgb, *decoded);
            PrintError(pe);
        }
        std::printf("\n");
    }
    std::printf("\nfiles in %s\n", folder.c_str());
    return failures == 0 ? 0 : 1;
}
