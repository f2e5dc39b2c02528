/*
 * Reads a small file whole into memory, after checking on the open descriptor that it is a regular
 * file no larger than the cap. The result tells three cases apart: nothing at the path, a path
 * that was refused, or the file's bytes.
 */
#include "base/FileRead.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kt {

FileReadResult readRegularFile(const QString &path, qint64 cap)
{
    FileReadResult result;
    if (path.isEmpty())
        return result;
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that opening a FIFO with no writer returns at once.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        struct stat st {};
        // The result is Missing only when open failed with ENOENT and lstat also finds nothing; a
        // dangling symbolic link or any other open failure counts as Refused.
        result.status = (errno == ENOENT && ::lstat(native.constData(), &st) != 0) ? FileReadResult::Missing
                                                                                   : FileReadResult::Refused;
        return result;
    }
    // Refused is set first, so every early return from here on reports a refusal.
    result.status = FileReadResult::Refused;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > cap) {
        ::close(fd);
        return result;
    }
    // The file may grow while it is read: read at most one byte beyond the cap.
    QByteArray bytes;
    // The extra byte lets a file that grew past its stat size fill the buffer, which sends the
    // loop into the growth check.
    bytes.resize(qsizetype(st.st_size) + 1);
    qsizetype have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (have > cap)
                break;
            // Example: a 10-byte file gets an 11-byte buffer; if it fills, the next size is
            // min(cap + 1, 22 + 4096).
            bytes.resize(qsizetype(qMin<qint64>(cap + 1, qint64(have) * 2 + 4096)));
        }
        const ssize_t n = ::read(fd, bytes.data() + have, size_t(bytes.size() - have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return result;
        }
        if (n == 0)
            break;
        have += n;
    }
    ::close(fd);
    if (have > cap)
        return result;
    bytes.truncate(have);
    bytes.squeeze();
    result.status = FileReadResult::Read;
    result.bytes = std::move(bytes);
    return result;
}

} // namespace kt
