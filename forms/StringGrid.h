// The string grid of the data forms: a table of texts addressed as (column, row), where the
// first `FixedRows` rows and `FixedCols` columns are headings the user cannot edit. Cells
// hold Windows-1252 text like every text inside the programs.
//
// The row count is logical: lowering it hides the rows beyond it and raising it shows them
// again with what they held, so a grid whose size follows its caller never loses what the
// user typed. A cell outside the logical grid reads as an empty text and cannot be written.
#pragma once

#include <QTableWidget>

#include <string>

class TStringGrid : public QTableWidget {
    Q_OBJECT
public:
    TStringGrid(int cols, int rows, int fixedCols, int fixedRows, QWidget* parent = nullptr);

    std::string Cell(int col, int row) const;
    void SetCell(int col, int row, const std::string& text);

    int RowCount() const { return rowCount_; }
    void SetRowCount(int rows);
    int ColCount() const { return columnCount(); }
    int FixedRows() const { return fixedRows_; }
    int FixedCols() const { return fixedCols_; }

    // The current cell; -1 when there is none.
    int Col() const { return currentColumn(); }
    int Row() const { return currentRow(); }
    void SetCurrent(int col, int row) { setCurrentCell(row, col); }

    void SetColWidth(int col, int width) { setColumnWidth(col, width); }
    void SetDefaultColWidth(int width);
    void SetDefaultRowHeight(int height);
    void SetEditable(bool editable);

private:
    QTableWidgetItem* Item(int col, int row);
    void StyleRow(int row);

    int rowCount_ = 0;
    int fixedCols_ = 0;
    int fixedRows_ = 0;
    bool editable_ = true;
};
