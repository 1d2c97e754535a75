// The print page: the report drawn on an image of the page and printed into
// a PDF, and the main window's print command with its confirmation.

#include <QAbstractButton>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/startup.h"
#include "toolkit/qt_image.h"
#include "ui_test_support.h"

namespace corvelane {
namespace {

std::unique_ptr<TBitmap> Filled(int w, int h, TColor color) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(TPixelFormat::pf24bit);
    b->SetSize(w, h);
    b->Canvas().Brush.Color = color;
    b->Canvas().FillRect(Rect(0, 0, w, h));
    return b;
}

// The page drawn on a white A4 image of half a pixel per tenth of a millimetre.
const TPrinterScale kHalfPixelPerTenth{0.5, 0.5};
QImage RenderedPage(TQuickRep& report) {
    QImage page(1050, 1485, QImage::Format_RGB32);
    page.fill(Qt::gray);
    QPainter painter(&page);
    report.RenderPage(painter, kHalfPixelPerTenth);
    return page;
}

// Every pixel inside r has colour inside, and the ring of pixels just around it is white.
void ExpectPainted(const QImage& page, const TRect& r, QRgb inside) {
    for (int x = r.Left; x < r.Right; x += 7) {
        EXPECT_EQ(page.pixel(x, r.Top), inside) << x;
        EXPECT_EQ(page.pixel(x, r.Bottom - 1), inside) << x;
        EXPECT_EQ(page.pixel(x, r.Top - 1), qRgb(255, 255, 255)) << x;
        EXPECT_EQ(page.pixel(x, r.Bottom), qRgb(255, 255, 255)) << x;
    }
    for (int y = r.Top; y < r.Bottom; y += 7) {
        EXPECT_EQ(page.pixel(r.Left, y), inside) << y;
        EXPECT_EQ(page.pixel(r.Right - 1, y), inside) << y;
        EXPECT_EQ(page.pixel(r.Left - 1, y), qRgb(255, 255, 255)) << y;
        EXPECT_EQ(page.pixel(r.Right, y), qRgb(255, 255, 255)) << y;
    }
}

TEST(PrintReportTest, DrawsThePictureWhereTheControlPlacesItOnTheWhiteBand) {
    struct Case {
        const char* name;
        int w, h;
        TQRImagePlacement::Kind kind;
    } cases[] = {
        {"640 x 480 at its screen size", 640, 480, TQRImagePlacement::Kind::ScreenSize},
        {"500 x 2000 fitted to the frame", 500, 2000, TQRImagePlacement::Kind::Stretched},
        {"1200 x 300 fitted to the frame", 1200, 300, TQRImagePlacement::Kind::Stretched},
    };
    TQuickReportImage report(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPicture picture;
        picture.SetGraphic(Filled(c.w, c.h, clRed));
        report.QRImage1->SetPicture(&picture);
        const QImage page = RenderedPage(report);
        EXPECT_EQ(report.PageCount(), 1);
        const TQRImagePlacement& p = report.QRImage1->LastPlacement();
        EXPECT_EQ(p.kind, c.kind);
        // The frame: 20.37 mm from the left and the top, 169.33 x 254 mm.
        EXPECT_EQ(p.frame, Rect(102, 102, 949, 1372));
        ExpectPainted(page, p.picture, qRgb(255, 0, 0));
        // The band is white from the 10 mm margins over 189.97 x 286.28 mm,
        // past the printable height; the margins stay unprinted.
        const QRgb unprinted = QColor(Qt::gray).rgb();
        EXPECT_EQ(page.pixel(50, 1480), qRgb(255, 255, 255));
        EXPECT_EQ(page.pixel(999, 50), qRgb(255, 255, 255));
        EXPECT_EQ(page.pixel(50, 1481), unprinted);
        EXPECT_EQ(page.pixel(1000, 50), unprinted);
        EXPECT_EQ(page.pixel(49, 49), unprinted);
    }
}

TEST(PrintReportTest, APictureLargerThanTheFrameWithoutStretchIsClippedToIt) {
    TQuickReportImage report(nullptr);
    report.QRImage1->SetStretch(false);
    TPicture picture;
    picture.SetGraphic(Filled(2000, 3000, clRed));
    report.QRImage1->SetPicture(&picture);
    const QImage page = RenderedPage(report);
    ExpectPainted(page, report.QRImage1->LastPlacement().frame, qRgb(255, 0, 0));
}

TEST(PrintReportTest, NoPictureFillsTheFrameWithTheControlsColour) {
    TQuickReportImage report(nullptr);
    report.QRImage1->Color = clBlue;
    const QImage page = RenderedPage(report);
    EXPECT_EQ(report.QRImage1->LastPlacement().kind, TQRImagePlacement::Kind::Fill);
    ExpectPainted(page, Rect(102, 102, 949, 1372), qRgb(0, 0, 255));
}

TEST(PrintReportTest, PrintsOneA4PageIntoAPdf) {
    QTemporaryDir dir;
    const QString path = dir.filePath("page.pdf");
    TQuickReportImage report(nullptr);
    TPicture picture;
    picture.SetGraphic(Filled(320, 240, clLime));
    report.QRImage1->SetPicture(&picture);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setResolution(600);
    report.PrintOn(printer);
    EXPECT_EQ(report.PageCount(), 1);
    EXPECT_EQ(printer.docName().toStdString(), " Aperçu avant impression");
    EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::A4);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
    // At 600 dpi: 84.67 x 63.5 mm centred in the frame.
    EXPECT_EQ(report.QRImage1->LastPlacement().picture, Rect(1481, 2731, 3481, 4231));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    // One page in the page tree, of A4's 595 x 842 points.
    EXPECT_TRUE(pdf.contains("/Count 1")) << pdf.left(2000).toStdString();
    EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page "), 1);
    EXPECT_TRUE(pdf.contains("/MediaBox [0 0 595")) << pdf.left(2000).toStdString();
}

TEST(PrintReportTest, Screenshot) {
    // A 640 x 480 picture of stripes, printed at its screen size in the middle of the frame.
    QImage stripes(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            stripes.setPixel(x, y, qRgb(40 + x / 4, (x + y) / 5 % 2 ? 90 : 200, 255 - y / 2));
    TPicture picture;
    QImageToBitmap(stripes, picture.Bitmap());
    TQuickReportImage report(nullptr);
    report.QRImage1->SetPicture(&picture);
    QImage page = RenderedPage(report);
    QPainter painter(&page);
    painter.setPen(QPen(Qt::blue, 1, Qt::DashLine));
    const TRect f = report.QRImage1->LastPlacement().frame;
    painter.drawRect(f.Left - 1, f.Top - 1, f.Width() + 1, f.Height() + 1); // the frame, for the eye
    painter.end();
    QLabel view;
    view.setPixmap(QPixmap::fromImage(page));
    view.resize(page.size());
    EXPECT_FALSE(test::SaveScreenshot(&view, "print-page").isEmpty());
}

class PrintCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPictureFormats();
        CreateProgramWindows(app);
        ProgramForm->Show();
        ProgramForm->Widget()->activateWindow();
        test::Pump(30);
    }
    void ClickPrint() {
        ProgramForm->Widget()->activateWindow();
        test::Pump();
        QTest::mouseClick(ProgramForm->Image14->Widget(), Qt::LeftButton, {}, QPoint(16, 16));
        EXPECT_TRUE(test::AllModalsAnswered());
    }
    // Answers the next message box with the button `text`, recording its text.
    void AnswerBox(const QString& button, QString* text) {
        test::AnswerNextModal([button, text](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            *text = box->text();
            QAbstractButton* b = test::FindButton(box, button);
            ASSERT_NE(b, nullptr);
            QTimer::singleShot(0, b, &QAbstractButton::click);
        });
    }
    TApplication app;
};

TEST_F(PrintCommandTest, NothingHappensWithoutAPicture) {
    ClickPrint();
    test::Pump(50);
    EXPECT_EQ(QuickReportImage->QRImage1->Picture().Graphic(), nullptr);
}

TEST_F(PrintCommandTest, AsksFirstAndPrintsTheUnadjustedPicture) {
    TPicture picture;
    picture.SetGraphic(Filled(40, 30, RGB(100, 100, 100)));
    ProgramForm->Image1->SetPictureOriginal(&picture);
    ProgramForm->TrackBarLUMINOSITE->SetPosition(50);

    QString asked;
    AnswerBox("&Non", &asked);
    ClickPrint();
    EXPECT_EQ(asked.toStdString(), "Voulez-vous vraiment imprimer cette image ?            ");
    EXPECT_EQ(QuickReportImage->QRImage1->Picture().Graphic(), nullptr);

    if (!QPrinterInfo::defaultPrinter().isNull())
        GTEST_SKIP() << "this machine has a printer: the print itself is not sent to it";
    QString told;
    AnswerBox("&Oui", &asked);
    AnswerBox("OK", &told);
    ClickPrint();
    // The picture as opened, not as the slider shows it.
    const auto* printed = dynamic_cast<const TBitmap*>(QuickReportImage->QRImage1->Picture().Graphic());
    ASSERT_NE(printed, nullptr);
    EXPECT_EQ(printed->PixelColor(0, 0), RGB(100, 100, 100));
    EXPECT_NE(static_cast<const TBitmap*>(ProgramForm->Image1->PictureAdjusted().Graphic())->PixelColor(0, 0),
              RGB(100, 100, 100));
    // No printer: the French message, and no page.
    EXPECT_EQ(told.toStdString(), TQuickRep::kNoPrinterMessage);
    EXPECT_EQ(QuickReportImage->PageCount(), 0);
}

} // namespace
} // namespace corvelane
