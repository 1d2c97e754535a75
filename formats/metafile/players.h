#pragma once
// The drawing side of a metafile, run only inside corvelane-metafile-player:
// libwmf, libemf2svg and librsvg are linked there and nowhere else, so that
// a crash or a runaway drawing of theirs ends that process, not the program.

#include <cstdint>
#include <vector>

namespace corvelane::detail {

// Where a player puts what it draws.
class TPlayHost {
public:
    virtual ~TPlayHost() = default;
    // The size the metafile will be drawn at, before anything is allocated
    // for it; returns when that size is allowed (the program checks it
    // against its picture budget).
    virtual void Size(int width, int height) = 0;
    // One row of the picture, top row first: width x 3 bytes (blue, green, red).
    virtual void Row(const std::uint8_t* bgr) = 0;
};

// Plays a metafile onto white at width x height, or at the metafile's own
// size when both are 0. Raises EInvalidGraphic (MetafileInvalid) for a
// broken metafile, EInvalidGraphic (MetafileTooLong) for one whose drawing
// would cost more than its picture's size allows, EOutOfMemory when a
// library cannot set itself up.
void PlayWindowsMetafile(std::vector<std::uint8_t>& data, int width, int height, TPlayHost& host);
void PlayEnhancedMetafile(std::vector<std::uint8_t>& data, int width, int height, TPlayHost& host);

// The drawing work a picture of width x height may take, in pixel
// operations (a pixel written once counts 1): 32 coverings of the picture,
// and never less than a fixed floor that keeps small pictures drawable.
// About a nanosecond each: the floor is half a second of drawing.
std::uint64_t DrawingAllowance(int width, int height);

} // namespace corvelane::detail
