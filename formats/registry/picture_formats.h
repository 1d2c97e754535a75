#pragma once
// The picture formats the program reads: one ordered list of their entries
// (picture_format.h), entered in the registry at start-up; the command-line
// converter enters the same ones.

#include <climits>
#include <vector>

#include "platform/picture_format.h"

namespace corvelane {

// Every format entry, once. The registry's order is each extension's place,
// not the list's; the list says which formats exist.
const std::vector<const TPictureFormat*>& PictureFormatList();

// Enters every format of the list (once per process), and lets icons decode
// their PNG entries through the PNG reader.
void RegisterPictureFormats();
// Enters the extensions of the list whose places lie in [fromPlace, toPlace).
void RegisterPictureFormats(int fromPlace, int toPlace);

} // namespace corvelane
