/*
 * Carries out help commands on a shared list of open viewer windows, at most one being created per
 * resolved path. HtmlHelpA resolves the file name, looks for a viewer already showing that path,
 * opens the archive and a new viewer if there is none, then applies the command and brings the
 * window forward. The list holds guarded pointers because viewers delete themselves when closed;
 * Prune clears out those that have become null.
 */
#include "toolkit/help/html_help.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <vector>

#include "platform/types.h"
#include "toolkit/help/help_viewer.h"

namespace corvelane {

namespace {

// Built on first use and shared by the functions below.
std::vector<QPointer<HelpViewer>>& Viewers() {
    static std::vector<QPointer<HelpViewer>> viewers;
    return viewers;
}

void Prune() {
    auto& v = Viewers();
    std::erase_if(v, [](const QPointer<HelpViewer>& p) { return p.isNull(); });
}

// The two texts tell a file that is there but cannot be opened from one that was not found. The
// call returns once the user has closed the box.
void ReportMissing(QWidget* owner, const std::string& file, bool exists) {
    const std::string text =
        exists ? Format("Le fichier d'aide « %s » n'est pas un fichier d'aide lisible.", {file})
               : Format("Le fichier d'aide « %s » est introuvable.", {file});
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Aide"), QString::fromStdString(text),
                    QMessageBox::Ok, owner);
    box.exec();
}

} // namespace

std::string InstalledDataFolder() {
    // cleanPath folds any ".." steps in the text and does not check that the folder exists.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + '/' + CORVELANE_DATA_FROM_PROGRAM)
        .toStdString();
}

std::string ResolveHelpFile(const std::string& file) {
    const QString name = QString::fromStdString(file);
    const QFileInfo info(name);
    const QString programFolder = QCoreApplication::applicationDirPath();
    // Only the last part of the name is used here, so a full path into the program's folder can
    // still be matched in the data folder.
    const QString installed = QString::fromStdString(InstalledDataFolder()) + '/' + info.fileName();
    if (name.contains('/') || info.isAbsolute()) {
        // The fallback applies only to a missing file whose folder is the program's own; a path to
        // another folder is never redirected.
        if (!info.exists() && QDir(info.absolutePath()) == QDir(programFolder) &&
            QFileInfo::exists(installed))
            return installed.toStdString();
        return file;
    }
    if (info.exists()) return info.absoluteFilePath().toStdString();
    // Built just as THHComp builds its path, so a bare name found here and the F1 key share one
    // viewer.
    const QString beside = programFolder + '/' + name;
    if (QFileInfo::exists(beside)) return beside.toStdString();
    if (QFileInfo::exists(installed)) return installed.toStdString();
    // Returned unchanged, so that opening it fails and the caller can report the name it was
    // given.
    return file;
}

int OpenHelpWindowCount() {
    Prune();
    return static_cast<int>(Viewers().size());
}

QWidget* HtmlHelpA(QWidget* owner, const std::string& file, unsigned command, std::uintptr_t data) {
    if (command == HH_CLOSE_ALL) {
        Prune();
        // The list must not be changed inside this loop, since erasing would invalidate the
        // iteration.
        for (const QPointer<HelpViewer>& viewer : Viewers()) {
            if (viewer) viewer->close();
        }
        Prune();
        return nullptr;
    }
    // Unknown commands stop here, before a file is looked for or a message shown.
    if (command != HH_DISPLAY_INDEX && command != HH_HELP_CONTEXT && command != HH_DISPLAY_TOPIC)
        return nullptr;

    const std::string path = ResolveHelpFile(file);
    Prune();
    HelpViewer* viewer = nullptr;
    for (const QPointer<HelpViewer>& open : Viewers()) {
        // Paths are compared as text, which is why the viewer is given the resolved path.
        if (open && open->FileName() == path) viewer = open.data();
    }
    if (viewer == nullptr) {
        auto archive = ChmArchive::Open(path);
        if (!archive) {
            // The message names the file as the caller wrote it, while the existence test uses the
            // resolved path.
            ReportMissing(owner, file, QFileInfo::exists(QString::fromStdString(path)));
            return nullptr;
        }
        // The viewer stands on its own (it outlives a closed owner), as the
        // old help windows did.
        viewer = new HelpViewer(std::move(archive), path, nullptr);
        Viewers().emplace_back(viewer);
        viewer->ShowDefaultTopic();
    }
    // A viewer that was already open keeps its current page; only a new one starts on the default
    // topic.
    if (command == HH_DISPLAY_INDEX) viewer->ShowIndex();
    if (command == HH_HELP_CONTEXT) {
        // No topic of ours carries a context number: every context shows
        // the default topic.
        (void)data;
        viewer->ShowDefaultTopic();
    }
    // Here data is the address of a NUL-terminated page path, which must stay valid during the
    // call. Zero leaves the page as it is.
    if (command == HH_DISPLAY_TOPIC && data != 0) {
        viewer->ShowTopic(reinterpret_cast<const char*>(data));
    }
    viewer->show();
    // A reused viewer may lie behind other windows.
    viewer->raise();
    viewer->activateWindow();
    return viewer;
}

} // namespace corvelane
