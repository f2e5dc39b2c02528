#include "serial/SerialLog.h"

// Messages go out at info level, below the default threshold: nothing shows
// until the category is switched on.
Q_LOGGING_CATEGORY(lcSerial, "kestroterminal.serial", QtWarningMsg)
