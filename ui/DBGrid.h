// A grid over a data source, as the data forms show their tables. The grid shows the rows
// of the dataset's record-buffer window, in the dataset's order, through a data link whose
// buffer count is the number of rows that fit; it never walks the dataset to draw. Drawing
// reads each row by pointing the link's active record at that buffer and back, which moves
// no cursor and fires no event. The current record and the grid's current row follow each
// other; the keys, the wheel and the scroll bar move the dataset, and the grid follows its
// data events, so filters, index changes, inserts, deletes and refreshes show at once.
//
// Columns come from `SetColumns`, or, when none are given, from the dataset's visible
// fields (title the display label, width the display width in characters). An edited cell
// puts the dataset in the edit state and sets the field's text; a field error goes to the
// message service and leaves the cell as the field holds it.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DB.h"

class QScrollBar;
class QTableView;

namespace ui {

struct TDBGridColumn {
    std::string FieldName;
    std::string Title;  // empty: the field's display label
    int Width = 0;      // pixels; 0: the field's display width
    bool ReadOnly = false;
};

class TDBGrid;

// The rows of the link's window as a table model.
class TDBGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDBGridModel(TDBGrid& grid);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    friend class TDBGrid;
    void Reset();
    void RowChanged(int row);
    TDBGrid& grid_;
};

class TDBGrid : public QWidget {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    vcl::TDataSource* DataSource() const;
    void SetDataSource(vcl::TDataSource* source);
    // Fixed columns; an empty list goes back to the dataset's visible fields.
    void SetColumns(std::vector<TDBGridColumn> columns);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    // Whole-row selection (no cell is edited in place).
    void SetRowSelect(bool value);

    // A double click on a row, after that row became the current record.
    std::function<void()> OnDblClick;

    // The field of a column, or nil (no dataset, or no such field).
    vcl::TField* ColumnField(int column) const;
    int ColumnCount() const { return static_cast<int>(shown_.size()); }
    // The rows the grid shows and asks the data link to hold.
    int VisibleRowCount() const;
    QTableView* View() const { return view_; }
    QScrollBar* ScrollBar() const { return scrollBar_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Link;
    friend class TDBGridModel;

    void DataChanged();
    void RecordChanged(vcl::TField* field);
    void RebuildColumns();
    void SyncView(int column);
    void MoveBy(int distance);
    void First();
    void Last();
    void CurrentRowPicked(int row);
    void ScrollBarMoved(int value);
    void UpdateBufferCount();
    // Runs `action` on the dataset; a database error goes to the message service.
    template <class Action>
    void Guarded(Action action);

    std::unique_ptr<Link> link_;
    TDBGridModel model_;
    QTableView* view_;
    QScrollBar* scrollBar_;
    std::vector<TDBGridColumn> columns_;
    std::vector<TDBGridColumn> shown_;
    bool readOnly_ = false;
    bool rowSelect_ = false;
    bool syncing_ = false;
};

}  // namespace ui
