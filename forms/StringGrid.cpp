// The string grid; see StringGrid.h.
#include "StringGrid.h"

#include <QHeaderView>

#include "Cp1252Text.h"

// A grid of texts addressed as (column, row), the reverse of the order Qt uses, laid over a
// QTableWidget. The base table starts with no rows and the constructor ends with SetRowCount, so
// rows are added in one place, where StyleRow gives every new cell an item with the right flags.
// That call needs the fixed counts already set, because Item decides from them which cells are
// headings.
TStringGrid::TStringGrid(int cols, int rows, int fixedCols, int fixedRows, QWidget* parent)
    : QTableWidget(0, cols, parent), fixedCols_(fixedCols), fixedRows_(fixedRows) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    SetDefaultRowHeight(18);
    SetRowCount(rows);
}

// Creates the item on first use and hands it to the table, which owns it. Callers check the range
// first.
QTableWidgetItem* TStringGrid::Item(int col, int row) {
    QTableWidgetItem* cell = item(row, col);
    if (cell == nullptr) {
        cell = new QTableWidgetItem();
        const bool fixed = row < fixedRows_ || col < fixedCols_;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (!fixed && editable_) flags |= Qt::ItemIsEditable;
        cell->setFlags(flags);
        if (fixed) cell->setBackground(palette().button());
        setItem(row, col, cell);
    }
    return cell;
}

std::string TStringGrid::Cell(int col, int row) const {
    if (col < 0 || col >= columnCount() || row < 0 || row >= rowCount_) return {};
    const QTableWidgetItem* cell = item(row, col);
    return cell ? ui::FromQString(cell->text()) : std::string();
}

void TStringGrid::SetCell(int col, int row, const std::string& text) {
    if (col < 0 || col >= columnCount() || row < 0 || row >= rowCount_) return;
    Item(col, row)->setText(ui::ToQString(text));
}

void TStringGrid::StyleRow(int row) {
    for (int col = 0; col < columnCount(); ++col) Item(col, row);
}

// Rows are only ever added to the base table. Going from 5 to 3 hides rows 3 and 4 with their
// texts, and going back to 5 shows them unchanged.
void TStringGrid::SetRowCount(int rows) {
    if (rows < 0) rows = 0;
    const int held = rowCount();
    if (rows > held) {
        setRowCount(rows);
        for (int row = held; row < rows; ++row) StyleRow(row);
    }
    for (int row = 0; row < rowCount(); ++row) setRowHidden(row, row >= rows);
    rowCount_ = rows;
}

// Overwrites every column's width, so single widths must be set afterwards.
void TStringGrid::SetDefaultColWidth(int width) {
    horizontalHeader()->setDefaultSectionSize(width);
    for (int col = 0; col < columnCount(); ++col) setColumnWidth(col, width);
}

void TStringGrid::SetDefaultRowHeight(int height) {
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(height);
}

// Existing items, hidden rows included, are changed here; later ones take the flag from editable_
// in Item.
void TStringGrid::SetEditable(bool editable) {
    editable_ = editable;
    setEditTriggers(editable ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < rowCount(); ++row)
        for (int col = 0; col < columnCount(); ++col)
            if (QTableWidgetItem* cell = item(row, col); cell && row >= fixedRows_ && col >= fixedCols_)
                cell->setFlags(editable ? cell->flags() | Qt::ItemIsEditable : cell->flags() & ~Qt::ItemIsEditable);
}
