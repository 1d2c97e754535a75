/*
 * Opens a compiled help file through chmlib, hands out its objects as byte vectors and picks the
 * link entries out of site map text. Open wraps the chmlib handle and at once runs ReadSystem,
 * which fetches its record through Read and fills the strings behind the accessors. Exists and
 * Read resolve their path afresh on each call and keep no result. ParseSitemap touches no archive:
 * its caller passes text it has already read.
 */
#include "platform/byte_order.h"
#include "toolkit/help/chm_archive.h"

#include <chm_lib.h>

#include <cctype>
#include <cstring>

namespace corvelane {

namespace {

// Turns "accueil.html" into "/accueil.html" and an empty path into "/"; a path that starts with a
// slash is returned as it is.
std::string Normalise(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    return "/" + path;
}

// Works byte by byte and keeps the length, so a position found in the lowered copy is valid in the
// original too. The cast matters: tolower is undefined for a negative char.
std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A NUL-terminated string at the start of a #SYSTEM record's data.
std::string RecordString(const std::uint8_t* data, std::size_t length) {
    std::size_t n = 0;
    // The length bounds the search, so data without a NUL is taken whole.
    while (n < length && data[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(data), n);
}

// The value of attribute name="..." (or value="...") inside one tag.
std::string Attribute(const std::string& tag, const std::string& lowerTag, const std::string& attribute) {
    std::size_t at = 0;
    // A hit counts only when an equals sign follows, with or without spaces; otherwise the search
    // goes on behind it. Positions come from lowerTag, but the value is cut from tag and keeps its
    // case: name = 'Local' gives Local.
    while ((at = lowerTag.find(attribute, at)) != std::string::npos) {
        std::size_t p = at + attribute.size();
        while (p < tag.size() && std::isspace(static_cast<unsigned char>(tag[p])))
            ++p;
        if (p < tag.size() && tag[p] == '=') {
            ++p;
            while (p < tag.size() && std::isspace(static_cast<unsigned char>(tag[p])))
                ++p;
            if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
                const char quote = tag[p];
                const std::size_t end = tag.find(quote, p + 1);
                // An opening quote that is not closed within the tag gives an empty value.
                if (end == std::string::npos) return {};
                return tag.substr(p + 1, end - p - 1);
            }
            // An unquoted value runs to the next white space or to the end of the tag.
            std::size_t end = p;
            while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '>')
                ++end;
            return tag.substr(p, end - p);
        }
        at = p;
    }
    return {};
}

} // namespace

// Takes over the handle, which the destructor closes. It must not be null; Open checks that first.
ChmArchive::ChmArchive(chmFile* handle) : handle_(handle) {}

ChmArchive::~ChmArchive() {
    chm_close(handle_);
}

std::unique_ptr<ChmArchive> ChmArchive::Open(const std::string& fileName) {
    chmFile* handle = chm_open(fileName.c_str());
    if (handle == nullptr) return nullptr;
    // The constructor is private, so make_unique could not call it. From here the handle is closed
    // even if ReadSystem throws.
    std::unique_ptr<ChmArchive> archive(new ChmArchive(handle));
    archive->ReadSystem();
    return archive;
}

bool ChmArchive::Exists(const std::string& path) const {
    chmUnitInfo info{};
    return chm_resolve_object(handle_, Normalise(path).c_str(), &info) == CHM_RESOLVE_SUCCESS;
}

std::optional<std::vector<std::uint8_t>> ChmArchive::Read(const std::string& path) const {
    chmUnitInfo info{};
    if (chm_resolve_object(handle_, Normalise(path).c_str(), &info) != CHM_RESOLVE_SUCCESS)
        return std::nullopt;
    // Help pages are small; anything claiming more than 64 MiB is damaged.
    if (info.length > (64u << 20)) return std::nullopt;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(info.length));
    // An empty object gives an empty vector, which callers can tell from the nullopt of a failure.
    if (info.length > 0) {
        const LONGINT64 got =
            chm_retrieve_object(handle_, &info, data.data(), 0, static_cast<LONGINT64>(info.length));
        // A short read counts as a failure, so no caller gets a partly filled buffer.
        if (got != static_cast<LONGINT64>(info.length)) return std::nullopt;
    }
    return data;
}

// #SYSTEM: a 4-byte version, then records of a 2-byte code, a 2-byte length
// and that many bytes of data. Code 0 names the contents file, 1 the index
// file, 2 the default topic and 3 the title.
void ChmArchive::ReadSystem() {
    const auto system = Read("/#SYSTEM");
    // Without a usable record the four strings stay empty and Open still succeeds.
    if (!system || system->size() < 4) return;
    const std::vector<std::uint8_t>& d = *system;
    std::size_t p = 4;
    // A record at offset 4 with length 5 has its data at 8 and the next record at 13. The test
    // makes sure the four header bytes can be read.
    while (p + 4 <= d.size()) {
        const unsigned code = GetLE16(&d[p]);
        const std::size_t length = GetLE16(&d[p + 2]);
        p += 4;
        // A length that runs past the end stops the reading; what earlier records gave is kept.
        if (p + length > d.size()) break;
        const std::string text = RecordString(d.data() + p, length);
        switch (code) {
        case 0:
            contentsFile_ = text;
            break;
        case 1:
            indexFile_ = text;
            break;
        case 2:
            defaultTopic_ = text;
            break;
        case 3:
            title_ = text;
            break;
        default:
            break;
        }
        // Steps by the stored length, not by the text's, because the text may end earlier at a
        // NUL. Records with other codes are passed over in the same way.
        p += length;
    }
}

std::vector<SitemapEntry> ParseSitemap(const std::string& html) {
    std::vector<SitemapEntry> entries;
    const std::string lower = Lower(html);
    std::size_t at = 0;
    while ((at = lower.find("<object", at)) != std::string::npos) {
        const std::size_t end = lower.find("</object", at);
        // An object that is never closed extends to the end of the text, which also ends the outer
        // loop.
        const std::size_t stop = end == std::string::npos ? lower.size() : end;
        SitemapEntry entry;
        std::size_t p = at;
        while ((p = lower.find("<param", p)) != std::string::npos && p < stop) {
            const std::size_t close = lower.find('>', p);
            if (close == std::string::npos) break;
            const std::string tag = html.substr(p, close - p + 1);
            const std::string lowerTag = lower.substr(p, close - p + 1);
            const std::string name = Lower(Attribute(tag, lowerTag, "name"));
            const std::string value = Attribute(tag, lowerTag, "value");
            // The first non-empty value wins; later parameters of the same name are ignored.
            if (name == "name" && entry.name.empty()) entry.name = value;
            if (name == "local" && entry.local.empty()) entry.local = value;
            p = close;
        }
        // An entry without a target page is dropped, so each entry returned has a local path.
        if (!entry.local.empty()) entries.push_back(entry);
        at = stop;
    }
    return entries;
}

} // namespace corvelane
