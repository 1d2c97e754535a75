// Screenshots of the main window, empty and with a photograph in the left
// pane; the pane must show the photograph area-averaged into its
// destination rectangle.

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

#include "app/startup.h"
#include "platform/jpeg.h"
#include "ui_test_support.h"

namespace corvelane {
namespace {

// A picture with the look of a photograph: sky, sun, hills, grain.
QImage MakeScene(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(40, 90, 170));
    sky.setColorAt(0.6, QColor(240, 200, 150));
    sky.setColorAt(1, QColor(60, 40, 30));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(255, 230, 120));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(w * 0.7, h * 0.35), w * 0.08, w * 0.08);
    QPainterPath hills;
    hills.moveTo(0, h);
    for (int x = 0; x <= w; x += 8)
        hills.lineTo(x, h * 0.62 + std::sin(x * 0.013) * h * 0.06 + std::sin(x * 0.047) * h * 0.02);
    hills.lineTo(w, h);
    p.setBrush(QColor(50, 110, 45));
    p.drawPath(hills);
    p.end();
    unsigned seed = 12345;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            int n = static_cast<int>((seed >> 16) % 17) - 8;
            QRgb c = row[x];
            row[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                          std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    return image;
}

// The exact area average of the 24-bit bitmap into a w x h rectangle.
double AreaAverage(const TBitmap& b, int w, int h, int x, int y, int channel) {
    const double sx = double(b.Width()) / w, sy = double(b.Height()) / h;
    const double x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
    double sum = 0;
    for (int j = int(y0); j < int(std::ceil(y1)) && j < b.Height(); ++j) {
        double wy = std::min(y1, j + 1.0) - std::max(y0, double(j));
        const std::uint8_t* row = b.ScanLine(j);
        for (int i = int(x0); i < int(std::ceil(x1)) && i < b.Width(); ++i) {
            double wx = std::min(x1, i + 1.0) - std::max(x0, double(i));
            sum += wx * wy * row[3 * i + channel];
        }
    }
    return sum / (sx * sy);
}

TEST(Screenshots, MainWindowEmptyAndWithAPhotograph) {
    TApplication app;
    RegisterPictureFormats();
    CreateProgramWindows(app);
    ProgramForm->Show();
    test::Pump(50);
    QString empty = test::SaveScreenshot(ProgramForm->Widget(), "main-empty");
    EXPECT_FALSE(QImage(empty).isNull());

    QTemporaryDir dir(QDir::tempPath() + "/corvelane-shot-XXXXXX");
    const QString photo = dir.filePath("paysage.jpg");
    ASSERT_TRUE(MakeScene(1200, 800).save(photo, "JPEG", 92));
    ProgramForm->Image1->PictureOriginal().LoadFromFile(photo.toStdString());
    test::Pump(50);
    const QImage shot(test::SaveScreenshot(ProgramForm->Widget(), "main-picture"));
    ASSERT_FALSE(shot.isNull());

    // The photograph as the pane holds it, and where the pane draws it.
    const auto* adjusted = dynamic_cast<const TBitmap*>(ProgramForm->Image1->PictureAdjusted().Graphic());
    ASSERT_NE(adjusted, nullptr);
    ASSERT_EQ(adjusted->Width(), 1200);
    const TRect dest = ProgramForm->Image1->DestRect();
    EXPECT_EQ(dest, Rect(0, 53, 321, 267));
    const QPoint origin =
        ProgramForm->Image1->Widget()->mapTo(ProgramForm->Widget(), QPoint(dest.Left, dest.Top));
    double total = 0;
    long count = 0;
    for (int y = 0; y < dest.Height(); ++y)
        for (int x = 0; x < dest.Width(); ++x) {
            QRgb c = shot.pixel(origin.x() + x, origin.y() + y);
            const int shown[3] = {qBlue(c), qGreen(c), qRed(c)};
            for (int ch = 0; ch < 3; ++ch) {
                total += std::abs(shown[ch] - AreaAverage(*adjusted, dest.Width(), dest.Height(), x, y, ch));
                ++count;
            }
        }
    EXPECT_LE(total / count, 2.0);
    // Outside the rectangle the window's colour shows.
    EXPECT_EQ(QColor(shot.pixel(origin.x() + 5, origin.y() - 10)), QColor(102, 94, 85));

    // The secondary windows as start-up leaves them, each the size of its
    // client area and frame.
    struct Window {
        TForm* form;
        const char* name;
    } windows[] = {{ViewForm, "zoom-start"},
                   {ProposForm, "about-start"},
                   {InformationForm, "information-start"},
                   {IconForm, "icon-start"}};
    for (const Window& w : windows) {
        QImage image(test::SaveScreenshot(w.form->Widget(), w.name));
        EXPECT_EQ(image.size(), QSize(w.form->Width(), w.form->Height())) << w.name;
    }
}

} // namespace
} // namespace corvelane
