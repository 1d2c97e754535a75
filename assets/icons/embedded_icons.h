#pragma once
// The icons of assets/icons, embedded in the program.

#include <cstddef>

namespace corvelane {

struct EmbeddedFile {
    const unsigned char* data;
    std::size_t size;
};

// The bytes of <name>.ico, or {nullptr, 0} when there is no such icon.
EmbeddedFile FindEmbeddedIcon(const char* name);

} // namespace corvelane
