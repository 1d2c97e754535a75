#pragma once
// The reader pack's registry entries: the readers of further formats,
// registered at start-up in the pack's order so that later registrations of
// the same extension (GIF, PNG, PCX of the program's own classes) win.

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
