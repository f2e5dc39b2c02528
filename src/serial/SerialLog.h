#pragma once
// The log of serial events (ports opened and closed, failures, refused
// sends, discarded input), category "kestroterminal.serial". Silent unless
// enabled, e.g. QT_LOGGING_RULES="kestroterminal.serial=true". It names
// ports, settings and byte counts, never the bytes themselves.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSerial)
