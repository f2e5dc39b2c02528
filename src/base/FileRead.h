#pragma once
// Reading the program's own small files (the preferences, the RBT-001 tables)
// without trusting what stands at their paths: only a regular file is read,
// and only up to a size cap. A FIFO, a device, a folder or a file that is
// larger than any real one is refused at once, so it can neither block the
// program nor fill its memory.

#include <QByteArray>
#include <QString>

namespace kt {

// The largest file the program reads whole: a real preferences file or table
// is a few kilobytes.
constexpr qint64 kMaxReadFileSize = 16 * 1024 * 1024;

struct FileReadResult {
    enum Status {
        Read,    // `bytes` holds the whole file
        Missing, // nothing stands at the path
        Refused, // something stands there that is not read: not a regular
                 // file, larger than the cap, or it cannot be opened or read
    };
    Status status = Missing;
    QByteArray bytes;
    bool isRead() const { return status == Read; }
};

// Reads the regular file at `path` whole when it holds at most `cap` bytes.
// Symbolic links are followed; the test of the file's kind is made on the
// opened file, so nothing swapped in between can make the read block.
FileReadResult readRegularFile(const QString &path, qint64 cap = kMaxReadFileSize);

} // namespace kt
