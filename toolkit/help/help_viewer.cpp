/*
 * Shows an archive's pages in a text browser beside a searchable keyword list. The HelpViewer
 * constructor builds the widgets, reads the index file through the archive and fills the list with
 * one item per entry, the target page stored in the item. Choosing an item goes through ShowTopic
 * to setSource, and Qt then calls ChmBrowser::loadResource, which turns the URL into an archive
 * path and reads the bytes. The viewer owns the archive; the browser only refers to it.
 */
#include "toolkit/help/help_viewer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QShortcut>
#include <QSplitter>
#include <QUrl>
#include <QVBoxLayout>

namespace corvelane {

// Keeps a reference, so the archive must live as long as pages are being loaded.
ChmBrowser::ChmBrowser(const ChmArchive& archive, QWidget* parent) : QTextBrowser(parent), archive_(archive) {
    setOpenExternalLinks(false);
    setOpenLinks(true);
}

std::string ChmBrowser::ArchivePath(const QUrl& url) {
    QString path = url.path();
    // A URL with no path part falls back to its whole text, less fragment and query.
    if (path.isEmpty()) path = url.toString(QUrl::RemoveFragment | QUrl::RemoveQuery);
    if (!path.startsWith('/')) path.prepend('/');
    return path.toStdString();
}

QVariant ChmBrowser::loadResource(int type, const QUrl& name) {
    // Links that leave the help file (http:, mailto:) are not ours to load.
    if (!name.scheme().isEmpty() && name.scheme() != "chm") return QTextBrowser::loadResource(type, name);
    // The fragment is not part of the path: "/gif.html#part" reads "/gif.html".
    const auto data = archive_.Read(ArchivePath(name));
    // An invalid QVariant tells Qt that the resource could not be loaded.
    if (!data) return {};
    const QByteArray bytes(reinterpret_cast<const char*>(data->data()), static_cast<qsizetype>(data->size()));
    // Pages and style sheets are decoded as UTF-8 text; pictures and other types go back as raw
    // bytes.
    if (type == QTextDocument::HtmlResource || type == QTextDocument::StyleSheetResource)
        return QString::fromUtf8(bytes);
    return bytes;
}

// The archive must not be null, as its title is read at once. Qt::Window makes this a window of
// its own even when owner is given.
HelpViewer::HelpViewer(std::unique_ptr<ChmArchive> archive, const std::string& fileName, QWidget* owner)
    : QWidget(owner, Qt::Window), archive_(std::move(archive)), fileName_(fileName) {
    // Closing destroys the viewer, so code that keeps a pointer to it needs a guarded one such as
    // QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(archive_->Title().empty() ? "Aide" : archive_->Title()));
    resize(820, 580);

    auto* splitter = new QSplitter(this);
    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(4, 4, 4, 4);
    leftLayout->addWidget(new QLabel(QStringLiteral("Mot clé à rechercher :"), left));
    search_ = new QLineEdit(left);
    leftLayout->addWidget(search_);
    indexList_ = new QListWidget(left);
    leftLayout->addWidget(indexList_);
    browser_ = new ChmBrowser(*archive_, splitter);
    browser_->setSearchPaths({});
    splitter->addWidget(left);
    splitter->addWidget(browser_);
    // Index 1 is the browser, so the page takes the extra width when the window grows.
    splitter->setStretchFactor(1, 3);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    if (!archive_->IndexFile().empty()) {
        // An index that cannot be read leaves the list empty; the pages still work.
        if (const auto hhk = archive_->Read("/" + archive_->IndexFile())) {
            index_ = ParseSitemap(std::string(hhk->begin(), hhk->end()));
        }
    }
    for (const SitemapEntry& entry : index_) {
        auto* item = new QListWidgetItem(QString::fromStdString(entry.name), indexList_);
        // The page travels with the item, so the handlers need no lookup in index_.
        item->setData(Qt::UserRole, QString::fromStdString(entry.local));
    }
    // Activation covers the keyboard and the click signal below a single click. Where one click
    // raises both, the same topic is just set twice.
    connect(indexList_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { ShowTopic(item->data(Qt::UserRole).toString().toStdString()); });
    connect(indexList_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ShowTopic(item->data(Qt::UserRole).toString().toStdString()); });
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { FilterIndex(text); });
    // Escape closes the help, as it leaves the program's other windows.
    auto* leave = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    leave->setContext(Qt::WindowShortcut);
    connect(leave, &QShortcut::activated, this, &QWidget::close);
}

HelpViewer::~HelpViewer() = default;

void HelpViewer::ShowIndex() {
    search_->setFocus();
    // The first row is chosen only when there is no current one, so an earlier choice survives.
    if (indexList_->count() > 0 && indexList_->currentRow() < 0) indexList_->setCurrentRow(0);
}

void HelpViewer::ShowTopic(const std::string& local) {
    // The leading slash gives a URL without a scheme, which loadResource sends to the archive:
    // "gif.html" becomes "/gif.html".
    const std::string path = local.empty() || local.front() == '/' ? local : "/" + local;
    browser_->setSource(QUrl(QString::fromStdString(path)));
}

void HelpViewer::ShowDefaultTopic() {
    // Without a default topic the browser keeps what it shows.
    if (!archive_->DefaultTopic().empty()) ShowTopic(archive_->DefaultTopic());
}

void HelpViewer::FilterIndex(const QString& text) {
    // The index follows the typed word, as the old index tab did: the first
    // keyword that starts with it becomes the current one.
    for (int i = 0; i < indexList_->count(); ++i) {
        // Empty text matches the first row. When nothing matches, the current row stays. Moving
        // the row raises neither a click nor an activation, so the page does not change during
        // typing.
        if (indexList_->item(i)->text().startsWith(text, Qt::CaseInsensitive)) {
            indexList_->setCurrentRow(i);
            return;
        }
    }
}

} // namespace corvelane
