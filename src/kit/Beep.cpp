/*
 * Sounds the system beep and keeps a file-wide count of beeps.
 */
#include "kit/Beep.h"

#include <QApplication>

namespace kt {

namespace {
int gBeeps = 0;
}

void beep()
{
    ++gBeeps;
    QApplication::beep();
}

int beepCount()
{
    return gBeeps;
}

void resetBeepCount()
{
    gBeeps = 0;
}

} // namespace kt
