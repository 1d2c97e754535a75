#pragma once
// Helpers for the reader tests that write their own files: fields in either
// byte order, and a table of broken files that must each fail with the
// reader's message.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/exceptions.h"
#include "raster_test_support.h"

namespace corvelane::test {

inline void PutBE(std::vector<std::uint8_t>& d, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        d.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void PutLE(std::vector<std::uint8_t>& d, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        d.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

struct BrokenFile {
    const char* name;
    std::vector<std::uint8_t> file;
};

template <class Graphic> void ExpectEachFails(const std::vector<BrokenFile>& cases, const char* message) {
    for (const BrokenFile& c : cases) {
        SCOPED_TRACE(c.name);
        Graphic g;
        EXPECT_RAISES(LoadBytes(g, c.file), EInvalidGraphic, message);
    }
}

} // namespace corvelane::test
