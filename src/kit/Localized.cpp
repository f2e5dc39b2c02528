/*
 * Looks a "Class.kName" key up with "Class" as translation context and "kName" as source text; a
 * key without a dot has an empty context.
 */
#include "kit/Localized.h"

#include <QByteArray>
#include <QCoreApplication>

namespace kt {

QString localized(const char *key, const char *englishDefault)
{
    const QByteArray k(key);
    const qsizetype dot = k.indexOf('.');
    const QByteArray context = dot < 0 ? QByteArray() : k.left(dot);
    const QByteArray name = dot < 0 ? k : k.mid(dot + 1);
    const QString t = QCoreApplication::translate(context.constData(), name.constData());
    // An empty answer, or the source text returned unchanged, means no translation, so the English
    // default is used.
    if (t.isEmpty() || t == QString::fromUtf8(name))
        return QString::fromUtf8(englishDefault);
    return t;
}

} // namespace kt
