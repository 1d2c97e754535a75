#pragma once
// The choices of one save, passed with it to the writer: nothing here is
// process-wide. Questions a save may raise are asked by the interface
// before it starts, and their answers travel here.

namespace corvelane {

struct TSaveOptions {
    // For a writer that cannot store 1- or 4-bit pixels (TGA): true converts
    // them to 256 colours and writes them; false ends the save with the
    // silent EAbort, leaving the file being saved as it was.
    bool ConvertLowDepth = true;
};

} // namespace corvelane
