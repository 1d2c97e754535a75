#pragma once
// What the TIFF reader and the compressed TIFF writer share around libtiff:
// left to itself, libtiff prints every error and warning on the standard
// error, where the program's libraries never print.

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace corvelane::tiff_detail {

// Keeps the first error's text, with its module; warnings are dropped.
struct Diagnostics {
    std::string first;
};

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// Open options whose handlers fill `diagnostics` and print nothing.
inline std::unique_ptr<TIFFOpenOptions, OptionsFree> QuietOpenOptions(Diagnostics& diagnostics) {
    // Paths that report without a handle go to the global handlers: silence them too.
    static std::once_flag silenced;
    std::call_once(silenced, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(
        options.get(),
        [](TIFF*, void* data, const char* module, const char* format, va_list args) {
            auto* d = static_cast<Diagnostics*>(data);
            if (d->first.empty()) {
                char text[512];
                std::vsnprintf(text, sizeof text, format, args);
                d->first = std::string(module ? module : "") + ": " + text;
            }
            return 1; // handled: libtiff's global handler (stderr) is not called
        },
        &diagnostics);
    TIFFOpenOptionsSetWarningHandlerExtR(
        options.get(), [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
    return options;
}

} // namespace corvelane::tiff_detail
