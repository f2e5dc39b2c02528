#pragma once
// The application's preferences: the controller's serial port, how the
// controller is reached, two connection settings and the saved RBT-001
// requests, kept in one line-oriented text file:
//   ~/.config/Varnel Utilities/KestroTerminal/KestroTerminal.Pref
// Every setting is read once at start-up (ReadData) and the whole file is
// rewritten from the fields by WriteData. File errors are quiet: the program
// goes on with the values it holds.

#include "base/PackedByteList.h"
#include "prefs/SerialPortInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

class QSerialPortInfo;

class TerminalPreferClass {
public:
    // The port saved for the MR-C3024 controller; empty when none is saved.
    std::optional<SerialPortInfo> mPortInfo;
    // Path of the preferences file; empty when no preferences folder could
    // be found or made (every file operation then does nothing).
    QString mFile;
    // "Don't disconnect automatically."
    bool mNotAutoDisconnect = false;
    // 0 directly, 1 via a wireless module, 2 via BlueSMiRF (any number read
    // from the file is kept as it is).
    qint32 mConnectType = 0;
    // Wireless write size, 1 by default (any number read is kept).
    qint32 mWirelessWriteSize = 1;
    // Saved RBT-001 requests: command names and packets (hex text). Both lists
    // always have the same length; element i of each is request i. They read
    // like QList<QByteArray> (size(), at(), iteration, clear(), append(),
    // assignment from a list) and hold each request in about the room of its
    // text, however long the list a file gives.
    kt::PackedByteList mRBTReqestOpcode;
    kt::PackedByteList mRBTReqestData;

    // Sets the defaults, finds or makes the folder chain "Varnel Utilities/<name>"
    // in the Preferences folder (Documents when there is none) and writes a
    // file with the defaults when there is none yet. An empty name is
    // "PlonderTerm"; an empty file name is the name; ".Pref" is appended.
    TerminalPreferClass(const QString &name, const QString &fileName);

    // Rewrites the whole file from the fields (atomically: the old file stays
    // whole when the write fails). Does nothing while the thing at the file's
    // path could not be read: what was not read is never replaced.
    void WriteData();
    // Saves the port as the controller port and rewrites the file.
    void SetPortInfo(const QSerialPortInfo &port);
    void SetPortInfo(const SerialPortInfo &port);
    // Reads the file into the fields; settings absent from the file keep
    // their values. Only a regular file of at most 16 MB is read; anything
    // else leaves every setting as it is.
    void ReadData();

protected:
    // Something stands at mFile that ReadData did not read (not a regular
    // file, too large, or not readable): WriteData leaves it alone.
    bool mFileNotRead = false;

    // Finds or makes "Varnel Utilities/<name>" in the Preferences folder (or
    // Documents); empty when a level cannot be found or made.
    static QString GetPreferFolder(const QString &name);
    // The same search from the given Preferences and Documents folders (an
    // empty path: the platform has no such folder).
    static QString GetPreferFolderIn(const QString &preferences, const QString &documents, const QString &name);
};
