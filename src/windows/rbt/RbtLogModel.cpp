#include "windows/rbt/RbtLogModel.h"

#include "kit/Listbox.h"

#include <QBrush>
#include <QColor>

namespace {

// A cell shows at most this much of a packet; the rest would be cut off by
// the column anyway, and drawing 130,000 digits to elide them is slow.
constexpr qsizetype kShownDigits = 256;

} // namespace

RbtLogModel::RbtLogModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

void RbtLogModel::appendPackets(const QList<QByteArray> &hexes)
{
    if (hexes.isEmpty())
        return;
    const int first = int(mLog.size());
    beginInsertRows(QModelIndex(), first, first + int(hexes.size()) - 1);
    for (const QByteArray &h : hexes)
        mLog.SetCmdLst(h);
    endInsertRows();
}

void RbtLogModel::clear()
{
    beginResetModel();
    mLog.clear();
    endResetModel();
}

int RbtLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(qMin<qsizetype>(mLog.size(), std::numeric_limits<int>::max()));
}

int RbtLogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant RbtLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= mLog.size())
        return QVariant();
    const qsizetype row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case kt::CellTextRole:
        switch (index.column()) {
        case 0:
            return QString::number(row + 1);
        case 1:
            return QString::fromLatin1(mLog.type(row));
        default: {
            const QByteArray hex = mLog.hex(row);
            if (role == Qt::DisplayRole && hex.size() > kShownDigits)
                return QString::fromLatin1(hex.left(kShownDigits)) + QChar(0x2026);
            return QString::fromLatin1(hex);
        }
        }
    case kt::CellTagRole:
        return index.column() == 1 ? QVariant(QString::fromLatin1(mLog.type(row))) : QVariant(QString());
    case Qt::BackgroundRole:
        // Every cell of a row on its type's colour; a row of no known type
        // keeps the list's own background.
        if (const std::optional<quint32> rgb = RbtTerm::rowColour(mLog.type(row)))
            return QBrush(QColor::fromRgb(QRgb(*rgb)));
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant RbtLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char *const kHeadings[] = {"#", "Type", "Data"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3)
        return QString::fromLatin1(kHeadings[section]);
    return QVariant();
}
