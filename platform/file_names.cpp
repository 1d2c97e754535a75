/*
 * Splits paths by plain string search without touching the disk, every split resting on
 * FileNameStart; only IsSameFile asks the file system.
 */
#include "platform/file_names.h"

#include <sys/stat.h>

namespace corvelane {

std::string::size_type FileNameStart(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

std::string ExtractFileName(const std::string& path) {
    return path.substr(FileNameStart(path));
}

std::string ExtractFileDir(const std::string& path) {
    const auto start = FileNameStart(path);
    if (start == 0) return {};
    // The only slash before the name is the root's: "/a.png" gives "/", where dropping the
    // separator would leave an empty folder.
    if (start == 1) return path.substr(0, 1);
    return path.substr(0, start - 1);
}

std::string ExtractFileExt(const std::string& path) {
    const auto dot = path.find_last_of('.');
    // A period in a folder name does not count: in "a.b/c" it lies at 1, before the name's start
    // at 4.
    if (dot == std::string::npos || dot < FileNameStart(path)) return {};
    return path.substr(dot);
}

std::string ExportDialogFolder(const std::string& openedFileName) {
    return ExtractFileDir(openedFileName);
}

std::string ExportDialogFileName(const std::string& openedFileName, const std::string& extension) {
    std::string name = ExtractFileName(openedFileName);
    name.erase(name.size() - ExtractFileExt(name).size());
    // Also reached by a name that is all extension, such as ".png".
    if (name.empty()) name = kUntitled;
    return name + extension;
}

bool IsSameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    struct stat first, second;
    // stat follows links, so a link matches its target.
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace corvelane
