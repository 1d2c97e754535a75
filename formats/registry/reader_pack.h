#pragma once
// The reader pack's registry entries: the readers of further formats,
// registered at start-up in the pack's order so that later registrations of
// the same extension (GIF, PNG, PCX of the program's own classes) win.

namespace corvelane {

// Appends the pack's entries for the classes that exist: win, vst, vda,
// tiff, tif, tga, scr, rle, ppm, pgm, pbm, pcx, pcc, icb, dib.
void RegisterReaderPackFormats();
// Removes the pack's own classes (TBitmap's entries stay the platform's).
void UnregisterReaderPackFormats();

} // namespace corvelane
