#pragma once
// Lets a class's Assign ask another object to AssignTo it, which the
// protected AssignTo otherwise allows only within TPersistent itself.

#include "platform/types.h"

namespace corvelane {

class TPersistentAccess {
public:
    static bool AssignTo(const TPersistent& source, TPersistent* dest) { return source.AssignTo(dest); }
};

} // namespace corvelane
