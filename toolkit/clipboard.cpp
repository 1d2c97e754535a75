/*
 * Moves pictures between the toolkit and the system clipboard as Qt images. Assign and SetAsHandle
 * empty the clipboard before placing an image, HasFormat tells whether one is there, and AssignTo
 * fetches it. The object keeps no copy, so each call works on what the clipboard holds at that
 * moment.
 */
#include "toolkit/clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>

#include "platform/exceptions.h"
#include "toolkit/qt_image.h"

namespace corvelane {

TClipboard& Clipboard() {
    static TClipboard clipboard;
    return clipboard;
}

void TClipboard::Clear() {
    QApplication::clipboard()->clear();
}

void TClipboard::Assign(const TPersistent* source) {
    // Stays null for a null source, which therefore just empties the clipboard.
    const TGraphic* graphic = nullptr;
    if (auto* picture = dynamic_cast<const TPicture*>(source))
        graphic = picture->Graphic();
    else if (auto* g = dynamic_cast<const TGraphic*>(source))
        graphic = g;
    else if (source) {
        TPersistent::Assign(source);
        return;
    }
    Clear();
    if (!graphic || graphic->Empty()) return;
    QApplication::clipboard()->setImage(GraphicToQImage(*graphic));
}

void TClipboard::SetAsHandle(unsigned format, const TBitmap& bitmap) {
    // Checked before Clear, so a refused format leaves the clipboard untouched.
    if (format != CF_BITMAP && format != CF_DIB) throw EInvalidOperation("Format de presse-papiers non géré");
    Clear();
    if (!bitmap.Empty()) QApplication::clipboard()->setImage(BitmapToQImage(bitmap));
}

bool TClipboard::HasFormat(unsigned format) const {
    if (format != CF_BITMAP && format != CF_DIB) return false;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasImage();
}

bool TClipboard::AssignTo(TPersistent* dest) const {
    TBitmap* bitmap = dynamic_cast<TBitmap*>(dest);
    TPicture* picture = dynamic_cast<TPicture*>(dest);
    if (!bitmap && !picture) return false;
    QImage image = QApplication::clipboard()->image();
    // Stays empty without image data and is still assigned, with true returned.
    TBitmap incoming;
    if (!image.isNull()) QImageToBitmap(image, incoming);
    if (bitmap)
        bitmap->Assign(&incoming);
    else
        picture->Bitmap().Assign(&incoming);
    return true;
}

} // namespace corvelane
