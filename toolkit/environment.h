#pragma once
// What the interface needs from its surroundings: the window system (under a
// Wayland session the X11 platform, since Wayland lets no program place its
// windows or keep one above the others), the fonts the layouts name, and
// Qt's French translations.

#include <string>
#include <vector>

namespace corvelane {

// The platform to ask Qt for, given the chosen one (QT_QPA_PLATFORM), the
// session type (XDG_SESSION_TYPE) and the Wayland display (WAYLAND_DISPLAY):
// "xcb" under Wayland when none was chosen, else empty (leave Qt's choice).
std::string QtPlatformToAsk(const char* chosen, const char* sessionType, const char* waylandDisplay);

// Before the QApplication exists: chooses the X11 platform under Wayland
// when no platform was chosen, and maps the layouts' font names.
void PrepareQtPlatform();
// After the QApplication exists: loads the fonts and the translations once.
void InstallInterfaceResources();

struct FontCheck {
    std::string family;     // as the layouts name it
    std::string resolvedTo; // the family Qt resolves it to
    bool ours = false;      // resolved to a font we loaded or mapped
    std::string package;    // the Debian package that brings it
};
// How "MS Sans Serif", "Tahoma" and "Arial" resolve.
std::vector<FontCheck> CheckInterfaceFonts();

} // namespace corvelane
