#pragma once
// The picture formats the program reads, registered as the program does at
// start-up; the command-line converter registers the same ones.

namespace corvelane {

// Registers the picture formats in the registry's order (once per process).
void RegisterPictureFormats();

} // namespace corvelane
