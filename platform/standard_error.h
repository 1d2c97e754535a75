#pragma once
// The program's standard error belongs to the program. Some libraries print
// their own diagnostics there whatever their caller asks (libjxl's builds
// report every internal check that fails, "./lib/jxl/…: JXL_FAILURE: …"):
// lines that break the converter's "INPUT: reason" form and cannot be kept
// in input order under --jobs. What they have to say reaches the user, where
// it means anything, as the reason of the failure their call returns.

namespace corvelane {

// Moves the program's own standard error (std::cerr) to a private copy of
// file descriptor 2 and points descriptor 2, the one C libraries write to,
// at /dev/null. Call it once at start-up, before any thread. Builds with a
// sanitizer keep descriptor 2 as it is: their reports must be seen.
void KeepLibrariesOffStandardError();

} // namespace corvelane
