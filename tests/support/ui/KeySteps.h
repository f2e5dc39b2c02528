#pragma once
// The key steps of the field comparison tests: modifiers (C+ Ctrl, S+ Shift,
// A+ Alt, M+ Super) before a key name ("Home", "BS", "PgDn", ...), a
// character, or what else a test reads there ("k:TEXT").

#include <QString>
#include <Qt>
#include <optional>

namespace kt::test {

struct KeyStep {
    Qt::KeyboardModifiers mods;
    QString key; // what follows the modifiers
};

// Splits the modifiers off a step: "C+S+Left" is Ctrl+Shift and "Left".
KeyStep parseKeyStep(const QString &step);

// A named key's code and the text X sends with it (empty for none);
// nothing for a name that is no key's.
struct NamedKey {
    Qt::Key code;
    QString text;
};
std::optional<NamedKey> namedKey(const QString &name);

} // namespace kt::test
