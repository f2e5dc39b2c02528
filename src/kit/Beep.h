#pragma once
// The one beep of the program. Every quiet failure (a port that will not open,
// a character removed from a hex field, ...) calls kt::beep(); nothing calls
// QApplication::beep() directly, so tests can count the beeps.

namespace kt {

// Sounds the system beep and counts it.
void beep();
// Beeps since the start of the run or the last resetBeepCount().
int beepCount();
void resetBeepCount();

} // namespace kt
