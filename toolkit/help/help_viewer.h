#pragma once
// The help viewer: a window with the help file's index on the left and the
// pages on the right. Pages, pictures and style sheets come from the .chm.

#include <QTextBrowser>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/help/chm_archive.h"

class QListWidget;
class QLineEdit;

namespace corvelane {

// A text browser whose resources are the archive's objects.
class ChmBrowser : public QTextBrowser {
public:
    ChmBrowser(const ChmArchive& archive, QWidget* parent);
    QVariant loadResource(int type, const QUrl& name) override;
    // The archive path a URL of a page stands for ("/gif.html").
    static std::string ArchivePath(const QUrl& url);

private:
    const ChmArchive& archive_;
};

class HelpViewer : public QWidget {
public:
    HelpViewer(std::unique_ptr<ChmArchive> archive, const std::string& fileName, QWidget* owner);
    ~HelpViewer() override;

    const std::string& FileName() const { return fileName_; }
    const std::vector<SitemapEntry>& Index() const { return index_; }
    void ShowIndex();
    void ShowTopic(const std::string& local);
    void ShowDefaultTopic();
    ChmBrowser* Browser() const { return browser_; }
    QListWidget* IndexList() const { return indexList_; }

private:
    void FilterIndex(const QString& text);
    std::unique_ptr<ChmArchive> archive_;
    std::string fileName_;
    std::vector<SitemapEntry> index_;
    ChmBrowser* browser_ = nullptr;
    QListWidget* indexList_ = nullptr;
    QLineEdit* search_ = nullptr;
};

} // namespace corvelane
