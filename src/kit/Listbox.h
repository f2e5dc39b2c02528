#pragma once
// A list box: rows of cells under a heading row, single selection.
//
//  - ListIndex() is the selected row, -1 when none. setListIndex(i) from code
//    raises Change every time (also when i is already selected); the user
//    selecting a row, or clicking below the rows (which selects none), raises
//    Change when the selection moves. DoubleClick is raised by a double-click
//    anywhere in the list; the handler reads ListIndex().
//  - The rows come from a model. By default the list keeps its own rows of
//    texts (ListboxRows: AddRow, RemoveRow, Cell, setCell, DeleteAllRows); a
//    long list gives its own model, which answers CellTextRole with the
//    whole cell text (DisplayRole may shorten it for drawing),
//    CellTagRole with the cell's tag and Qt::BackgroundRole with the row's
//    colour.
//  - Column widths as the layouts give them ("30,40"): the listed columns get
//    those widths, the last column takes the rest.
//  - ScrollToLast() brings the newest rows into view.

#include <QAbstractTableModel>
#include <QStringList>
#include <QTableView>

namespace kt {

enum ListboxRole {
    CellTextRole = Qt::UserRole + 1,
    CellTagRole,
};

// Rows of texts with a tag per cell, for short lists.
class ListboxRows : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ListboxRows(int columns, QObject *parent = nullptr);

    void setHeadings(const QStringList &headings);
    // Appends a row whose first cell is `first` and the others empty.
    void AddRow(const QString &first);
    void RemoveRow(int row);
    void DeleteAllRows();
    QString Cell(int row, int column) const;
    void setCell(int row, int column, const QString &text);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Cells {
        QStringList text;
        QStringList tag;
    };
    int mColumns;
    QStringList mHeadings;
    QList<Cells> mRows;
};

class Listbox : public QTableView {
    Q_OBJECT
public:
    explicit Listbox(QWidget *parent = nullptr);

    // A list of its own rows (ListboxRows) with these headings.
    void setHeadings(const QStringList &headings);
    // Another model in place of the list's own rows (the list does not own it).
    void setRowsModel(QAbstractItemModel *model);
    // "30,40": widths of the first columns; the last column takes the rest.
    void setColumnWidths(const QString &widths);

    // The list's own rows; nullptr when another model was given.
    ListboxRows *rows() const { return mRows; }

    int ListCount() const;
    int ListIndex() const;
    // Selects row i (-1: none) and raises Change; false, and nothing done,
    // for a row that does not exist.
    bool setListIndex(int i);
    // The whole text and the tag of a cell; empty outside the rows.
    QString Cell(int row, int column) const;
    QString CellTag(int row, int column) const;
    void ScrollToLast();

signals:
    void Change();
    void DoubleClick();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void modelChanged();
    void applyColumnWidths();

    ListboxRows *mRows = nullptr;
    QList<int> mWidths;
    bool mQuiet = false;
    int mLast = -1; // the selection Change last reported
};

} // namespace kt
