#pragma once
// The facts the file information window shows about the opened file: its
// name, folder and extension, the name of its format, its size in bytes and
// its modification date, each with the text the window gives it. No window
// here: the information command fills the window's labels from these.

#include <cstdint>
#include <string>

#include "platform/file_names.h" // ExtractFileName, ExtractFileDir, ExtractFileExt

namespace corvelane {

// The platform's date-time value: days since 30 December 1899, the time of
// day as the fraction.
using TDateTime = double;

// The format's caption for an extension, compared exactly: each format
// accepts its extension all in lower case or all in upper case (".jpg",
// ".JPG", not ".Jpg"). Null when no format has that extension.
const char* PictureFormatCaption(const std::string& extension);

// The size in bytes of the file or folder named, 0 when there is none.
std::int64_t FileSizeByName(const std::string& path);
// The last-write time of the file, opened for reading, as a local date and
// time. Raises EConvertError with "Argument incorrect pour l'encodage de
// date" when the file cannot be opened (gone, or access refused), as the
// conversion of an invalid file date does.
TDateTime FileDateByName(const std::string& path);

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second);
// The calendar date of a date-time value.
void DecodeDate(TDateTime value, int& year, int& month, int& day);

// "800 pixels", "1234567 octets": decimal, no digit grouping.
std::string PixelsText(int pixels);
std::string OctetsText(std::int64_t bytes);

inline constexpr const char* kInvalidDateMessage = "Argument incorrect pour l'encodage de date";

} // namespace corvelane
