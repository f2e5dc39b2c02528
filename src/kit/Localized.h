#pragma once
// Localized texts. Each localized constant has a key "Class.kName" and an
// English default. The lookup goes through QCoreApplication::translate with
// the class as context and the constant's name as source text, so a
// translation file (.qm) installed with QCoreApplication::installTranslator
// can supply another language; with none loaded (the program ships none) the
// English default comes back. Look the text up at every use; do not cache it.
//
//   ConnectPB->setCaption(kt::localized("TerminalWindow.kConnect", "Connect"));
//
// Keys are UTF-8 and matched exactly as spelled (Japanese names included).

#include <QString>

namespace kt {

QString localized(const char *key, const char *englishDefault);

} // namespace kt
