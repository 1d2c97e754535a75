#include "print/quick_report_image.h"

#include <QImage>

#include "toolkit/qt_image.h"
#include "toolkit/qt_text.h"

namespace corvelane {

TQRImageAdapter::TQRImageAdapter(TComponent* owner, TQuickRep& report)
    : TQRPrintable(owner, report), picture_(std::make_unique<TPicture>()) {
    picture_->OnChange = [this](TObject*) { PictureChanged(); };
    Size.width = Size.height = 105;
    Size.screenWidth = Size.screenHeight = 105;
}

TQRImageAdapter::~TQRImageAdapter() = default;

void TQRImageAdapter::SetAutoSize(bool value) {
    autoSize_ = value;
    PictureChanged();
}

void TQRImageAdapter::SetCenter(bool value) {
    if (value == center_) return;
    center_ = value;
    PictureChanged();
}

void TQRImageAdapter::SetStretch(bool value) {
    if (value == stretch_) return;
    stretch_ = value;
    PictureChanged();
}

void TQRImageAdapter::PictureChanged() {
    const int pw = picture_->Width(), ph = picture_->Height();
    if (autoSize_ && pw > 0 && ph > 0) {
        // The control takes the picture's size in screen pixels, and the same
        // size in tenths of a millimetre.
        Size.screenWidth = pw;
        Size.screenHeight = ph;
        Size.width = pw * kTenthsPerInch / kScreenPixelsPerInch;
        Size.height = ph * kTenthsPerInch / kScreenPixelsPerInch;
    }
    opaque_ = dynamic_cast<const TBitmap*>(picture_->Graphic()) != nullptr && pw >= Size.screenWidth &&
              ph >= Size.screenHeight;
    // The report is never shown on the screen: there is nothing to repaint.
}

HPALETTE TQRImageAdapter::GetPalette() const {
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(picture_->Graphic())) return bitmap->Palette();
    return HPALETTE();
}

void TQRImageAdapter::Print(double ox, double oy) {
    QPainter& painter = ParentReport().PrinterPainter();
    // A copy, so that drawing cannot change the control's picture. Printers
    // take true colour: no palette is selected for a bitmap that has one.
    TPicture copy;
    copy.Assign(picture_.get());
    const TGraphic* graphic = copy.Graphic();
    const bool empty = graphic == nullptr || graphic->Empty();
    lastPlacement_ = PlaceQRImage(Size, ParentReport().PrinterScale(), ox, oy, empty, copy.Width(),
                                  copy.Height(), stretch_, center_, kScreenPixelsPerInch);
    const TColor color = ColorToRGB(Color);
    painter.save();
    struct Restore {
        QPainter& p;
        ~Restore() { p.restore(); }
    } restore{painter};
    switch (lastPlacement_.kind) {
    case TQRImagePlacement::Kind::Fill:
        painter.fillRect(ToQRect(lastPlacement_.frame),
                         QColor(GetRValue(color), GetGValue(color), GetBValue(color)));
        break;
    case TQRImagePlacement::Kind::Stretched:
        // The printer scales the picture's own pixels: a full-page copy at
        // the printer's resolution would take hundreds of megabytes.
        painter.drawImage(ToQRect(lastPlacement_.picture), GraphicToQImage(*graphic, color));
        break;
    case TQRImagePlacement::Kind::ScreenSize:
        painter.setClipRect(ToQRect(lastPlacement_.frame));
        painter.drawImage(ToQRect(lastPlacement_.picture), GraphicToQImage(*graphic, color));
        painter.setClipping(false);
        break;
    }
    TQRPrintable::Print(ox, oy);
}

TQuickReportImage::TQuickReportImage(TComponent* owner) : TQuickRep(owner) {
    Page.PaperSize = TQRPaperSize::A4;
    Page.Orientation = TPrinterOrientation::poPortrait;
    Page.Columns = 1;
    Page.Width = 2100;
    Page.Length = 2970;
    Page.TopMargin = Page.BottomMargin = Page.LeftMargin = Page.RightMargin = 100;
    Page.ColumnSpace = 0;
    Units = TQRUnit::MM;
    Zoom = 100;
    // The print job's name.
    ReportTitle = " Aperçu avant impression";
    ShowProgress = false;
    PrintIfEmpty = true;
    SnapToGrid = true;
    Options = FirstPageHeader | LastPageFooter;
    Font.Name = "Arial";
    SetFontHeight(Font, -13);

    // The detail band: at the top-left margin, 189.97 x 286.28 mm, white.
    // It is taller than the page's printable height; it prints on the page
    // all the same.
    QRBand1 = Make<TQRBand>(*this);
    QRBand1->Name = "QRBand1";
    QRBand1->Size = {100, 100, 1899.7083, 2862.7917, 718, 1082};
    QRBand1->Color = clWhite;
    QRBand1->BandType = TQRBandType::rbDetail;
    Bands.push_back(QRBand1);

    // The picture control lies on the report itself, not on the band, so it
    // is printed after the band, over it.
    QRImage1 = Make<TQRImageAdapter>(*this);
    QRImage1->Name = "QRImage1";
    QRImage1->Size = {203.7292, 203.7292, 1693.3333, 2540.0, 640, 960};
    QRImage1->SetCenter(true);
    QRImage1->SetStretch(true);
    Controls.push_back(QRImage1);
}

} // namespace corvelane
