#pragma once
// What a screen reader sees of a stream view: an editable multi-line text
// whose offsets are those of the exact text.

namespace kt {

// Registers the stream views' accessible interface (once; later calls do nothing).
void installStreamViewAccessible();

} // namespace kt
