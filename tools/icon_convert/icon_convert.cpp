// Makes the program's button icons: reads a picture (a 32 x 32 PNG of the
// icon theme), optionally letters a short label across its lower part, and
// writes a one-entry .ico with an uncompressed 32-bit entry (BGRA rows
// bottom-up, then the 1-bit AND mask), the form our icon reader takes.
//
//   icon_convert <input.png> <output.ico> [label]
//
// Run by hand when the artwork changes; the .ico files are committed.

#include <QColor>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

/* ICONDIR (6 bytes), one ICONDIRENTRY (16 bytes), then the entry:
   BITMAPINFOHEADER (40 bytes, height doubled for the mask), the XOR pixels
   (32 bits, bottom-up), the AND mask (1 bit, rows padded to 4 bytes). */
void Put16(QByteArray& out, int v) {
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}
void Put32(QByteArray& out, quint32 v) {
    Put16(out, int(v & 0xFFFF));
    Put16(out, int(v >> 16));
}

QByteArray EncodeIco(const QImage& source) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    const int maskStride = ((w + 31) / 32) * 4;
    const quint32 xorSize = quint32(w * h * 4), andSize = quint32(maskStride * h);
    const quint32 entrySize = 40 + xorSize + andSize;
    QByteArray out;
    Put16(out, 0); // reserved
    Put16(out, 1); // type: icon
    Put16(out, 1); // one entry
    out.append(char(w >= 256 ? 0 : w));
    out.append(char(h >= 256 ? 0 : h));
    out.append(char(0)); // no palette
    out.append(char(0)); // reserved
    Put16(out, 1);       // planes
    Put16(out, 32);      // bits per pixel
    Put32(out, entrySize);
    Put32(out, 6 + 16); // offset of the entry
    Put32(out, 40);
    Put32(out, quint32(w));
    Put32(out, quint32(2 * h));
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0); // BI_RGB
    Put32(out, xorSize + andSize);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    for (int y = h - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            out.append(char(qBlue(row[x])));
            out.append(char(qGreen(row[x])));
            out.append(char(qRed(row[x])));
            out.append(char(qAlpha(row[x])));
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QByteArray mask(maskStride, '\0');
        for (int x = 0; x < w; ++x)
            if (qAlpha(row[x]) == 0) mask[x / 8] = char(mask[x / 8] | (0x80 >> (x % 8)));
        out.append(mask);
    }
    return out;
}

void Letter(QImage& image, const QString& label) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font("DejaVu Sans");
    font.setPixelSize(10);
    font.setBold(true);
    QPainterPath path;
    path.addText(0, 0, font, label);
    QRectF box = path.boundingRect();
    path.translate((image.width() - box.width()) / 2 - box.left(), image.height() - 2 - box.bottom());
    QRectF plate = path.boundingRect().adjusted(-2, -1, 2, 1);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(32, 74, 135, 230)); // the theme's dark blue
    p.drawRoundedRect(plate, 2, 2);
    p.setBrush(Qt::white);
    p.drawPath(path);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: icon_convert <input.png> <output.ico> [label]\n");
        return 2;
    }
    QImage image(QString::fromLocal8Bit(argv[1]));
    if (image.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (image.size() != QSize(32, 32))
        image = image.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (argc > 3) Letter(image, QString::fromUtf8(argv[3]));
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly) || file.write(EncodeIco(image)) < 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
