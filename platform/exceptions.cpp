/*
 * Throws EAbort with one fixed text, so callers pass no message.
 */
#include "platform/exceptions.h"

namespace corvelane {

void Abort() {
    throw EAbort("Operation aborted");
}

} // namespace corvelane
