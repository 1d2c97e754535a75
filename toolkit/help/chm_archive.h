#pragma once
// Read access to a compiled HTML help file (.chm) through chmlib: its
// objects by path, and what its #SYSTEM record says of it (the default
// topic, the contents and index files, the title).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct chmFile;

namespace corvelane {

class ChmArchive {
public:
    // Null when the file is missing or is not a compiled help file.
    static std::unique_ptr<ChmArchive> Open(const std::string& fileName);
    ~ChmArchive();
    ChmArchive(const ChmArchive&) = delete;
    ChmArchive& operator=(const ChmArchive&) = delete;

    // path is absolute inside the archive ("/accueil.html"); a path without
    // the leading slash is taken from the root.
    bool Exists(const std::string& path) const;
    std::optional<std::vector<std::uint8_t>> Read(const std::string& path) const;

    const std::string& DefaultTopic() const { return defaultTopic_; }
    const std::string& ContentsFile() const { return contentsFile_; }
    const std::string& IndexFile() const { return indexFile_; }
    const std::string& Title() const { return title_; }

private:
    explicit ChmArchive(chmFile* handle);
    void ReadSystem();
    chmFile* handle_;
    std::string defaultTopic_;
    std::string contentsFile_;
    std::string indexFile_;
    std::string title_;
};

// One entry of a site map (.hhk index or .hhc contents).
struct SitemapEntry {
    std::string name;
    std::string local;
};
// Reads the <OBJECT type="text/sitemap"> entries of a site map, in order.
std::vector<SitemapEntry> ParseSitemap(const std::string& html);

} // namespace corvelane
