/*
 * Turns a file's path or extension into the facts shown about it: a format caption, a size, a
 * local modification date and the texts for counts. Dates travel as one double: FileDateByName
 * reads the file's time, EncodeDateTime packs it through DaysFromCivil, and DecodeDate recovers
 * the day through CivilFromDays. Both directions shift by kEpochDays, so they must keep using the
 * same constant.
 */
#include "app/file_information.h"

#include <cctype>
#include <cmath>
#include <ctime>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/registry/picture_formats.h"
#include "platform/exceptions.h"

namespace corvelane {

namespace {
// Days from 1 January 1970 to a civil date of the proleptic Gregorian
// calendar (H. Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count with the previous year, which puts the leap day last. For 30
    // December 1899 the steps give era 4, yoe 299, doy 304 and doe 109511, hence day -25569.
    y -= m <= 2;
    // Subtracting 399 first makes the division round down for negative years, so yoe stays within
    // 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March as 0, so 10 and 11 are January and February, which belong to the
    // next calendar year.
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

// Day 0 of the date-time value, 30 December 1899, counted from 1970.
const std::int64_t kEpochDays = DaysFromCivil(1899, 12, 30);

} // namespace

const char* PictureFormatCaption(const std::string& extension) {
    if (extension.size() < 2 || extension[0] != '.') return nullptr;
    const std::string_view given = std::string_view(extension).substr(1);
    const auto names = [given](std::string_view own) {
        if (given == own) return true;
        // Equal lengths are required before the loop indexes given by own's positions.
        if (given.size() != own.size()) return false;
        for (std::size_t i = 0; i < own.size(); ++i)
            if (given[i] != std::toupper(static_cast<unsigned char>(own[i]))) return false;
        return true;
    };
    for (const TPictureFormat* format : PictureFormatList())
        for (const TFormatExtension& e : format->extensions)
            if (e.caption != nullptr && names(e.extension)) return e.caption;
    // The window names Paintshop files too, although no reader opens them.
    if (names("psp")) return "Paintshop";
    return nullptr;
}

std::int64_t FileSizeByName(const std::string& path) {
    struct stat st {};
    // Any failure of stat gives 0, the same value as an empty file.
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_size);
}

TDateTime FileDateByName(const std::string& path) {
    // O_NONBLOCK: the file is opened only to be asked its date; a FIFO must not hold the window.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw EConvertError(kInvalidDateMessage);
    struct stat st {};
    // The result is kept so that the descriptor is closed before a failure throws.
    const int statResult = ::fstat(fd, &st);
    ::close(fd);
    if (statResult != 0) throw EConvertError(kInvalidDateMessage);
    std::tm local{};
    const std::time_t seconds = st.st_mtime;
    if (!::localtime_r(&seconds, &local)) throw EConvertError(kInvalidDateMessage);
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec);
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second) {
    const std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Noon on 1 January 1970 gives 25569 + 43200 / 86400.0 = 25569.5.
    return static_cast<double>(days - kEpochDays) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    // Rounding down, not toward zero, keeps times before day 0 on their own date: -0.25 is 18:00
    // on 29 December 1899, day -1.
    CivilFromDays(static_cast<std::int64_t>(std::floor(value)) + kEpochDays, year, month, day);
}

std::string PixelsText(int pixels) {
    return std::to_string(pixels) + " pixels";
}

std::string OctetsText(std::int64_t bytes) {
    return std::to_string(bytes) + " octets";
}

} // namespace corvelane
