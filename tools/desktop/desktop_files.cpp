// Makes the files that present the program to a Linux desktop, at build time,
// from the program itself:
//
//   desktop_files desktop <template.desktop.in> <output.desktop>
//       the launcher, its MimeType= line holding the media type of every
//       extension the picture format registry reads (so that it stays true
//       as formats come and go);
//   desktop_files mime-check
//       lists the registry's media types, and fails when an extension was
//       entered without a format entry (so without a word on its type);
//   desktop_files icons <program.ico> <folder>
//       the hicolor theme's icons: <folder>/<N>x<N>/apps/corvelane.png for
//       each size, and <folder>/scalable/apps/corvelane.svg, one square a
//       pixel of the artwork.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTextStream>
#include <cstdio>
#include <algorithm>
#include <string>
#include <vector>

#include "formats/registry/picture_formats.h"
#include "platform/graphics.h"

namespace {

// The media types of the registry in its order, each once (the format
// entries give them), and the extensions entered without a format entry,
// whose media type nothing says.
std::vector<std::string> RegistryTypes(std::vector<std::string>* unknown) {
    corvelane::RegisterPictureFormats();
    std::vector<std::string> types;
    for (const auto& format : corvelane::TPicture::FileFormats()) {
        if (format.extension.empty()) continue; // the OLE entry: no file is named so
        if (format.format == nullptr) {
            if (unknown) unknown->push_back(format.extension);
            continue;
        }
        if (!format.mimeType.empty() && std::find(types.begin(), types.end(), format.mimeType) == types.end())
            types.push_back(format.mimeType);
    }
    return types;
}

int WriteDesktop(const QString& templatePath, const QString& outputPath) {
    QFile in(templatePath);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "desktop_files: cannot read %s\n", qPrintable(templatePath));
        return 1;
    }
    std::vector<std::string> unknown;
    QString list;
    for (const std::string& type : RegistryTypes(&unknown))
        list += QString::fromStdString(type) + ';';
    for (const std::string& extension : unknown)
        std::fprintf(stderr, "desktop_files: warning: no media type for .%s (give it a format entry)\n",
                     extension.c_str());
    QString text = QString::fromUtf8(in.readAll());
    text.replace("@MIME_TYPES@", list);
    QFile out(outputPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0) {
        std::fprintf(stderr, "desktop_files: cannot write %s\n", qPrintable(outputPath));
        return 1;
    }
    return 0;
}

int CheckMime() {
    std::vector<std::string> unknown;
    for (const std::string& type : RegistryTypes(&unknown))
        std::printf("%s\n", type.c_str());
    for (const std::string& extension : unknown)
        std::fprintf(stderr, "no media type for .%s\n", extension.c_str());
    return unknown.empty() ? 0 : 1;
}

// Pixel artwork stays crisp when enlarged (each pixel a block); it is
// averaged when made smaller.
QImage Scaled(const QImage& art, int size) {
    const Qt::TransformationMode mode =
        size >= art.width() ? Qt::FastTransformation : Qt::SmoothTransformation;
    return art.scaled(size, size, Qt::IgnoreAspectRatio, mode);
}

// One rectangle per run of equal pixels in a row.
QString Svg(const QImage& art) {
    QString svg;
    QTextStream s(&svg);
    s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << art.width() << "\" height=\"" << art.height()
      << "\" viewBox=\"0 0 " << art.width() << ' ' << art.height() << "\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < art.height(); ++y) {
        for (int x = 0; x < art.width();) {
            const QRgb p = art.pixel(x, y);
            int run = 1;
            while (x + run < art.width() && art.pixel(x + run, y) == p)
                ++run;
            if (qAlpha(p) > 0) {
                s << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << run << "\" height=\"1\" fill=\""
                  << QColor(p).name(QColor::HexRgb) << '"';
                if (qAlpha(p) < 255)
                    s << " fill-opacity=\"" << QString::number(qAlpha(p) / 255.0, 'f', 3) << '"';
                s << "/>\n";
            }
            x += run;
        }
    }
    s << "</svg>\n";
    return svg;
}

int WriteIcons(const QString& icoPath, const QString& folder) {
    const QImage art = QImage(icoPath).convertToFormat(QImage::Format_ARGB32);
    if (art.isNull()) {
        std::fprintf(stderr, "desktop_files: cannot read %s\n", qPrintable(icoPath));
        return 1;
    }
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QString("%1/%2x%2/apps").arg(folder).arg(size);
        if (!QDir().mkpath(dir) || !Scaled(art, size).save(dir + "/corvelane.png", "PNG")) {
            std::fprintf(stderr, "desktop_files: cannot write the %d px icon\n", size);
            return 1;
        }
    }
    const QString dir = folder + "/scalable/apps";
    QFile svg(dir + "/corvelane.svg");
    if (!QDir().mkpath(dir) || !svg.open(QIODevice::WriteOnly) || svg.write(Svg(art).toUtf8()) < 0) {
        std::fprintf(stderr, "desktop_files: cannot write the scalable icon\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The ICO reader is a plug-in of Qt's: an application object loads it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == "desktop") return WriteDesktop(args[2], args[3]);
    if (args.size() == 2 && args[1] == "mime-check") return CheckMime();
    if (args.size() == 4 && args[1] == "icons") return WriteIcons(args[2], args[3]);
    std::fprintf(stderr, "usage: desktop_files desktop <in> <out> | mime-check | icons <ico> <folder>\n");
    return 2;
}
