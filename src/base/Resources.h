#pragma once
// Where the program's tables and pictures live, found from the executable's
// location.

#include <QString>

namespace kt {

// The resources folder: the first existing one of
//   <exe dir>/../Resources      (application bundle layout)
//   <exe dir>/resources         (build tree: build/resources beside the program)
//   <exe dir>/../share/kestroterminal/resources   (after cmake --install)
// or the folder set by setResourcesFolderForTesting. Empty when none exists.
QString resourcesFolder();

// The same search from a given executable folder.
QString resourcesFolderFrom(const QString &exeDir);

// Makes resourcesFolder() return `folder` (an empty text restores the search).
void setResourcesFolderForTesting(const QString &folder);

} // namespace kt
