#pragma once
// The rows of the RBT-001 packet log as the list shows them: "#", "Type" and
// "Data" over the compact packet log of the core, each row on the colour of
// its packet type. Rows are appended in batches (one insertion per framing
// pass), never one item object per cell.

#include "windows/rbt/core/RbtFramer.h"

#include <QAbstractTableModel>

class RbtLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RbtLogModel(QObject *parent = nullptr);

    // Adds one row per packet (hex text), in order, as one insertion.
    void appendPackets(const QList<QByteArray> &hexes);
    // Removes every row; numbering starts again from 1.
    void clear();
    const RbtTerm::RbtPacketLog &log() const { return mLog; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    RbtTerm::RbtPacketLog mLog;
};
