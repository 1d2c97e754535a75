#pragma once
// The GIF artwork the build draws (banner.gif, band_left.gif, band_right.gif,
// about.gif), built into the program so that the windows load it through
// TGIFImage::LoadFromStream from memory.

#include <cstdint>
#include <string>
#include <vector>

namespace corvelane {

// The bytes of one artwork file by its name; empty for an unknown name.
std::vector<std::uint8_t> GIFArtwork(const std::string& fileName);

} // namespace corvelane
