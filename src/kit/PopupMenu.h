#pragma once
// A popup menu (QComboBox underneath) with the program's selection rules:
//
//  - ListIndex() is the selected row from 0, -1 when no row is selected.
//  - Filling selects nothing: AddRow into an empty popup leaves ListIndex -1
//    (QComboBox would select row 0 by itself).
//  - setListIndex(i) from code raises Change every time, even when i is
//    already selected (QComboBox stays silent then). A row that does not exist
//    (below -1 or past the last row) is refused: nothing changes, no Change,
//    and the call returns false, so a caller that "ignores the error" just
//    ignores the result.
//  - The user choosing a row raises Change when the selection moves.
//  - Design-time values: setDesignListIndex() and the rows added while
//    building raise nothing. A window attaches its handlers (connects to
//    Change) only after it has applied the design-time values, so nothing
//    the window sets while building reaches a handler.
//  - DeleteAllRows() empties the popup quietly (ListIndex -1, no Change).
//
// Row texts are shown as they are: an "&" is an ampersand, not a mark.

#include <QComboBox>
#include <QStringList>
#include <QVariant>

namespace kt {

class PopupMenu : public QComboBox {
    Q_OBJECT
public:
    explicit PopupMenu(QWidget *parent = nullptr);

    void AddRow(const QString &text);
    void AddRows(const QStringList &texts);
    void DeleteAllRows();
    int ListCount() const { return count(); }
    // The text of row `row`; empty for a row that does not exist.
    QString List(int row) const;

    int ListIndex() const { return currentIndex(); }
    // Selects row i (-1: none) and raises Change; false (and nothing done)
    // when there is no such row.
    bool setListIndex(int i);
    // Design-time selection: quiet; a row that does not exist is ignored.
    void setDesignListIndex(int i);

    // The selected row's text, empty when none is selected.
    QString Text() const;

    QVariant RowTag(int row) const;
    void setRowTag(int row, const QVariant &tag);

    // Where the selected row's text is drawn, left of the drop-down arrow;
    // empty for a popup hardly wider than its arrow, which shows the arrow
    // alone.
    QRect textRect() const;

signals:
    // The selection changed (by the user) or was set from code.
    void Change();

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    bool mQuiet = false;
};

} // namespace kt
