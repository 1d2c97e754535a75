/*
 * Takes the program from its arguments to its exit code. RunProgram reads the command line, writes
 * warnings to the error output, registers the picture formats, makes the windows, queues the file
 * to open and then stays in the event loop. AnswerWithoutWindow is a separate step to ask
 * beforehand, since RunProgram would merely report --help or --version as ignored. The window
 * pointers are globals, filled by CreateProgramWindows.
 */
#include "app/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <iostream>

#include "toolkit/environment.h"
#include "toolkit/help/html_help.h"

namespace corvelane {

// Null until CreateProgramWindows reaches the window in question, so code that may run earlier has
// to check.
TProgramForm* ProgramForm = nullptr;
TViewForm* ViewForm = nullptr;
TProposForm* ProposForm = nullptr;
TInformationForm* InformationForm = nullptr;
TQuickReportImage* QuickReportImage = nullptr;
TIconForm* IconForm = nullptr;

// If one step raises, the windows after it are not made and their pointers stay null; RunProgram
// then ends with 1.
void CreateProgramWindows(TApplication& application) {
    application.SetTitle(kProgramTitle);
    application.CreateForm(ProgramForm);
    application.CreateForm(ViewForm);
    application.CreateForm(ProposForm);
    application.CreateForm(InformationForm);
    application.CreateComponent(QuickReportImage);
    application.CreateForm(IconForm);
}

// The arguments must come without the program's own name, which would be taken for the file. The
// first usable name wins: for -x a.png b.png the file is a.png, and both -x and b.png are reported
// as ignored.
TCommandLine ReadCommandLine(const std::vector<std::string>& arguments) {
    TCommandLine line;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        // Only the first -- ends the options; a second one is treated like any other name.
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone - is too short to be an option and counts as a file name, as does -a.png once --
        // has been seen.
        const bool option = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (option || !line.fileName.empty() || argument.empty()) {
            line.ignored.push_back("corvelane : argument ignoré : " + argument);
            continue;
        }
        QString name = QString::fromStdString(argument);
        // toLocalFile also decodes percent escapes, so %20 in an address becomes a space in the
        // path.
        if (name.startsWith("file:")) name = QUrl(name).toLocalFile();
        // The open dialog gives whole paths: the information window shows the folder.
        line.fileName = QDir::cleanPath(QDir::current().absoluteFilePath(name)).toStdString();
    }
    return line;
}

// Returns true when the answer has been printed and no window is wanted. The first match decides:
// --version --help prints the version alone.
bool AnswerWithoutWindow(const std::vector<std::string>& arguments, std::ostream& out) {
    for (const std::string& argument : arguments) {
        // What follows -- is a file name, even if it reads --help; ReadCommandLine draws the same
        // line.
        if (argument == "--") return false;
        if (argument == "--version") {
            out << "corvelane " << CORVELANE_VERSION << "\n";
            return true;
        }
        if (argument == "--help" || argument == "-h") {
            out << "Usage : corvelane [OPTIONS] [FICHIER]\n"
                   "\n"
                   "Ouvre la fenêtre de CORVELANE et, s'il est donné, l'image FICHIER (un chemin\n"
                   "ou une adresse file:), comme le fait la commande d'ouverture.\n"
                   "\n"
                   "  -h, --help     affiche ce texte\n"
                   "  --version      affiche la version\n"
                   "  --             fin des options : ce qui suit est le FICHIER\n"
                   "\n"
                   "Les options de Qt (-platform NOM, ...) sont acceptées ; les autres arguments\n"
                   "sont ignorés, chacun signalé sur la sortie d'erreur. Pour convertir sans\n"
                   "fenêtre : corvelane-convert --help.\n";
            return true;
        }
    }
    return false;
}

void OpenCommandLineFile(const TCommandLine& line) {
    if (line.fileName.empty()) return;
    // A zero timer fires only once the event loop runs, so the load starts after RunProgram has
    // entered Run. The name is copied into the lambda, which therefore does not depend on line
    // living that long.
    QTimer::singleShot(0, [fileName = line.fileName] {
        // OpenFile raises when the load fails; Dispatch shows the error and keeps the exception
        // from passing through Qt's event loop.
        if (ProgramForm) Dispatch([&] { ProgramForm->OpenFile(fileName); });
    });
}

// Collects warnings only: a substituted font or an absent help file does not stop the program. The
// application object must already exist, because applicationDirPath depends on it.
std::vector<std::string> MissingResources() {
    std::vector<std::string> missing;
    for (const FontCheck& font : CheckInterfaceFonts())
        if (!font.ours)
            missing.push_back("corvelane : la police « " + font.family + " » manque (paquet " + font.package +
                              ") ; le texte prend « " + font.resolvedTo + " »");
    if (!QFileInfo::exists(QString::fromStdString(ResolveHelpFile(kHelpFileName))))
        missing.push_back(std::string("corvelane : fichier d'aide ") + kHelpFileName +
                          " introuvable (ni dans le dossier courant, ni dans " +
                          QCoreApplication::applicationDirPath().toStdString() + ", ni dans " +
                          InstalledDataFolder() + ")");
    return missing;
}

int RunProgram(TApplication& application, const std::vector<std::string>& arguments) {
    const TCommandLine line = ReadCommandLine(arguments);
    for (const std::string& ignored : line.ignored)
        std::cerr << ignored << "\n";
    for (const std::string& missing : MissingResources())
        std::cerr << missing << "\n";
    // A failure while the windows are made is shown like any other error;
    // the program cannot go on without its windows, so it ends then.
    if (!Dispatch([&] {
            // Has to precede the windows, whose open dialog builds its filter from the registered
            // formats.
            RegisterPictureFormats();
            CreateProgramWindows(application);
        }))
        return 1;
    // Queued before Run, which does not return until the program ends.
    OpenCommandLineFile(line);
    application.Run();
    return 0;
}

} // namespace corvelane
