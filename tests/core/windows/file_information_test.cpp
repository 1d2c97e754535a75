// The facts of the file information window: name, folder, extension,
// format caption, size and modification date of a file.

#include <cerrno>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/file_information.h"
#include "platform/exceptions.h"
#include "tests/required_in_ci.h"

namespace corvelane {
namespace {

namespace fs = std::filesystem;

// An unprivileged user and group for the checks that root would pass: nobody, nogroup.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

struct UnprivilegedResult {
    bool dropped = false; // the child became kNobody
    std::string failure;  // why it could not, when it could not
    int status = -1;      // check()'s result, when it ran
};

// Runs check() in a forked child that has dropped root's privileges (no
// supplementary group, then group and user nobody) and returns its result,
// passed back through the exit status: GoogleTest's expectations in the
// child would not reach the parent.
template <class Check> UnprivilegedResult RunAsNobody(Check check) {
    constexpr int kCannotDrop = 100;
    UnprivilegedResult result;
    const pid_t child = ::fork();
    if (child < 0) {
        result.failure = "fork failed";
        return result;
    }
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0 ||
            ::geteuid() != kNobody)
            ::_exit(kCannotDrop);
        ::_exit(check());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) {
            result.failure = "waitpid failed";
            return result;
        }
    if (!WIFEXITED(status)) {
        result.dropped = true;
        result.failure = "the child ended by a signal";
    } else if (WEXITSTATUS(status) == kCannotDrop) {
        result.failure = "setgroups, setgid or setuid refused";
    } else {
        result.dropped = true;
        result.status = WEXITSTATUS(status);
    }
    return result;
}

// Checks the functions that gather facts about a file: the parts of its path, its format caption,
// its size and its modification date. The path and caption tests work on plain strings, while the
// tests that need real files make them in a temporary folder of their own, which is created with
// the object and deleted with it. Sizes and dates treat a missing file differently: the size is 0,
// but the date raises an exception.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the six X in place with a unique ending, so it needs a writable string
        // and not a constant.
        std::string pattern = (fs::temp_directory_path() / "corvelane-info-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // Removes the folder with all it holds, also when a failed ASSERT or a skip leaves the test
    // early.
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

TEST(FileNameParts, NameFolderAndExtension) {
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
        const char* extension;
    } cases[] = {
        {"/home/anne/Images/chat.JPG", "chat.JPG", "/home/anne/Images", ".JPG"},
        {"/chat.jpg", "chat.jpg", "/", ".jpg"},            // the root keeps its separator
        {"/photos.2024/chat", "chat", "/photos.2024", ""}, // a period in the folder is no extension
        {"/a/archive.tar.gz", "archive.tar.gz", "/a", ".gz"},
        {"/a/.cache", ".cache", "/a", ".cache"},
        {"/a/fin.", "fin.", "/a", "."},
        {"chat.jpg", "chat.jpg", "", ".jpg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
        EXPECT_EQ(ExtractFileDir(c.path), c.folder) << c.path;
        // The extension runs from the last period of the name and includes it: archive.tar.gz
        // gives .gz, .cache is all extension, and a name ending in a period gives just the period.
        EXPECT_EQ(ExtractFileExt(c.path), c.extension) << c.path;
    }
}

TEST(PictureFormatCaption, LowerOrUpperCaseOnly) {
    struct Case {
        const char* extension;
        const char* caption; // null: no format
    } cases[] = {
        {".bmp", "Bitmaps"},
        {".EMF", "Enhanced Metafiles"},
        {".gif", "Compuserve Graphical"},
        {".JPG", "File Interchange Format"},
        {".jpg", "File Interchange Format"},
        {".pcd", "Kodak Photo CD"},
        {".PCX", "Paintbrush"},
        {".png", "Portable Network Graphics"},
        {".PSD", "Adobe Photoshop"},
        {".psp", "Paintshop"},
        {".tga", "Truevision Targa"},
        {".TIF", "Tagged Image Files"},
        {".wmf", "Windows Metafiles"},
        {".Jpg", nullptr},
        {".jpeg", nullptr},
        {".tiff", nullptr},
        {"jpg", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const char* caption = PictureFormatCaption(c.extension);
        // A null caption means no format, so it is compared as a pointer; the mixed case .Jpg must
        // give null although .jpg and .JPG are known.
        if (c.caption)
            EXPECT_STREQ(caption, c.caption) << c.extension;
        else
            EXPECT_EQ(caption, nullptr) << c.extension;
    }
}

TEST(FileSizeByName, BytesWithoutGroupingAndZeroForNoFile) {
    TempFolder folder;
    const fs::path file = folder.Path() / "photo.jpg";
    // The temporary stream closes at the end of the statement, so the byte is on disk before the
    // file is resized.
    std::ofstream(file).put('x');
    fs::resize_file(file, 1234567);
    EXPECT_EQ(FileSizeByName(file.string()), 1234567);
    EXPECT_EQ(OctetsText(FileSizeByName(file.string())), "1234567 octets");
    // A file past 4 GiB keeps its whole size (a sparse file takes no room).
    fs::resize_file(file, (std::int64_t{1} << 32) + 5);
    // Kept in 32 bits, this size would come out as 5.
    EXPECT_EQ(FileSizeByName(file.string()), (std::int64_t{1} << 32) + 5);
    // A missing file gives 0 and no exception.
    EXPECT_EQ(FileSizeByName((folder.Path() / "absent.jpg").string()), 0);
    EXPECT_EQ(OctetsText(0), "0 octets");
    EXPECT_EQ(PixelsText(800), "800 pixels");
}

TEST(DateTimeValue, DaysSinceTheEndOf1899WithTheTimeAsFraction) {
    EXPECT_EQ(EncodeDateTime(1899, 12, 30, 0, 0, 0), 0.0);
    // Day 0 is 30 December 1899, so the 31st is day 1 and 1 January 1900 is day 2. Noon adds half
    // a day, as the next line shows.
    EXPECT_EQ(EncodeDateTime(1900, 1, 1, 0, 0, 0), 2.0);
    EXPECT_EQ(EncodeDateTime(2000, 1, 1, 12, 0, 0), 36526.5);
    struct Date {
        int y, m, d;
    } dates[] = {{1980, 1, 1}, {2000, 2, 29}, {2024, 12, 31}, {2107, 12, 31}, {2400, 3, 1}};
    for (const Date& date : dates) {
        int y = 0, m = 0, d = 0;
        // One second before midnight is the fraction closest to the next day, so a decoder that
        // rounded instead of cutting would give the wrong date.
        DecodeDate(EncodeDateTime(date.y, date.m, date.d, 23, 59, 59), y, m, d);
        // Packs the date into one number for a single comparison: 31 December 2024 becomes
        // 20241231.
        EXPECT_EQ(y * 10000 + m * 100 + d, date.y * 10000 + date.m * 100 + date.d);
    }
}

TEST(FileDateByName, LocalModificationTimeOfTheFile) {
    TempFolder folder;
    // A path well past 127 characters, in nested folders.
    fs::path dir = folder.Path();
    // Each folder name has 30 characters, 31 with its separator, so six levels add 186 and pass
    // 127 wherever the temporary folder lies.
    for (int i = 0; i < 6; ++i)
        dir /= "un-dossier-au-nom-assez-long-" + std::to_string(i);
    fs::create_directories(dir);
    const fs::path file = dir / "chat.JPG";
    std::ofstream(file) << "jpeg";
    ASSERT_GT(file.string().size(), 127u);

    std::tm local{};
    local.tm_year = 2024 - 1900;
    // Months count from 0 in std::tm, so 2 is March, while DecodeDate below gives 3.
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 14;
    local.tm_min = 30;
    // Lets mktime work out whether summer time applies in the local zone of the machine.
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    // Access and modification time get the same moment. This must follow the writing of the file,
    // which would set the modification time again.
    const timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0);

    const TDateTime value = FileDateByName(file.string());
    int y = 0, m = 0, d = 0;
    DecodeDate(value, y, m, d);
    EXPECT_EQ(y, 2024);
    EXPECT_EQ(m, 3);
    EXPECT_EQ(d, 5);
    // 14:30 is minute 870 of 1440, about 0.604 of a day. The tolerance of 1e-9 day is under a
    // tenth of a millisecond and only absorbs floating-point error.
    EXPECT_NEAR(value - std::floor(value), (14 * 60 + 30) / 1440.0, 1e-9);
}

// Opening a FIFO to ask its date must not wait for a writer.
TEST(FileDateByName, AFifoGivesItsDateWithoutBlocking) {
    TempFolder folder;
    const fs::path fifo = folder.Path() / "tube.jpg";
    // Nothing ever opens the writing end, so a plain blocking open for reading would hang the test
    // here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int y = 0, m = 0, d = 0;
    DecodeDate(FileDateByName(fifo.string()), y, m, d);
    // The FIFO was made a moment ago, so any recent year shows that a real date came back.
    EXPECT_GE(y, 2020);
}

TEST(FileDateByName, AFileThatCannotBeOpenedIsAnInvalidDate) {
    TempFolder folder;
    try {
        FileDateByName((folder.Path() / "parti.jpg").string());
        FAIL() << "no error for a missing file";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Argument incorrect pour l'encodage de date");
    }
    const fs::path locked = folder.Path() / "ferme.jpg";
    std::ofstream(locked) << "x";
    fs::permissions(locked, fs::perms::none);
    if (::geteuid() != 0) {
        EXPECT_THROW(FileDateByName(locked.string()), EConvertError);
        return;
    }
    // Root opens every file: the check runs in a child that has become an
    // unprivileged user (nobody), which may reach the folder but not read the file.
    fs::permissions(folder.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const UnprivilegedResult result = RunAsNobody([&locked] {
        struct stat st {};
        if (::stat(locked.c_str(), &st) != 0) return 3; // the folder itself is out of reach
        try {
            FileDateByName(locked.string());
            return 1;
        } catch (const EConvertError&) {
            return 0;
        } catch (...) {
            return 2;
        }
    });
    CORVELANE_REQUIRE_IN_CI(result.dropped,
                            "root could not become user " << kNobody << ": " << result.failure);
    const char* const why[] = {"", "no error for a file that cannot be opened",
                               "another exception than EConvertError",
                               "nobody cannot reach the temporary folder"};
    EXPECT_EQ(result.status, 0) << (result.status > 0 && result.status < 4 ? why[result.status]
                                                                           : result.failure.c_str());
}

} // namespace
} // namespace corvelane
