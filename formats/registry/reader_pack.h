#pragma once
// The reader pack's registry entries: the readers of further formats,
// registered at start-up in the pack's order and before the program's own
// classes, so that a later registration of the same extension wins (today
// pcx alone, which the program's TPCXImage registers again).

namespace corvelane {

// Appends the pack's entries in its order: win, vst, vda, tiff, tif, tga,
// sgi, scr, rpf, rle, rla, rgba, rgb, psd, ppm, pgm, pbm, pic, pcx, pdd,
// pcd, pcc, icb, dib, cut, cel, bw (all but the pack's own gif).
void RegisterReaderPackFormats();
// Appends "pnm" and "pam" for the Netpbm reader. They are not among the
// pack's extensions and come after every registration of the program's own,
// so that no extension of the pack changes class.
void RegisterNetpbmExtensions();
// Removes the pack's own classes (TBitmap's entries stay the platform's).
void UnregisterReaderPackFormats();

} // namespace corvelane
