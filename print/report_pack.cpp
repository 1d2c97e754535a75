/*
 * Sends a one-page report to a printer and draws its bands and controls there. Print picks the
 * default printer and hands it to PrintOn, which sets up the job and calls RenderPage with a
 * painter and a scale. RenderPage stores both in the report for the length of the drawing, and
 * each control reads them back through its parent report to turn tenths of a millimetre into
 * printer pixels.
 */
#include "print/report_pack.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/exceptions.h"
#include "toolkit/dialogs.h"
#include "toolkit/qt_text.h"

namespace corvelane {

TQRPrintable::TQRPrintable(TComponent* owner, TQuickRep& report) : TComponent(owner), report_(report) {}

TRect TQRPrintable::FrameRect(double ox, double oy) const {
    const TPrinterScale& s = report_.PrinterScale();
    // Right and bottom are converted from the summed position, not from a rounded width, so
    // controls that share an edge meet on the same pixel.
    return Rect(s.XPos(Size.left + ox), s.YPos(Size.top + oy), s.XPos(Size.left + Size.width + ox),
                s.YPos(Size.top + Size.height + oy));
}

void TQRPrintable::Print(double ox, double oy) {
    if (!(Frame.DrawTop || Frame.DrawBottom || Frame.DrawLeft || Frame.DrawRight)) return;
    QPainter& painter = report_.PrinterPainter();
    const TRect r = FrameRect(ox, oy);
    const QColor color(GetRValue(Frame.Color), GetGValue(Frame.Color), GetBValue(Frame.Color));
    // The width is in screen pixels: 1 is 254 / 96 = 2.65 tenths, about 6 pixels at 600 dpi. The
    // minimum of 1 keeps a thin line visible on a coarse device.
    const int w =
        std::max(1, report_.PrinterScale().XPos(Frame.Width * kTenthsPerInch / kScreenPixelsPerInch));
    if (Frame.DrawTop) painter.fillRect(r.Left, r.Top, r.Width(), w, color);
    // Bottom is exclusive, so stepping back by w keeps the line inside the frame.
    if (Frame.DrawBottom) painter.fillRect(r.Left, r.Bottom - w, r.Width(), w, color);
    if (Frame.DrawLeft) painter.fillRect(r.Left, r.Top, w, r.Height(), color);
    if (Frame.DrawRight) painter.fillRect(r.Right - w, r.Top, w, r.Height(), color);
}

void TQRBand::Print(double ox, double oy) {
    const TRect r = FrameRect(ox, oy);
    const TColor c = ColorToRGB(Color);
    ParentReport().PrinterPainter().fillRect(ToQRect(r), QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
    // Comes after the fill, which would otherwise cover the frame lines.
    TQRPrintable::Print(ox, oy);
}

void TQuickRep::RenderPage(QPainter& painter, const TPrinterScale& scale) {
    painter_ = &painter;
    scale_ = scale;
    // Clears the painter on every way out, the early return and exceptions included, so no pointer
    // to the caller's painter is left behind.
    struct Detach {
        QPainter*& p;
        ~Detach() { p = nullptr; }
    } detach{painter_};
    // A report without data prints its detail band once when PrintIfEmpty
    // is on; without a printed band no page would start.
    bool pageStarted = false;
    for (TQRPrintable* band : Bands) {
        const auto* b = dynamic_cast<TQRBand*>(band);
        if (b && b->BandType == TQRBandType::rbDetail && PrintIfEmpty) {
            band->Print(0, 0);
            pageStarted = true;
        }
    }
    if (!pageStarted) return;
    for (TQRPrintable* control : Controls)
        control->Print(0, 0);
    pageCount_ = 1;
}

void TQuickRep::PrintOn(QPrinter& printer) {
    pageCount_ = 0;
    printer.setDocName(QString::fromStdString(ReportTitle));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(Page.Orientation == TPrinterOrientation::poPortrait ? QPageLayout::Portrait
                                                                                   : QPageLayout::Landscape);
    // Positions are measured from the paper's corner: the margins are the
    // report's own, inside the page it draws.
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    printer.setCopyCount(PrinterSettings.Copies);
    printer.setDuplex(PrinterSettings.Duplex ? QPrinter::DuplexAuto : QPrinter::DuplexNone);
    printer.setFromTo(PrinterSettings.FirstPage, PrinterSettings.LastPage);
    printer.setPaperSource(QPrinter::Auto);
    QPainter painter;
    // Throwing here leaves the page count at the 0 set above.
    if (!painter.begin(&printer))
        throw EInvalidOperation("L'impression n'a pas pu commencer : l'imprimante ne répond pas.");
    RenderPage(painter, TPrinterScale::FromDotsPerInch(printer.logicalDpiX(), printer.logicalDpiY()));
    painter.end();
}

void TQuickRep::Print() {
    // QPrinter says it is valid even when there is no printer at all.
    const QPrinterInfo printerInfo = QPrinterInfo::defaultPrinter();
    if (printerInfo.isNull()) {
        MessageDlg(kNoPrinterMessage, TMsgDlgType::mtInformation, mbOK);
        return;
    }
    QPrinter printer(printerInfo, QPrinter::HighResolution);
    PrintOn(printer);
}

} // namespace corvelane
