// The canvas over QPainter draws what the exact software canvas of the
// picture model draws: the same operations on both, every pixel compared.

#include <QImage>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

#include "toolkit/qt_canvas.h"
#include "toolkit/qt_image.h"

namespace corvelane {
namespace {

// Runs each drawing operation on two 40 by 30 surfaces, the software canvas of a TBitmap and a
// TQtCanvas painting into a QImage, and compares them pixel by pixel. Source builds the small
// picture that is copied, and Background gives both surfaces the same ground, so that the raster
// operations have something to combine with. Each case draws through the common TCanvas interface,
// so one lambda serves both sides. A second test covers reading back, text and a canvas without a
// painter.
TBitmap Source() {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            // Pixels are three bytes in blue, green, red order. The products reach at most 180 and
            // 200, so no byte overflows and no ordinary pixel can equal the key colour, whose
            // green is 255.
            std::uint8_t* p = b.ScanLine(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(30 * x), p[1] = static_cast<std::uint8_t>(50 * y), p[2] = 0x5A;
        }
    // One pixel of the colour the transparent copy leaves out.
    std::uint8_t* key = b.ScanLine(2) + 3 * 3;
    key[0] = 0, key[1] = 255, key[2] = 0;
    return b;
}

void Background(TCanvas& c) {
    c.Brush.Color = RGB(200, 100, 50);
    c.FillRect(Rect(0, 0, 40, 30));
}

// The label names the case in a failure. The callback sees only the base class, which keeps the
// two runs identical.
struct CanvasCase {
    const char* what;
    std::function<void(TCanvas&, const TBitmap&)> draw;
};

TEST(QtCanvas, DrawsWhatTheBitmapCanvasDraws) {
    const TBitmap src = Source();
    const CanvasCase cases[] = {
        {"fill",
         [](TCanvas& c, const TBitmap&) {
             c.Brush.Color = clNavy;
             c.FillRect(Rect(3, 4, 20, 9));
         }},
        {"clear brush fills nothing",
         [](TCanvas& c, const TBitmap&) {
             c.Brush.Style = TBrushStyle::bsClear;
             c.FillRect(Rect(0, 0, 40, 30));
         }},
        {"copy", [](TCanvas& c,
                    const TBitmap& s) { c.StretchBitmap(Rect(2, 3, 9, 8), s, Rect(0, 0, 7, 5), cmSrcCopy); }},
        {"enlarge",
         [](TCanvas& c, const TBitmap& s) {
             // Seven by five pixels become 30 by 23, about 4.3 and 4.6 times as large. The uneven
             // ratios show whether both canvases pick the same source pixel for each target pixel.
             c.StretchBitmap(Rect(1, 1, 31, 24), s, Rect(0, 0, 7, 5), cmSrcCopy);
         }},
        {"shrink part",
         [](TCanvas& c, const TBitmap& s) {
             // Six by four source pixels shrink to three by two, so both sides have to agree on
             // which pixels are dropped.
             c.StretchBitmap(Rect(5, 5, 8, 7), s, Rect(1, 1, 7, 5), cmSrcCopy);
         }},
        {"clipped at the edge",
         [](TCanvas& c, const TBitmap& s) {
             // The target is 28 by 20, exactly four times the source, and starts outside the
             // surface. The scale has to come from the full rectangle: source column 0 falls in x
             // = -4 to -1 and vanishes, and column 1 begins at x = 0.
             c.StretchBitmap(Rect(-4, -3, 24, 17), s, Rect(0, 0, 7, 5), cmSrcCopy);
         }},
        {"xor",
         [](TCanvas& c, const TBitmap& s) {
             c.StretchBitmap(Rect(2, 2, 16, 12), s, Rect(0, 0, 7, 5), cmSrcInvert);
         }},
        {"and", [](TCanvas& c,
                   const TBitmap& s) { c.StretchBitmap(Rect(2, 2, 16, 12), s, Rect(0, 0, 7, 5), cmSrcAnd); }},
        {"or",
         [](TCanvas& c, const TBitmap& s) {
             c.StretchBitmap(Rect(2, 2, 16, 12), s, Rect(0, 0, 7, 5), cmSrcPaint);
         }},
        {"not source",
         [](TCanvas& c, const TBitmap& s) {
             c.StretchBitmap(Rect(2, 2, 16, 12), s, Rect(0, 0, 7, 5), cmNotSrcCopy);
         }},
        {"transparent colour left out",
         [](TCanvas& c, const TBitmap& s) {
             // At twice the size, the key pixel (3, 2) covers x 10 to 11 and y 8 to 9, where the
             // background has to remain.
             c.StretchBitmapTransparent(Rect(4, 4, 18, 14), s, Rect(0, 0, 7, 5), RGB(0, 255, 0));
         }},
        {"rectangle",
         [](TCanvas& c, const TBitmap&) {
             c.Pen.Color = clYellow;
             c.Brush.Color = clTeal;
             c.Rectangle(Rect(5, 6, 25, 20));
         }},
        {"wide pen",
         [](TCanvas& c, const TBitmap&) {
             c.Pen.Color = clPurple;
             c.Pen.Width = 3;
             c.Rectangle(Rect(8, 6, 30, 22));
         }},
        {"frame without fill",
         [](TCanvas& c, const TBitmap&) {
             c.Pen.Color = clWhite;
             c.Brush.Style = TBrushStyle::bsClear;
             c.Rectangle(Rect(1, 2, 39, 28));
         }},
        {"lines leave out their end point",
         [](TCanvas& c, const TBitmap&) {
             c.Pen.Color = clRed;
             c.MoveTo(2, 3);
             c.LineTo(30, 3);
             // Each line starts where the last one ended, so this one draws the corner (30, 3)
             // that the line before left out.
             c.LineTo(30, 25);
             c.MoveTo(10, 20);
             c.LineTo(4, 20);
             c.LineTo(17, 27);
             // The pen changes in the middle of the path, and the current position (17, 27) has to
             // survive that.
             c.Pen.Width = 3;
             c.LineTo(36, 8);
         }},
        {"pixels",
         [](TCanvas& c, const TBitmap&) {
             c.SetPixel(0, 0, clLime);
             // This is the last pixel of the surface, opposite the corner set above.
             c.SetPixel(39, 29, clFuchsia);
         }},
    };
    for (const CanvasCase& k : cases) {
        SCOPED_TRACE(k.what);
        TBitmap expected;
        expected.SetPixelFormat(TPixelFormat::pf24bit);
        expected.SetSize(40, 30);
        TCanvas& soft = expected.Canvas();
        Background(soft);
        // Background left its own colour in the brush. A default one gives every case the same
        // start on both canvases.
        soft.Brush = TBrush();
        k.draw(soft, src);

        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        TQtCanvas qt(&painter);
        Background(qt);
        qt.Brush = TBrush();
        k.draw(qt, src);
        // Painting has to be finished before the image is read.
        painter.end();

        int wrong = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                TColor e = expected.PixelColor(x, y);
                QRgb a = image.pixel(x, y);
                // QRgb holds red in its high byte and TColor in its low one, so the channels are
                // repacked before comparing; the two hex values in the message keep their own
                // orders. The counter advances only on a mismatch, and the first three are
                // reported in detail.
                if (RGB(static_cast<std::uint8_t>(qRed(a)), static_cast<std::uint8_t>(qGreen(a)),
                        static_cast<std::uint8_t>(qBlue(a))) != e &&
                    wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << e << " expected, "
                                  << (a & 0xFFFFFF) << " drawn";
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(QtCanvas, ReadsPixelsBackFromAnImageAndTextFillsItsBackground) {
    QImage image(60, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    TQtCanvas c(&painter);
    c.SetPixel(4, 5, RGB(10, 20, 30));
    EXPECT_EQ(c.GetPixel(4, 5), RGB(10, 20, 30));
    // The image is 60 wide, so x = 100 lies outside and yields the invalid colour value instead of
    // a pixel.
    EXPECT_EQ(c.GetPixel(100, 5), 0xFFFFFFFFu);
    c.Brush.Color = clBlack;
    c.Font.Color = clWhite;
    c.TextOut(2, 2, "Ab");
    // The size is measured with the same font that drew the text, so the filled box runs from (2,
    // 2) to the row 2 + h - 1. Exact values depend on the fonts installed, hence only the checks
    // against 0.
    const int w = c.TextWidth("Ab"), h = c.TextHeight("Ab");
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    painter.end();
    // The text's box is filled with the brush, beyond it nothing changed.
    EXPECT_EQ(image.pixel(2, 2 + h - 1), qRgb(0, 0, 0));
    // One pixel beyond the box to the right, the white ground has to be intact.
    EXPECT_EQ(image.pixel(2 + w + 1, 2), qRgb(255, 255, 255));
    // Without a painter, drawing does nothing and fails nothing.
    TQtCanvas detached;
    detached.FillRect(Rect(0, 0, 5, 5));
    EXPECT_EQ(detached.GetPixel(0, 0), 0xFFFFFFFFu);
}

} // namespace
} // namespace corvelane
