#pragma once
// The reader pack's registry entries: the readers of further formats, whose
// places (registry_place::kReaderPack and on) come before the program's own
// classes, so that a later entry of the same extension wins (today pcx
// alone, which the program's TPCXImage enters again).

namespace corvelane {

// Enters the pack's entries in its order: win, vst, vda, tiff, tif, tga,
// sgi, scr, rpf, rle, rla, rgba, rgb, psd, ppm, pgm, pbm, pic, pcx, pdd,
// pcd, pcc, icb, dib, cut, cel, bw (all but the pack's own gif).
void RegisterReaderPackFormats();
// Removes the pack's entries.
void UnregisterReaderPackFormats();

} // namespace corvelane
