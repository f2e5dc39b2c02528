#pragma once
// The stream view's scroll bar: it changes with every update of a streaming
// view (its range and value follow the text), so it repaints only what the
// user can see change, and its groove comes from a cache.

#include <QScrollBar>

namespace kt {

// A vertical scroll bar for a stream view, styled like any other.
QScrollBar *newStreamScrollBar();

} // namespace kt
