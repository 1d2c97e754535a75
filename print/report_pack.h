#pragma once
// The report pack: a report of one page printed straight to the default
// printer through QPrinter, with no preview. Lengths are in tenths of a
// millimetre, measured from the paper's top-left corner; the printer
// converts them to its pixels (TPrinterScale).
//
// Printing a report: its detail band once (a report without data prints it
// once when PrintIfEmpty is on, and that band starts the single page), then
// every printable control lying directly on the report, with offsets 0.

#include <QPainter>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "print/qr_image_geometry.h"
#include "toolkit/component.h"

class QPrinter;

namespace corvelane {

class TQuickRep;

enum class TQRPaperSize { A4 };
enum class TPrinterOrientation { poPortrait, poLandscape };
enum class TQRUnit { MM, Inches, Pixels, Characters, Native };
enum class TQRBin { Auto };
enum TQROption : unsigned { FirstPageHeader = 1, LastPageFooter = 2, Compression = 4 };
enum class TQRBandType { rbTitle, rbPageHeader, rbDetail, rbPageFooter, rbSummary };

struct TQRPage {
    TQRPaperSize PaperSize = TQRPaperSize::A4;
    TPrinterOrientation Orientation = TPrinterOrientation::poPortrait;
    int Columns = 1;
    double Width = 2100, Length = 2970; // tenths of a millimetre
    double TopMargin = 100, BottomMargin = 100, LeftMargin = 100, RightMargin = 100;
    double ColumnSpace = 0;
};

struct TQRPrinterSettings {
    int Copies = 1;
    bool Duplex = false;
    int FirstPage = 0, LastPage = 0; // 0 and 0: every page
    TQRBin OutputBin = TQRBin::Auto;
};

struct TQRFrame {
    bool DrawTop = false, DrawBottom = false, DrawLeft = false, DrawRight = false;
    TColor Color = clBlack;
    int Width = 1;
};

// The screen's pixels per inch, which the layouts and fonts assume.
inline constexpr int kScreenPixelsPerInch = 96;

// A control that prints itself on the report's page.
class TQRPrintable : public TComponent {
public:
    TQRPrintable(TComponent* owner, TQuickRep& report);

    // The stored size values, tenths of a millimetre.
    TQRControlBounds Size;
    TColor Color = clWhite;
    TQRFrame Frame;
    TQuickRep& ParentReport() const { return report_; }

    // Prints the control at its place moved by (ox, oy) tenths of a millimetre.
    virtual void Print(double ox, double oy);
    std::string ClassName() const override { return "TQRPrintable"; }

protected:
    // The frame in printer pixels.
    TRect FrameRect(double ox, double oy) const;

private:
    TQuickRep& report_;
};

class TQRBand : public TQRPrintable {
public:
    using TQRPrintable::TQRPrintable;
    TQRBandType BandType = TQRBandType::rbDetail;
    bool AlignToBottom = false;
    bool ForceNewColumn = false;
    bool ForceNewPage = false;
    // Fills the band with its colour; the page clips what lies beyond it.
    void Print(double ox, double oy) override;
    std::string ClassName() const override { return "TQRBand"; }
};

class TQuickRep : public TComponent {
public:
    explicit TQuickRep(TComponent* owner) : TComponent(owner) {}

    TQRPage Page;
    TQRUnit Units = TQRUnit::MM;
    int Zoom = 100;
    std::string ReportTitle;
    bool ShowProgress = true;
    bool PrintIfEmpty = true;
    bool SnapToGrid = true;
    unsigned Options = FirstPageHeader | LastPageFooter;
    TQRPrinterSettings PrinterSettings;
    TQRFrame Frame;
    TFont Font;

    // The bands, and the printable controls lying directly on the report.
    std::vector<TQRPrintable*> Bands;
    std::vector<TQRPrintable*> Controls;

    // Prints the report on the default printer. Without one, says so in a
    // message box and prints nothing.
    void Print();
    // Prints the report on this printer (tests give a PDF printer); raises
    // EInvalidOperation when the printer cannot start the job.
    void PrintOn(QPrinter& printer);
    // Draws the page with painter on a device of the given scale, the
    // paper's top-left corner at (0, 0).
    void RenderPage(QPainter& painter, const TPrinterScale& scale);
    // Pages printed by the last print (0 before any).
    int PageCount() const { return pageCount_; }

    // While a page is drawn: its painter and scale, for the printable controls.
    QPainter& PrinterPainter() const { return *painter_; }
    const TPrinterScale& PrinterScale() const { return scale_; }

    // The message shown when there is no printer.
    static constexpr const char* kNoPrinterMessage =
        "Aucune imprimante n'est installée : l'image ne peut pas être imprimée.";

    std::string ClassName() const override { return "TQuickRep"; }

private:
    QPainter* painter_ = nullptr;
    TPrinterScale scale_;
    int pageCount_ = 0;
};

} // namespace corvelane
