#pragma once
// TCUTGraphic: Dr. Halo pictures (.cut): 8-bit run-length encoded pixels
// whose colours live in a palette file beside the picture (same name,
// extension .pal). Loaded from a file, the palette file is read when there
// is one; otherwise, and when loaded from a stream, the picture is shown in
// grey levels from black (index 0) to white (the highest index it uses).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics.h"

namespace corvelane {

namespace cut_msg {
inline constexpr const char* Invalid = "Not a valid Dr. Halo cut file.";
} // namespace cut_msg

class TCUTGraphic : public TBitmap {
public:
    // Bad files raise EInvalidGraphic with cut_msg::Invalid.
    void LoadFromStream(TStream& stream) override;
    void LoadFromFile(const std::string& fileName) override;
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TCUTGraphic>(); }
    std::string ClassName() const override { return "TCUTGraphic"; }
};

// The colours of a Dr. Halo palette file, each scaled from the file's own
// largest value to 0..255; empty when the bytes are not such a palette.
std::vector<TRGBQuad> ReadHaloPalette(const std::uint8_t* data, std::size_t size);

// The CUT format entry. CUT files have no signature.
const TPictureFormat& CUTPictureFormat();

} // namespace corvelane
