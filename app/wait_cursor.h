#pragma once
// The wait cursor over the whole program for the lifetime of the object:
// loading or saving a large picture takes seconds. It goes when the object
// does, also when an exception passes, so that the error message that
// follows is shown with the ordinary cursor.

#include <QGuiApplication>

namespace corvelane {

class TWaitCursor {
public:
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

} // namespace corvelane
