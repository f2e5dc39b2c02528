#pragma once
// Field decoders of the RBT-001 packet analyser.
//
// Each decoder turns one field of a packet's data into display text: zero or
// more lines, each ending in CR LF, so the analyser simply joins them. The
// data text is the packet's data as hexadecimal text, two characters per byte;
// positions are character positions counted from 1 and counts are numbers of
// characters (two per byte). A field that runs past the end of the data text
// yields what is there; an empty field, or a pair that is no hex number,
// reads as 0. Nothing here keeps state, and no input makes a decoder fail.
//
// Text is bytes: a field shown "as characters" gives one character per byte
// (show it with Latin-1).

#include <QByteArray>
#include <QList>

namespace RbtTerm {

// The line end of every decoded line (the same string as Module1::gEOW).
inline const QByteArray kEOW = QByteArrayLiteral("\r\n");

// --- Labelled fields: label, data text, position (from 1), count (characters).
// label " : " decimal of each byte, joined ("0A00" gives "100").
QByteArray RbtResValStr(const QByteArray &label, const QByteArray &data, qint32 pos, qint32 count);
// label " : " the field's digits as they stand.
QByteArray RbtResHex(const QByteArray &label, const QByteArray &data, qint32 pos, qint32 count);
// label ": " the field's bytes as characters (nothing for a count of 0 or less).
QByteArray RbtResStr(const QByteArray &label, const QByteArray &data, qint32 pos, qint32 count);
// label ": True" when the byte at pos is not 0, else label ": False".
QByteArray RbtResBool(const QByteArray &label, const QByteArray &data, qint32 pos);

// --- A byte at a position.
// "Status: " and the generic status text of the byte (codes 0 to 56), empty
// when the status table has none; a code above 56 gives CR LF alone.
QByteArray RbtGetStatus(const QByteArray &data, qint32 pos);
// The same against a given status table (element k is the text of code k).
QByteArray RbtGetStatus(const QByteArray &data, qint32 pos, const QList<QByteArray> &statusTexts);
QByteArray RbtResSecurityMode(const QByteArray &data, qint32 pos);

// --- Texts that begin with the field.
QByteArray RbtResSCANMODE(const QByteArray &text);
QByteArray RbtResPOWERSAVEMODECHANGED(const QByteArray &text);
// "ACL Error: " and the ACL table's line whose key is the first two
// characters of text; CR LF alone when no line has that key.
QByteArray RbtResACLErrorCode(const QByteArray &text);
// The same against a given ACL table text (lines separated by CR).
QByteArray RbtResACLErrorCode(const QByteArray &text, const QByteArray &aclTable);
QByteArray RbtResRfTestMode(const QByteArray &data);

// --- Values read from a field (little-endian, weight 256).
QByteArray RbtResLINKPOLICY(qint32 value);
QByteArray RbtResBaudrate(qint32 value);
QByteArray RbtResPortsettings(qint32 value);
QByteArray RbtResFlowControl(qint32 value);
QByteArray RbtResPortStatus(qint32 value);
QByteArray RbtResRFCOMMReleaseReasons(qint32 value);
QByteArray RbtResEntryStatus(qint32 value);
QByteArray RbtResLinkTimeout(qint32 value);
QByteArray RbtResParityBit(qint32 value);
QByteArray RbtResStopBit(qint32 value);
QByteArray RbtResOPERATIONMODE(qint32 value);
QByteArray RbtResPORTSTOOPEN(qint32 value);
QByteArray RbtResForceMasterRole(qint32 value);
QByteArray RbtResEventFilter(qint32 value);
QByteArray RbtResLinkLatency(qint32 value);
QByteArray RbtResSdpRecode(qint32 value);
QByteArray RbtResAuthentication(qint32 value);
QByteArray RbtResEncryption(qint32 value);
QByteArray RbtResTestMode(qint32 value);
QByteArray RbtResInquiry(qint32 value);
QByteArray RbtResRSSI(qint32 value);

// --- Helpers the layouts share.
// The characters of data from pos (from 1) for count characters, clipped to
// the data; empty for a count of 0 or less or a position past the end.
QByteArray fieldText(const QByteArray &data, qint32 pos, qint32 count);
// The byte value (0 to 255) of the two characters at pos.
qint32 byteAt(const QByteArray &data, qint32 pos);

} // namespace RbtTerm
