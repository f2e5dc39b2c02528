/*
 * Implements a single-selection table list and the text model it fills by default. ListboxRows
 * keeps one text and one tag per column for each row, and reports each change through the model's
 * insert, remove, reset and data-changed notices, which the view redraws from. Listbox shows
 * whatever model setRowsModel gives it and keeps in mLast the row its last Change reported. It
 * raises Change only when the selection moves or setListIndex is called, and mQuiet silences the
 * selection handler while setListIndex moves the selection itself. Column widths from
 * setColumnWidths are applied again on each model change and resize.
 */
#include "kit/Listbox.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>

namespace kt {

// --- ListboxRows -----------------------------------------------------------------

ListboxRows::ListboxRows(int columns, QObject *parent)
    : QAbstractTableModel(parent)
    , mColumns(qMax(1, columns))
{}

// The headings need not match the column count: headerData reads each section by value, so a
// missing heading shows empty and extra ones are never asked for.
void ListboxRows::setHeadings(const QStringList &headings)
{
    mHeadings = headings;
    emit headerDataChanged(Qt::Horizontal, 0, mColumns - 1);
}

void ListboxRows::AddRow(const QString &first)
{
    // New rows go at the end, so with 3 rows the new one is row 3. Each row gets exactly mColumns
    // texts and tags, so data() and Cell can index any column below mColumns.
    const int row = int(mRows.size());
    beginInsertRows(QModelIndex(), row, row);
    Cells c;
    for (int i = 0; i < mColumns; ++i) {
        c.text.append(i == 0 ? first : QString());
        c.tag.append(QString());
    }
    mRows.append(c);
    endInsertRows();
}

void ListboxRows::RemoveRow(int row)
{
    if (row < 0 || row >= mRows.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    mRows.removeAt(row);
    endRemoveRows();
}

void ListboxRows::DeleteAllRows()
{
    // A reset rather than one removal per row; Listbox sets its reported selection back to -1 on
    // modelReset.
    beginResetModel();
    mRows.clear();
    endResetModel();
}

QString ListboxRows::Cell(int row, int column) const
{
    if (row < 0 || row >= mRows.size() || column < 0 || column >= mColumns)
        return QString();
    return mRows.at(row).text.at(column);
}

void ListboxRows::setCell(int row, int column, const QString &text)
{
    if (row < 0 || row >= mRows.size() || column < 0 || column >= mColumns)
        return;
    mRows[row].text[column] = text;
    const QModelIndex i = index(row, column);
    emit dataChanged(i, i);
}

int ListboxRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(mRows.size());
}

int ListboxRows::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : mColumns;
}

QVariant ListboxRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= mRows.size() || index.column() >= mColumns)
        return QVariant();
    const Cells &c = mRows.at(index.row());
    switch (role) {
    case Qt::DisplayRole: {
        // A cell shows at most this much: a saved request of 130,000 digits
        // is cut off by its column anyway, and eliding all of it to draw it
        // is slow.
        constexpr qsizetype kShown = 256;
        const QString &text = c.text.at(index.column());
        // Example: a 300-character text shows its first 256 characters and an ellipsis, while
        // CellTextRole still answers all 300.
        return text.size() > kShown ? text.left(kShown) + QChar(0x2026) : text;
    }
    case CellTextRole:
        return c.text.at(index.column());
    case CellTagRole:
        return c.tag.at(index.column());
    default:
        return QVariant();
    }
}

QVariant ListboxRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return mHeadings.value(section);
    return QVariant();
}

// --- Listbox ---------------------------------------------------------------------------

Listbox::Listbox(QWidget *parent)
    : QTableView(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setSortingEnabled(false);
    setWordWrap(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    // Every row the same height: the list never measures its rows.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setHighlightSections(false);
    setRowsModel(new ListboxRows(1, this));
    mRows = static_cast<ListboxRows *>(model());
}

void Listbox::setHeadings(const QStringList &headings)
{
    // A new model is made when the column count differs or another model was given (mRows null).
    // With an equal count the rows stay and only the headings change.
    if (!mRows || mRows->columnCount() != headings.size()) {
        auto *rows = new ListboxRows(int(headings.size()), this);
        setRowsModel(rows); // lets the former rows go
        mRows = rows;
    }
    mRows->setHeadings(headings);
}

void Listbox::setRowsModel(QAbstractItemModel *model)
{
    // The old rows are deleted later, and only when this list is their parent, so a model given
    // from outside is left to its owner.
    if (mRows && model != mRows) {
        ListboxRows *old = mRows;
        mRows = nullptr;
        setModel(model);
        if (old->parent() == this)
            old->deleteLater();
    } else {
        setModel(model);
    }
    // Rows have a fixed height of the font's line height plus 3 pixels, so a 13-pixel font gives
    // 16-pixel rows.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 3);
    // setModel brings a new selection model, so the handler is connected for each model. It
    // compares with mLast so that a selection ending where it was raises no Change.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (mQuiet)
            return;
        const int now = ListIndex();
        if (now != mLast) {
            mLast = now;
            emit Change();
        }
    });
    // A reset (all rows deleted) leaves nothing selected without a word.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { mLast = -1; });
    // After rows go, mLast is read again from the selection without a Change, so the next
    // comparison starts from the row selected now.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { mLast = ListIndex(); });
    applyColumnWidths();
}

void Listbox::setColumnWidths(const QString &widths)
{
    mWidths.clear();
    // Empty parts are skipped and each part is read as a whole number: "30,,40" gives 30 and 40,
    // and a part that is not a number gives 0.
    for (const QString &w : widths.split(QLatin1Char(','), Qt::SkipEmptyParts))
        mWidths.append(w.trimmed().toInt());
    applyColumnWidths();
}

void Listbox::applyColumnWidths()
{
    if (!model())
        return;
    const int columns = model()->columnCount();
    // The last column is never sized here; it stretches over the rest. With "30,40" and three
    // columns, column 0 gets 30 and column 1 gets 40; with two columns only the 30 is used.
    for (int i = 0; i < columns - 1 && i < mWidths.size(); ++i)
        horizontalHeader()->resizeSection(i, mWidths.at(i));
}

int Listbox::ListCount() const
{
    return model() ? model()->rowCount() : 0;
}

int Listbox::ListIndex() const
{
    const QItemSelection s = selectionModel() ? selectionModel()->selection() : QItemSelection();
    return s.isEmpty() ? -1 : s.first().top();
}

bool Listbox::setListIndex(int i)
{
    if (i < -1 || i >= ListCount())
        return false;
    // mQuiet stops the selection handler from reporting, so exactly one Change follows, even when
    // i was already selected.
    mQuiet = true;
    if (i < 0) {
        selectionModel()->clear();
    } else {
        selectionModel()->setCurrentIndex(model()->index(i, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    mQuiet = false;
    mLast = i;
    emit Change();
    return true;
}

QString Listbox::Cell(int row, int column) const
{
    if (!model() || row < 0 || row >= ListCount())
        return QString();
    // Reads CellTextRole, not DisplayRole, so the text comes back whole even when the list shows
    // it shortened.
    return model()->data(model()->index(row, column), CellTextRole).toString();
}

QString Listbox::CellTag(int row, int column) const
{
    if (!model() || row < 0 || row >= ListCount())
        return QString();
    return model()->data(model()->index(row, column), CellTagRole).toString();
}

void Listbox::ScrollToLast()
{
    scrollToBottom();
}

void Listbox::mousePressEvent(QMouseEvent *e)
{
    // A click below the rows selects none.
    if (!indexAt(e->position().toPoint()).isValid() && ListIndex() >= 0) {
        setFocus(Qt::MouseFocusReason);
        setListIndex(-1);
        e->accept();
        return;
    }
    QTableView::mousePressEvent(e);
}

void Listbox::mouseDoubleClickEvent(QMouseEvent *e)
{
    // DoubleClick follows the base handling and is raised wherever the double-click lands, on a
    // row or not.
    QTableView::mouseDoubleClickEvent(e);
    emit DoubleClick();
}

void Listbox::resizeEvent(QResizeEvent *e)
{
    QTableView::resizeEvent(e);
    // The header has just been resized, so the fixed widths are set again and the last column
    // stretches into the new width.
    applyColumnWidths();
}

} // namespace kt
