#pragma once
// The exception class of the GIF code: colour reduction, the writer, the
// encoder and the reader raise it with their fixed English messages. It is an
// invalid-graphic exception, so code that handles bad pictures in general
// catches it too. A message alone is a reader's failure: an incorrect file;
// the writer's side gives GifWriteFailed.

#include "platform/exceptions.h"

namespace corvelane {

CORVELANE_CODED_EXCEPTION(GIFException, EInvalidGraphic, TMessageCode::GifInvalid);

} // namespace corvelane
