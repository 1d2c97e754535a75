// Windows metafiles played by libwmf's true-colour device, inside
// corvelane-metafile-player.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "formats/metafile/metafile.h"
#include "formats/metafile/players.h"

#include "platform/byte_order.h"
#include "platform/exceptions.h"

extern "C" {
#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <libwmf/gd/gd.h>
#include <libwmf/gd/gd_clip.h>
#include <libwmf/defs.h>
#include <libwmf/ipa.h>
}

namespace corvelane::detail {

namespace {

[[noreturn]] void Invalid() {
    throw EInvalidGraphic(TMessageCode::MetafileInvalid, metafile_msg::Invalid);
}

// libwmf leaves the image it drew to its caller and exports nothing that
// frees it: these are the blocks its true-colour image is made of.
void FreeImage(void* image) {
    auto* im = static_cast<gdImage*>(image);
    if (im == nullptr) return;
    std::free(im->polyInts);
    std::free(im->style);
    // The clipping rectangles the metafile set, kept with the image.
    if (im->clip != nullptr) std::free(im->clip->list);
    std::free(im->clip);
    if (im->tpixels != nullptr) std::free(im->tpixels[0]);
    std::free(im->tpixels);
    std::free(im);
}

struct Player {
    wmfAPI* api = nullptr;
    bool open = false;
    ~Player() {
        if (api == nullptr) return;
        void* image = WMF_GD_GetData(api)->gd_image;
        if (open) wmf_mem_close(api);
        wmf_api_destroy(api);
        FreeImage(image);
    }
};

// gd keeps 7 bits of alpha, 127 meaning transparent: what the metafile left
// transparent stays white.
std::uint8_t OverWhite(int channel, int alpha) {
    return static_cast<std::uint8_t>((channel * (127 - alpha) + 255 * alpha + 63) / 127);
}

std::int16_t Signed16(const unsigned char* p) {
    return static_cast<std::int16_t>(GetLE16(p));
}

// libwmf draws a wide pen's lines point by point: a pen thousands of pixels
// wide takes minutes. No pen wider than the window it draws in shows more
// than that window filled, so each pen is made at most as wide as the
// latest window extent (or the placeable box, before any).
void LimitPenWidths(std::vector<unsigned char>& bytes, const WmfLayout& layout) {
    constexpr std::uint16_t kSetWindowExt = 0x020C, kCreatePenIndirect = 0x02FA;
    int widest = 0x7FFF;
    if (layout.header == 22)
        widest = std::max(std::abs(Signed16(&bytes[10]) - Signed16(&bytes[6])), std::abs(Signed16(&bytes[12]) - Signed16(&bytes[8])));
    WmfLayout again;
    WalkWmfRecords(bytes.data(), bytes.size(), again,
                   [&](std::size_t at, std::uint16_t function, std::uint32_t words) {
                       unsigned char* params = &bytes[at + 6];
                       if (function == kSetWindowExt && words >= 5)
                           widest = std::max(std::abs(int(Signed16(params))), std::abs(int(Signed16(params + 2))));
                       if (function == kCreatePenIndirect && words >= 6 && std::abs(int(Signed16(params + 2))) > widest) {
                           params[2] = static_cast<unsigned char>(widest);
                           params[3] = static_cast<unsigned char>(widest >> 8);
                       }
                   });
}

// What libwmf's drawing costs, counted before each primitive reaches the
// true-colour device. gd strokes a pen wider than a pixel by stamping a
// pen-sized brush at every pixel of the line: a line costs its length times
// the pen's area, so one window-wide pen drawn ten times takes minutes. Each
// primitive is charged its strokes and its filled box, in device pixels
// (lengths no longer than the picture's width plus height, as gd clips
// lines to the picture); once the picture's allowance is spent, playing
// stops and the metafile is refused as too long to draw.
struct DrawingCost {
    wmfFunctionReference original{};
    double scaleX = 1, scaleY = 1; // device pixels per libwmf unit
    double width = 1, height = 1;
    double allowance = 0, spent = 0;
    bool exceeded = false;
};
DrawingCost* g_cost = nullptr; // the player draws one metafile per process

double PenPixels(const wmfDC* dc) {
    if (dc == nullptr || dc->pen == nullptr || (dc->pen->lopnStyle & PS_STYLE_MASK) == PS_NULL) return 0;
    return std::max({1.0, std::abs(dc->pen->width * g_cost->scaleX), std::abs(dc->pen->height * g_cost->scaleY)});
}
bool Fills(const wmfDC* dc) {
    return dc != nullptr && dc->brush != nullptr && dc->brush->lbStyle != BS_NULL;
}
double Length(wmfD_Coord a, wmfD_Coord b) {
    const double l = std::hypot(double(b.x - a.x) * g_cost->scaleX, double(b.y - a.y) * g_cost->scaleY);
    return std::min(l, g_cost->width + g_cost->height);
}
double Area(wmfD_Coord tl, wmfD_Coord br) {
    return std::min(std::abs(double(br.x - tl.x) * g_cost->scaleX) + 1, g_cost->width) *
           std::min(std::abs(double(br.y - tl.y) * g_cost->scaleY) + 1, g_cost->height);
}
double Stroke(const wmfDC* dc, double length) {
    const double pen = PenPixels(dc);
    return length * pen * pen;
}
// A box around points, for the fill of a polygon.
double PointsArea(const wmfD_Coord* pt, unsigned count) {
    if (count == 0) return 0;
    wmfD_Coord lo = pt[0], hi = pt[0];
    for (unsigned i = 1; i < count; ++i) {
        lo.x = std::min(lo.x, pt[i].x), lo.y = std::min(lo.y, pt[i].y);
        hi.x = std::max(hi.x, pt[i].x), hi.y = std::max(hi.y, pt[i].y);
    }
    return Area(lo, hi);
}
double PointsLength(const wmfD_Coord* pt, unsigned count, bool closed) {
    double l = 0;
    for (unsigned i = 1; i < count; ++i)
        l += Length(pt[i - 1], pt[i]);
    if (closed && count > 1) l += Length(pt[count - 1], pt[0]);
    return l;
}

// True when the primitive may be drawn.
bool Charge(wmfAPI* api, double cost) {
    g_cost->spent += cost + 1;
    if (g_cost->spent <= g_cost->allowance) return true;
    g_cost->exceeded = true;
    api->err = wmf_E_UserExit; // the player stops at the next record
    return false;
}

double ArcCost(const wmfDrawArc_t* a, bool filled) {
    // An ellipse's outline is shorter than its box's.
    const double outline = 2 * (Length(a->TL, wmfD_Coord{a->BR.x, a->TL.y}) + Length(a->TL, wmfD_Coord{a->TL.x, a->BR.y}));
    return Stroke(a->dc, outline) + (filled && Fills(a->dc) ? Area(a->TL, a->BR) : 0);
}

void CountedPie(wmfAPI* api, wmfDrawArc_t* a) {
    if (Charge(api, ArcCost(a, true))) g_cost->original.draw_pie(api, a);
}
void CountedChord(wmfAPI* api, wmfDrawArc_t* a) {
    if (Charge(api, ArcCost(a, true))) g_cost->original.draw_chord(api, a);
}
void CountedArc(wmfAPI* api, wmfDrawArc_t* a) {
    if (Charge(api, ArcCost(a, false))) g_cost->original.draw_arc(api, a);
}
void CountedEllipse(wmfAPI* api, wmfDrawArc_t* a) {
    if (Charge(api, ArcCost(a, true))) g_cost->original.draw_ellipse(api, a);
}
void CountedLine(wmfAPI* api, wmfDrawLine_t* l) {
    if (Charge(api, Stroke(l->dc, Length(l->from, l->to)))) g_cost->original.draw_line(api, l);
}
void CountedPolyLine(wmfAPI* api, wmfPolyLine_t* p) {
    if (Charge(api, Stroke(p->dc, PointsLength(p->pt, p->count, false)))) g_cost->original.poly_line(api, p);
}
void CountedPolygon(wmfAPI* api, wmfPolyLine_t* p) {
    const double fill = Fills(p->dc) ? PointsArea(p->pt, p->count) : 0;
    if (Charge(api, Stroke(p->dc, PointsLength(p->pt, p->count, true)) + fill)) g_cost->original.draw_polygon(api, p);
}
void CountedPolyPolygon(wmfAPI* api, wmfPolyPoly_t* p) {
    double cost = 0;
    for (unsigned i = 0; i < p->npoly; ++i)
        cost += Stroke(p->dc, PointsLength(p->pt[i], p->count[i], true)) +
                (Fills(p->dc) ? PointsArea(p->pt[i], p->count[i]) : 0);
    if (Charge(api, cost)) g_cost->original.draw_polypolygon(api, p);
}
void CountedRectangle(wmfAPI* api, wmfDrawRectangle_t* r) {
    const double outline = 2 * (Length(r->TL, wmfD_Coord{r->BR.x, r->TL.y}) + Length(r->TL, wmfD_Coord{r->TL.x, r->BR.y}));
    if (Charge(api, Stroke(r->dc, outline) + (Fills(r->dc) ? Area(r->TL, r->BR) : 0)))
        g_cost->original.draw_rectangle(api, r);
}
double RegionCost(const wmfPolyRectangle_t* r) {
    double cost = 0;
    for (unsigned i = 0; i < r->count; ++i)
        cost += Area(r->TL[i], r->BR[i]);
    return cost;
}
void CountedRegionFrame(wmfAPI* api, wmfPolyRectangle_t* r) {
    if (Charge(api, RegionCost(r))) g_cost->original.region_frame(api, r);
}
void CountedRegionPaint(wmfAPI* api, wmfPolyRectangle_t* r) {
    if (Charge(api, RegionCost(r))) g_cost->original.region_paint(api, r);
}
void CountedRop(wmfAPI* api, wmfROP_Draw_t* r) {
    if (Charge(api, Area(r->TL, r->BR))) g_cost->original.rop_draw(api, r);
}
// A bitmap or a flood may cover the whole picture.
void CountedBitmap(wmfAPI* api, wmfBMP_Draw_t* b) {
    if (Charge(api, g_cost->width * g_cost->height)) g_cost->original.bmp_draw(api, b);
}
void CountedFloodInterior(wmfAPI* api, wmfFlood_t* f) {
    if (Charge(api, g_cost->width * g_cost->height)) g_cost->original.flood_interior(api, f);
}
void CountedFloodExterior(wmfAPI* api, wmfFlood_t* f) {
    if (Charge(api, g_cost->width * g_cost->height)) g_cost->original.flood_exterior(api, f);
}
void CountedText(wmfAPI* api, wmfDrawText_t* t) {
    // Each character covers at most a square of the font's height.
    const double em = std::min(std::abs(t->font_height * g_cost->scaleY) + 1, g_cost->width + g_cost->height);
    const double characters = t->str ? double(std::strlen(t->str)) : 0;
    if (Charge(api, characters * em * em)) g_cost->original.draw_text(api, t);
}

void CountDrawing(wmfAPI* api, DrawingCost& cost) {
    auto* fr = static_cast<wmfFunctionReference*>(api->function_reference);
    cost.original = *fr;
    g_cost = &cost;
    // What the device leaves out, libwmf does not call: it stays out.
    if (fr->draw_pie) fr->draw_pie = CountedPie;
    if (fr->draw_chord) fr->draw_chord = CountedChord;
    if (fr->draw_arc) fr->draw_arc = CountedArc;
    if (fr->draw_ellipse) fr->draw_ellipse = CountedEllipse;
    if (fr->draw_line) fr->draw_line = CountedLine;
    if (fr->poly_line) fr->poly_line = CountedPolyLine;
    if (fr->draw_polygon) fr->draw_polygon = CountedPolygon;
    if (fr->draw_polypolygon) fr->draw_polypolygon = CountedPolyPolygon;
    if (fr->draw_rectangle) fr->draw_rectangle = CountedRectangle;
    if (fr->region_frame) fr->region_frame = CountedRegionFrame;
    if (fr->region_paint) fr->region_paint = CountedRegionPaint;
    if (fr->rop_draw) fr->rop_draw = CountedRop;
    if (fr->bmp_draw) fr->bmp_draw = CountedBitmap;
    if (fr->flood_interior) fr->flood_interior = CountedFloodInterior;
    if (fr->flood_exterior) fr->flood_exterior = CountedFloodExterior;
    if (fr->draw_text) fr->draw_text = CountedText;
}

} // namespace

std::uint64_t DrawingAllowance(int width, int height) {
    constexpr std::uint64_t kFloor = 500'000'000;
    return std::max<std::uint64_t>(kFloor, 32 * std::uint64_t(std::max(width, 0)) * std::uint64_t(std::max(height, 0)));
}

void PlayWindowsMetafile(std::vector<std::uint8_t>& data, int width, int height, TPlayHost& host) {
    WmfLayout layout;
    if (!WalkWmfRecords(data.data(), data.size(), layout)) Invalid();
    data.resize(layout.end);
    std::vector<unsigned char>& bytes = data;
    LimitPenWidths(bytes, layout);
    // libwmf sizes its record buffer from the header's largest record and
    // trusts it: the header it reads states the file's true size and largest
    // record, whatever the file said. (It reads through a non-const pointer
    // and never writes there.)
    const std::uint32_t words = std::uint32_t((layout.end - layout.header) / 2);
    for (int i = 0; i < 4; ++i) {
        bytes[layout.header + 6 + i] = static_cast<unsigned char>(words >> (8 * i));
        bytes[layout.header + 12 + i] = static_cast<unsigned char>(layout.largestRecordWords >> (8 * i));
    }
    Player player;
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&player.api, flags, &options) != wmf_E_None) {
        // wmf_api_create destroys what it made when it fails.
        player.api = nullptr;
        throw EOutOfMemory("libwmf : initialisation impossible");
    }
    if (wmf_mem_open(player.api, bytes.data(), static_cast<long>(bytes.size())) != wmf_E_None) Invalid();
    player.open = true;

    wmfD_Rect box{};
    if (wmf_scan(player.api, 0, &box) != wmf_E_None) Invalid();
    if (width <= 0 || height <= 0) {
        unsigned w = 0, h = 0;
        // The picture's own size on a 96 pixels-an-inch screen.
        if (wmf_display_size(player.api, &w, &h, 96, 96) != wmf_E_None) Invalid();
        if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) Invalid();
        width = static_cast<int>(w);
        height = static_cast<int>(h);
    }
    host.Size(width, height);

    wmf_gd_t* device = WMF_GD_GetData(player.api);
    device->type = wmf_gd_image;
    device->width = static_cast<unsigned>(width);
    device->height = static_cast<unsigned>(height);
    device->bbox = box;
    DrawingCost cost;
    cost.width = width, cost.height = height;
    cost.scaleX = width / std::max(double(box.BR.x - box.TL.x), 1e-9);
    cost.scaleY = height / std::max(double(box.BR.y - box.TL.y), 1e-9);
    cost.allowance = double(DrawingAllowance(width, height));
    CountDrawing(player.api, cost);
    const wmf_error_t played = wmf_play(player.api, 0, &box);
    if (cost.exceeded) throw EInvalidGraphic(TMessageCode::MetafileTooLong, metafile_msg::TooLong);
    if (played != wmf_E_None || device->gd_image == nullptr) Invalid();
    const auto* image = static_cast<const gdImage*>(device->gd_image);
    if (image->sx != width || image->sy != height) Invalid();
    const int* pixels = wmf_gd_image_pixels(device->gd_image);
    if (pixels == nullptr) Invalid();

    std::vector<std::uint8_t> row(std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        const int* src = pixels + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            const int c = src[x];
            const int alpha = gdTrueColorGetAlpha(c);
            row[3 * x] = OverWhite(gdTrueColorGetBlue(c), alpha);
            row[3 * x + 1] = OverWhite(gdTrueColorGetGreen(c), alpha);
            row[3 * x + 2] = OverWhite(gdTrueColorGetRed(c), alpha);
        }
        host.Row(row.data());
    }
}

} // namespace corvelane::detail
