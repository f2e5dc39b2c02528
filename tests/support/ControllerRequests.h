#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace kt::test {

// What the simulated controllers take as one request, read from the
// controller's command list on its own (never through the program's own
// table, so a fault there cannot hide on both sides): the length of the
// request that starts with `code`, 0 for a byte that starts no command and
// -1 for EB (3 + its count byte).
inline int requestLength(quint8 code)
{
    switch (code) {
    case 0xF2:
    case 0xB3:
    case 0xF7:
    case 0xF8:
        return 4;
    case 0xF4:
    case 0xB4:
        return 6;
    case 0xB1:
    case 0xE7:
    case 0xE8:
    case 0xE9:
    case 0xB2:
        return 2;
    case 0xD2:
    case 0xE6:
    case 0xE0:
    case 0xE1:
    case 0xE2:
    case 0xE3:
    case 0xE4:
    case 0xE5:
        return 3;
    case 0xFA:
    case 0xFB:
    case 0xFC:
        return 1;
    case 0xEB:
        return -1;
    default:
        return code >= 0xD7 && code <= 0xDB ? 7 : 0;
    }
}

// The length of the request at the start of `pending` (not empty): 0 when
// its first byte starts no command, -1 while the request is not all there.
inline int pendingRequestLength(const QByteArray &pending)
{
    int len = requestLength(quint8(pending.at(0)));
    if (len < 0)
        len = pending.size() < 3 ? -1 : 3 + quint8(pending.at(2));
    return len > 0 && pending.size() < len ? -1 : len;
}

} // namespace kt::test
