#pragma once
// The GIF code stream decoder: reads one frame's table-based image data (the
// LZW minimum code size byte and the data sub-blocks that follow the image
// descriptor and local colour table) from a stream into a caller's pixel
// block.
//
//   +------+-------+-----------+-------+-----------+-----+------+
//   | m    | n1    | n1 bytes  | n2    | n2 bytes  | ... | 0    |
//   +------+-------+-----------+-------+-----------+-----+------+
//    code   sub-block size and data, codes packed least        block
//    size   significant bit first, across sub-block borders   terminator
//
// Codes start m + 1 bits wide and grow to at most 12 bits. Code 2^m clears
// the string table, 2^m + 1 ends the data.
//
// Failures raise GIFException with a fixed message; problems that do not stop
// decoding go to the warning handler, and the pixels not reached keep the
// fill value.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/streams.h"

namespace corvelane {

// Messages of the decoder (warnings unless marked as errors).
namespace gifmsg {
inline constexpr const char* DecoderUnderRun = "Decoder bit buffer under-run";
inline constexpr const char* PrematureEnd = "Premature end of data";
// Error: a string table entry leads back into itself.
inline constexpr const char* CircularEntry = "Circular decoder table entry";
// Error: a minimum code size above 11 leaves no room for the clear and end
// codes in a 12-bit table.
inline constexpr const char* InvalidData = "Invalid GIF data";
} // namespace gifmsg

// Receives each warning's fixed message; decoding goes on afterwards.
using GIFWarningHandler = std::function<void(const char* message)>;

// Receives the share of the frame's rows decoded so far, 0 to 100, each time
// it grows. It may raise (EAbort for a cancellation): decoding stops there and
// the exception passes on to the caller, which is the loader that gives the
// stream back its starting position.
using GIFDecodeProgress = std::function<void(std::uint8_t percentDone)>;

struct GIFFrameGeometry {
    int width = 0;
    int height = 0;
    bool interlaced = false;
    // The top-left part of the frame that is stored (rows of keptWidth
    // bytes); the rest is decoded and dropped. Negative: the whole frame.
    int keptWidth = -1;
    int keptHeight = -1;
};

// The order in which a frame's rows arrive in the code stream. An interlaced
// frame sends four passes: rows 0, 8, 16, ...; then 4, 12, ...; then 2, 6,
// ...; then 1, 3, ...; a pass that would start at or below the last row is
// skipped.
class GIFRowOrder {
public:
    GIFRowOrder(int height, bool interlaced) : height_(height), interlaced_(interlaced) {}
    // The next row, or -1 once every row has been given.
    int Next();

private:
    int height_;
    bool interlaced_;
    int pass_ = 0;
    int row_ = -1;
};

// The string table holds 4096 entries: codes are at most 12 bits wide.
inline constexpr int GIFMaxCodes = 4096;
// The largest minimum code size whose clear and end codes fit the table.
inline constexpr int GIFMaxMinimumCodeSize = 11;

// Decodes the frame's image data at the stream's position into pixels
// (width x height bytes, or its kept part, rows top to bottom, in display order also for an
// interlaced frame). The block is first filled with `fill` (the transparent
// colour index of a transparent frame, 0 otherwise); pixels the code stream
// does not reach keep it. Stops without reading more when the stream holds no
// code size byte. On return the stream stands after the block terminator
// when the code stream ended with its end code; otherwise after the last code
// read.
void DecodeGIFImageData(TStream& stream, std::uint8_t* pixels, const GIFFrameGeometry& frame,
                        std::uint8_t fill, const GIFWarningHandler& warn,
                        const GIFDecodeProgress& progress = nullptr);

} // namespace corvelane
