/*
 * Finds the program's resources folder by trying, in order, three places relative to the
 * executable's folder; a folder set for testing overrides the search. An executable folder is
 * still found when no QCoreApplication exists.
 */
#include "base/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kt {

namespace {

QString &testFolder()
{
    static QString folder;
    return folder;
}

QString executableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object, the path of /proc/self/exe with its last component cut off is
    // used; this gives empty text if the link cannot be resolved.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

} // namespace

QString resourcesFolderFrom(const QString &exeDir)
{
    if (exeDir.isEmpty())
        return {};
    const QString candidates[] = {
        exeDir + QStringLiteral("/../Resources"),
        exeDir + QStringLiteral("/resources"),
        exeDir + QLatin1Char('/') + QStringLiteral(KT_INSTALL_RESOURCES_REL),
    };
    // The first candidate that is an existing directory wins; if none is, the result is empty.
    for (const QString &c : candidates) {
        if (QFileInfo(c).isDir())
            return QDir::cleanPath(c);
    }
    return {};
}

QString resourcesFolder()
{
    if (!testFolder().isEmpty())
        return testFolder();
    return resourcesFolderFrom(executableFolder());
}

void setResourcesFolderForTesting(const QString &folder)
{
    // Setting empty text turns the override off and brings back the normal search.
    testFolder() = folder;
}

} // namespace kt
