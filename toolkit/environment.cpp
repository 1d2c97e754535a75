/*
 * Adjusts process-wide Qt state so that the interface looks and behaves the same from one desktop
 * to another. The work has two stages: platform and font substitutions before the QApplication is
 * made, then font files, locale and translations once it exists. The second stage runs once,
 * guarded by a flag, and records the font families it loaded. The font check triggers that stage
 * itself and uses the record to tell loaded fonts from others of the same name.
 */
#include "toolkit/environment.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>
#include <cstdlib>

namespace corvelane {

namespace {
constexpr const char* kWineFonts = "/usr/share/wine/fonts/";
bool installed = false;
// Filled by InstallInterfaceResources and read by CheckInterfaceFonts.
QStringList loadedFamilies;

// The program keeps no settings, but Qt's file dialog stores its folder
// history and view in the user's settings when it closes. The user's
// settings are sent to a folder that cannot exist (nothing can be made
// inside /dev/null), so that they read as empty and nothing is ever written.
void KeepNoSettings() {
    // A path set here affects only QSettings objects made afterwards, so this has to run before
    // the first file dialog.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, "/dev/null/corvelane-keeps-no-settings");
}
} // namespace

std::string QtPlatformToAsk(const char* chosen, const char* sessionType, const char* waylandDisplay) {
    // A platform that was already chosen wins, even under Wayland. Null and empty both count as
    // not set, as getenv returns null for a missing variable.
    if (chosen && *chosen) return std::string();
    const bool underWayland =
        (sessionType && std::string(sessionType) == "wayland") || (waylandDisplay && *waylandDisplay);
    return underWayland ? "xcb" : std::string();
}

void PrepareQtPlatform() {
    const std::string platform = QtPlatformToAsk(
        std::getenv("QT_QPA_PLATFORM"), std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"));
    // Qt reads this variable while the application object is constructed; setting it later has no
    // effect on the running program.
    if (!platform.empty()) qputenv("QT_QPA_PLATFORM", platform.c_str());
    QFont::insertSubstitution("Arial", "Liberation Sans");
    // The font's own name comes first in its list, so DejaVu Sans serves only as the fallback.
    QFont::insertSubstitutions("MS Sans Serif", {"MS Sans Serif", "DejaVu Sans"});
    QFont::insertSubstitutions("Tahoma", {"Tahoma", "DejaVu Sans"});
}

void InstallInterfaceResources() {
    // Without an application the flag stays unset, so a later call can still do the work.
    if (installed || !QCoreApplication::instance()) return;
    installed = true;
    PrepareQtPlatform(); // the substitutions again, when a caller made the QApplication itself
    KeepNoSettings();
    for (const char* file : {"ms_sans_serif.ttf", "tahoma.ttf", "tahomabd.ttf"}) {
        QString path = QString(kWineFonts) + file;
        if (!QFile::exists(path)) continue;
        int id = QFontDatabase::addApplicationFont(path);
        // A negative id means Qt could not load the file; such a font is left out of the record.
        if (id >= 0) loadedFamilies << QFontDatabase::applicationFontFamilies(id);
    }
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    // Installing a translator does not transfer ownership. The application is its parent and frees
    // it, while one that fails to load is deleted at once.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(QLocale::French), "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

std::vector<FontCheck> CheckInterfaceFonts() {
    InstallInterfaceResources();
    std::vector<FontCheck> result;
    struct Wanted {
        const char* family;
        const char* expected;
        const char* package;
    };
    for (const Wanted& w :
         {Wanted{"MS Sans Serif", "MS Sans Serif", "fonts-wine"}, Wanted{"Tahoma", "Tahoma", "fonts-wine"},
          Wanted{"Arial", "Liberation Sans", "fonts-liberation2"}}) {
        QFont font(w.family);
        font.setPixelSize(11);
        QFontInfo info(font);
        FontCheck check;
        check.family = w.family;
        check.resolvedTo = info.family().toStdString();
        check.package = w.package;
        // A font expected under its own name must come from the files loaded here: a Tahoma found
        // only on the system gives false. Arial is mapped to another family, so the resolved name
        // alone decides.
        bool loaded =
            QString(w.expected) == w.family ? loadedFamilies.contains(w.expected, Qt::CaseInsensitive) : true;
        check.ours = loaded && info.family().compare(w.expected, Qt::CaseInsensitive) == 0;
        result.push_back(check);
    }
    return result;
}

} // namespace corvelane
