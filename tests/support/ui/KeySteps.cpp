/*
 * Reads the text of a key step: modifier prefixes come off in any order, and a key name maps to a
 * Qt key code and the text sent with it.
 */
#include "support/ui/KeySteps.h"

#include <QHash>

namespace kt::test {

KeyStep parseKeyStep(const QString &step)
{
    static const std::pair<QLatin1StringView, Qt::KeyboardModifier> prefixes[] = {
        {QLatin1StringView("C+"), Qt::ControlModifier},
        {QLatin1StringView("S+"), Qt::ShiftModifier},
        {QLatin1StringView("A+"), Qt::AltModifier},
        {QLatin1StringView("M+"), Qt::MetaModifier},
    };
    KeyStep out{Qt::NoModifier, step};
    // The scan starts over after each prefix it strips and stops when a pass finds none. For
    // example, "C+S+Left" loses "C+", then "S+", and the third pass ends with Ctrl|Shift and
    // "Left". "S+C+Left" gives the same result, and "C+" alone gives Ctrl with an empty key.
    for (bool found = true; found;) {
        found = false;
        for (const auto &[prefix, mod] : prefixes) {
            if (out.key.startsWith(prefix)) {
                out.mods |= mod;
                out.key = out.key.mid(prefix.size());
                found = true;
                break;
            }
        }
    }
    return out;
}

std::optional<NamedKey> namedKey(const QString &name)
{
    // The lookup is exact and case-sensitive. Keys listed without text send an empty string.
    static const QHash<QString, NamedKey> names = {
        {QStringLiteral("Home"), {Qt::Key_Home, {}}},
        {QStringLiteral("End"), {Qt::Key_End, {}}},
        {QStringLiteral("Left"), {Qt::Key_Left, {}}},
        {QStringLiteral("Right"), {Qt::Key_Right, {}}},
        {QStringLiteral("Up"), {Qt::Key_Up, {}}},
        {QStringLiteral("Down"), {Qt::Key_Down, {}}},
        {QStringLiteral("PgUp"), {Qt::Key_PageUp, {}}},
        {QStringLiteral("PgDn"), {Qt::Key_PageDown, {}}},
        {QStringLiteral("BS"), {Qt::Key_Backspace, QStringLiteral("\b")}},
        {QStringLiteral("Del"), {Qt::Key_Delete, QStringLiteral("\x7f")}},
        {QStringLiteral("Ret"), {Qt::Key_Return, QStringLiteral("\r")}},
        {QStringLiteral("Tab"), {Qt::Key_Tab, QStringLiteral("\t")}},
        {QStringLiteral("Esc"), {Qt::Key_Escape, QStringLiteral("\x1b")}},
        {QStringLiteral("Ins"), {Qt::Key_Insert, {}}},
    };
    const auto it = names.constFind(name);
    // A name not in the table, a single character included, gives nothing.
    if (it == names.cend())
        return std::nullopt;
    return *it;
}

} // namespace kt::test
