#include "prefs/TerminalPreferClass.h"

#include "base/Conversions.h"
#include "base/FileRead.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSerialPortInfo>
#include <QStandardPaths>

namespace {

// Reads a file's lines one at a time. CR, LF and CR LF all end a line, so a
// file edited elsewhere still reads as the lines it shows; past the end every
// read gives an empty line.
class LineReader {
public:
    explicit LineReader(QByteArray text)
        : mText(std::move(text))
    {}
    bool atEnd() const { return mPos >= mText.size(); }
    QByteArray readLine()
    {
        if (atEnd())
            return {};
        qsizetype end = mPos;
        while (end < mText.size() && mText[end] != '\r' && mText[end] != '\n')
            ++end;
        QByteArray line = mText.mid(mPos, end - mPos);
        mPos = end;
        if (mPos < mText.size() && mText[mPos] == '\r')
            ++mPos;
        if (mPos < mText.size() && mText[mPos] == '\n')
            ++mPos;
        return line;
    }
    bool readBoolean() { return readLine() == "True"; }
    qint32 readNumber() { return Conv::toInt32(readLine()); }

private:
    QByteArray mText;
    qsizetype mPos = 0;
};

// A value is one line: a line end inside it would shift every line after it.
QByteArray oneLine(QByteArray value)
{
    value.replace('\r', QByteArray());
    value.replace('\n', QByteArray());
    return value;
}

// When this run started: leftovers of our own rewrites are older.
const QDateTime gRunStarted = QDateTime::currentDateTimeUtc();

// QSaveFile writes the new file under a temporary name, "<file>." and six
// letters, and renames it over the file. A kill in between leaves that copy
// behind. Removes such copies of `file` made before this run started: regular
// files whose name is exactly that pattern, nothing else.
void removeLeftoverCopies(const QString &file)
{
    const QFileInfo target(file);
    const QRegularExpression pattern(
        QStringLiteral("^%1\\.[A-Za-z]{6}$").arg(QRegularExpression::escape(target.fileName())));
    const QFileInfoList candidates = target.dir().entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &copy : candidates) {
        if (copy.isSymLink() || !copy.isFile() || !pattern.match(copy.fileName()).hasMatch())
            continue;
        if (copy.lastModified() < gRunStarted)
            QFile::remove(copy.filePath());
    }
}

bool makeFolder(const QString &path)
{
    QDir().mkpath(path);
    return QFileInfo(path).isDir();
}

} // namespace

TerminalPreferClass::TerminalPreferClass(const QString &name, const QString &fileName)
{
    mWirelessWriteSize = 1;
    const QString folderName = name.isEmpty() ? QStringLiteral("PlonderTerm") : name;
    const QString folder = GetPreferFolder(folderName);
    if (!folder.isEmpty())
        mFile = folder + QLatin1Char('/') + (fileName.isEmpty() ? folderName : fileName) + QStringLiteral(".Pref");
    // Defaults are written only where nothing stands yet (a dangling link
    // counts as something: its target is not ours to make).
    if (!mFile.isEmpty()) {
        removeLeftoverCopies(mFile);
        const QFileInfo info(mFile);
        if (!info.exists() && !info.isSymLink())
            WriteData();
    }
}

QString TerminalPreferClass::GetPreferFolder(const QString &name)
{
    return GetPreferFolderIn(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), name);
}

QString TerminalPreferClass::GetPreferFolderIn(const QString &preferences, const QString &documents,
                                               const QString &name)
{
    QString f = preferences.isEmpty() ? documents : preferences;
    if (f.isEmpty() || !makeFolder(f))
        return {};
    f += QStringLiteral("/Varnel Utilities");
    if (!makeFolder(f))
        return {};
    f += QLatin1Char('/') + name;
    if (!makeFolder(f))
        return {};
    return f;
}

void TerminalPreferClass::WriteData()
{
    if (mFile.isEmpty() || mFileNotRead)
        return;
    QByteArray out;
    auto line = [&out](const QByteArray &s) {
        out += oneLine(s);
        out += '\n';
    };
    if (mPortInfo) {
        line("SerialPort");
        line(mPortInfo->mName);
        line(mPortInfo->mInputDriverName);
        line(mPortInfo->mOutputDriverName);
    }
    line("ConnectType");
    line(Conv::decimal(mConnectType));
    line("NotAutoDisconnect");
    line(mNotAutoDisconnect ? "True" : "False");
    line("WirelessWriteSize");
    line(Conv::decimal(mWirelessWriteSize));
    line("RBTReqests");
    const qsizetype n = mRBTReqestData.size();
    line(Conv::decimal(n - 1));
    auto name = mRBTReqestOpcode.begin();
    qsizetype i = 0;
    for (const QByteArray &packet : mRBTReqestData) {
        line(i++ < mRBTReqestOpcode.size() ? *name++ : QByteArray());
        line(packet);
    }

    // Written beside the file and renamed over it only when complete, so a
    // crash or a full disk leaves the previous file whole. Failures are quiet.
    // The explicit flush matters: QSaveFile::commit() (Qt 6.4) renames even
    // when its final flush wrote only part of the buffer.
    QSaveFile file(mFile);
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (file.write(out) != out.size() || !file.flush()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

void TerminalPreferClass::SetPortInfo(const QSerialPortInfo &port)
{
    SetPortInfo(SerialPortInfo(port));
}

void TerminalPreferClass::SetPortInfo(const SerialPortInfo &port)
{
    mPortInfo = port;
    WriteData();
}

void TerminalPreferClass::ReadData()
{
    if (mFile.isEmpty())
        return;
    // Only a regular file of a sane size is read. Anything else at the path
    // (a FIFO, a device, a folder, a huge file, a file we may not read) leaves
    // the settings as they are and is never replaced by a rewrite.
    kt::FileReadResult file = kt::readRegularFile(mFile);
    if (file.status == kt::FileReadResult::Refused)
        mFileNotRead = true;
    if (!file.isRead())
        return;
    mFileNotRead = false;

    LineReader in(std::move(file.bytes));
    do {
        const QByteArray key = in.readLine();
        if (key == "SerialPort") {
            SerialPortInfo info;
            info.mName = in.readLine();
            info.mInputDriverName = in.readLine();
            info.mOutputDriverName = in.readLine();
            mPortInfo = info;
        } else if (key == "ConnectType") {
            mConnectType = in.readNumber();
        } else if (key == "BlueSMiRF") {
            if (in.readBoolean())
                mConnectType = 2;
        } else if (key == "NotAutoDisconnect") {
            mNotAutoDisconnect = in.readBoolean();
        } else if (key == "WirelessWriteSize") {
            mWirelessWriteSize = in.readNumber();
        } else if (key == "RBTReqests") {
            mRBTReqestOpcode.clear();
            mRBTReqestData.clear();
            const qint32 n = in.readNumber();
            // A count beyond the lines that remain ends at the end of the file.
            for (qint64 i = 0; i <= n && !in.atEnd(); ++i) {
                mRBTReqestOpcode.append(in.readLine());
                mRBTReqestData.append(in.readLine());
            }
            mRBTReqestOpcode.squeeze();
            mRBTReqestData.squeeze();
        }
    } while (!in.atEnd());
}
