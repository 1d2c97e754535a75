#pragma once
// Helpers shared by the raster writers and readers: a buffered writer that
// checks every write, rows encoded across threads, the grey colour table.
// Their little-endian fields come from platform/byte_order.h, the rest of a
// stream from platform/stream_bytes.h.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/byte_order.h"
#include "platform/messages.h"
#include "platform/palette.h"
#include "platform/row_bands.h"
#include "platform/stream_bytes.h" // ReadToEnd
#include "platform/streams.h"

namespace corvelane {

// Gathers small writes into large ones. A stream that accepts fewer bytes
// than given raises: Exception(message) when a message is given, else the
// platform's EWriteError. Flush() must be called at the end; bytes still
// buffered when the writer is destroyed without it are dropped (the save is
// failing anyway).
class CheckedWriter {
public:
    explicit CheckedWriter(TStream& stream, const char* message = nullptr,
                           TMessageCode code = TMessageCode::OwnText, std::size_t capacity = 1 << 18);
    CheckedWriter(const CheckedWriter&) = delete;
    CheckedWriter& operator=(const CheckedWriter&) = delete;

    void Write(const void* data, std::size_t count);
    void Flush();
    // Bytes handed to Write so far.
    std::uint64_t Written() const { return written_; }

private:
    void Put(const void* data, std::size_t count);
    TStream& stream_;
    const char* message_;
    TMessageCode code_;
    std::vector<std::uint8_t> buffer_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;
};

// Encodes rows 0 .. rows - 1 and writes them to out in that order. Rows are
// encoded in blocks, by this thread and by up to two worker threads (joined
// before the call returns); this thread writes the blocks in order as they
// are done. encode(y, buffer) fills at most maxRowBytes bytes for row y and
// returns how many it filled. It must not raise, and must only read shared data.
// The helpers come out of the processor budget; those that cannot be
// started leave their blocks to this thread.
void WriteEncodedRows(CheckedWriter& out, int rows, std::size_t maxRowBytes,
                      const std::function<std::size_t(int y, std::uint8_t* buffer)>& encode,
                      TProcessorBudget budget = CurrentProcessorBudget(), const TThreadStarter& start = {});

// 256 grey levels, black to white: the colour table of 8-bit grey pictures.
std::vector<TRGBQuad> GreyColorTable();

} // namespace corvelane
