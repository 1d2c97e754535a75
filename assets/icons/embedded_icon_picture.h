#pragma once
// An embedded icon as a picture's graphic.

#include "platform/graphics.h"

namespace corvelane {

// Loads the embedded icon <name>.ico into picture; raises EInvalidGraphic
// when the program has no such icon.
void LoadEmbeddedIcon(TPicture& picture, const char* name);

} // namespace corvelane
