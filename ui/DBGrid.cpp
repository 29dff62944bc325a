// The data grid: a table view over the record-buffer window of a data link.
#include "DBGrid.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableView>
#include <QWheelEvent>
#include <algorithm>

#include "Cp1252Text.h"
#include "Services.h"

namespace ui {

// The grid's ear on the data source.
class TDBGrid::Link : public vcl::TDataLink {
public:
    explicit Link(TDBGrid& grid) : grid_(grid) {}
    // Leaves the data source without calling back into a grid being destroyed.
    void Detach() {
        // Must be set before the source is dropped, since dropping it raises the very events the
        // flag silences.
        detaching_ = true;
        SetDataSource(nullptr);
    }

protected:
    void ActiveChanged() override {
        if (detaching_) return;
        // Columns come first, because DataChanged picks the current cell from the column count.
        grid_.RebuildColumns();
        grid_.DataChanged();
    }
    void DataSetChanged() override {
        if (!detaching_) grid_.DataChanged();
    }
    void DataSetScrolled(int) override {
        // A scroll can shift every row of the window, so it is treated like a change of all data.
        if (!detaching_) grid_.DataChanged();
    }
    void LayoutChanged() override {
        if (detaching_) return;
        grid_.RebuildColumns();
        grid_.DataChanged();
    }
    void RecordChanged(vcl::TField* field) override {
        if (!detaching_) grid_.RecordChanged(field);
    }
    void EditingChanged() override {
        // Entering or leaving edit mode touches only the current record, so its row is repainted
        // and the rest is kept.
        if (!detaching_) grid_.RecordChanged(nullptr);
    }

private:
    TDBGrid& grid_;
    bool detaching_ = false;
};

// ---- model ----

TDBGridModel::TDBGridModel(TDBGrid& grid) : grid_(grid) {}

int TDBGridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // Rows are the records buffered by the link, not those of the dataset: a table of 1000 records
    // in a grid 20 rows high has at most 20 rows here. The row number is therefore a place in the
    // window and means another record after scrolling.
    return grid_.link_->Active() ? grid_.link_->RecordCount() : 0;
}

int TDBGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : grid_.ColumnCount();
}

QVariant TDBGridModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    vcl::TField* field = grid_.ColumnField(index.column());
    // ColumnField answers null for an inactive link, so the code below runs only with an open
    // dataset.
    if (field == nullptr || index.row() >= rowCount()) return {};
    // Read the row's buffer through the link's window: the active record points at it for
    // the read only, so no cursor moves and no event fires.
    vcl::TDataLink& link = *grid_.link_;
    const int saved = link.ActiveRecord();
    link.SetActiveRecord(index.row());
    std::string text;
    try {
        text = role == Qt::EditRole ? field->Text() : field->DisplayText();
    } catch (const vcl::Exception&) {
        text.clear();  // a value that cannot be shown draws as an empty cell
    }
    // Reached after a failed read too, because the catch swallows the error. If the active record
    // stayed on the painted row, later moves would be counted from the wrong place.
    link.SetActiveRecord(saved);
    return ToQString(text);
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section < 0 || section >= grid_.ColumnCount()) return {};
    const TDBGridColumn& column = grid_.shown_[static_cast<std::size_t>(section)];
    // The column's own title wins, then the field's display label, and the bare field name serves
    // when there is no such field.
    if (!column.Title.empty()) return ToQString(column.Title);
    vcl::TField* field = grid_.ColumnField(section);
    return ToQString(field != nullptr ? field->DisplayLabel() : column.FieldName);
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (!index.isValid() || index.column() >= grid_.ColumnCount()) return result;
    vcl::TField* field = grid_.ColumnField(index.column());
    // Grid, column, field and data source must all permit editing, and row selection rules it out.
    // setData tests these same flags, so the rule is kept in this one place.
    const bool editable = !grid_.readOnly_ && !grid_.rowSelect_ && !grid_.shown_[static_cast<std::size_t>(index.column())].ReadOnly &&
                          field != nullptr && field->CanModify() && !grid_.link_->ReadOnly();
    return editable ? result | Qt::ItemIsEditable : result;
}

bool TDBGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    vcl::TField* field = grid_.ColumnField(index.column());
    bool stored = false;
    grid_.Guarded([&] {
        vcl::TDataLink& link = *grid_.link_;
        // Edit works on the dataset's current record, so the cursor must first reach the edited
        // row. With the active record at 3 and a change in row 5, the dataset moves by 2.
        if (index.row() != link.ActiveRecord()) link.DataSet()->MoveBy(index.row() - link.ActiveRecord());
        if (!link.Edit()) return;
        field->SetText(FromQString(value.toString()));
        // Skipped when SetText throws, so a refused value answers false after Guarded has shown
        // the message.
        stored = true;
    });
    return stored;
}

void TDBGridModel::Reset() {
    // Nothing happens between the two calls because the model holds no data of its own. The pair
    // makes the view forget its current cell and selection and read everything again.
    beginResetModel();
    endResetModel();
}

void TDBGridModel::RowChanged(int row) {
    // An inactive link gives zero rows, so any row is refused here and no invalid index is built.
    if (row < 0 || row >= rowCount() || columnCount() == 0) return;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// ---- grid ----

TDBGrid::TDBGrid(QWidget* parent)
    : QWidget(parent),
      link_(std::make_unique<Link>(*this)),
      model_(*this),
      view_(new QTableView(this)),
      scrollBar_(new QScrollBar(Qt::Vertical, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view_);
    layout->addWidget(scrollBar_);
    view_->setModel(&model_);
    // The grid scrolls the dataset, never the view: the view only ever holds the window.
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    view_->setWordWrap(false);
    // The view's filter gets the keys; the one on its viewport gets the wheel and the size
    // changes.
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    // The selection model exists only after setModel, so this connection has to follow it.
    // syncing_ tells the user's choice from the grid's own selection in SyncView, which must not
    // move the dataset again.
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (!syncing_ && current.isValid()) CurrentRowPicked(current.row());
            });
    connect(view_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // The dataset is moved first, so the handler reads the record that was double-clicked. If
        // it is already current, the distance is 0 and nothing moves.
        if (index.isValid()) CurrentRowPicked(index.row());
        if (OnDblClick) OnDblClick();
    });
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) {
        if (!syncing_) ScrollBarMoved(value);
    });
}

TDBGrid::~TDBGrid() {
    // Leave the data source before the model and view go, so no event reaches them.
    link_->Detach();
}

vcl::TDataSource* TDBGrid::DataSource() const { return link_->DataSource(); }

void TDBGrid::SetDataSource(vcl::TDataSource* source) {
    link_->SetDataSource(source);
    // The window size is set before the data is shown, because it limits how many records the link
    // buffers and so how many rows appear.
    UpdateBufferCount();
    RebuildColumns();
    DataChanged();
}

void TDBGrid::SetColumns(std::vector<TDBGridColumn> columns) {
    columns_ = std::move(columns);
    RebuildColumns();
    DataChanged();
}

void TDBGrid::SetReadOnly(bool value) {
    readOnly_ = value;
    // The model's flags depend on this setting, and the reset makes the view ask for them again.
    DataChanged();
}

void TDBGrid::SetRowSelect(bool value) {
    rowSelect_ = value;
    view_->setSelectionBehavior(value ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    DataChanged();
}

vcl::TField* TDBGrid::ColumnField(int column) const {
    if (column < 0 || column >= ColumnCount() || !link_->Active()) return nullptr;
    // The field is looked up by name at each call, so no field pointer outlives a closed dataset.
    // A column whose name matches no field gives null and draws empty cells.
    return link_->DataSet()->FindField(shown_[static_cast<std::size_t>(column)].FieldName);
}

int TDBGrid::VisibleRowCount() const {
    const int rowHeight = std::max(1, view_->verticalHeader()->defaultSectionSize());
    // Only full rows count: a height of 210 with rows of 20 gives 10. The lower limits avoid a
    // division by zero and keep a window of one record while the grid has no height yet.
    return std::max(1, view_->viewport()->height() / rowHeight);
}

void TDBGrid::RebuildColumns() {
    // columns_ keeps what the program asked for and shown_ what is displayed. With columns_ empty,
    // the visible fields are taken afresh at each rebuild, so the grid follows a changed layout.
    shown_ = columns_;
    if (shown_.empty() && link_->Active()) {
        const vcl::TFields& fields = link_->DataSet()->Fields();
        for (int i = 0; i < fields.Count(); ++i) {
            if (fields[i]->Visible) shown_.push_back({fields[i]->FieldName(), {}, 0, false});
        }
    }
    // The view must know the new columns before their widths can be set below.
    model_.Reset();
    const int charWidth = view_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (int i = 0; i < ColumnCount(); ++i) {
        int width = shown_[static_cast<std::size_t>(i)].Width;
        if (width <= 0) {
            vcl::TField* field = ColumnField(i);
            int chars = field != nullptr ? field->DisplayWidth : 0;
            // Without a display width the field size counts, held between 4 and 40. With digits 7
            // pixels wide, a field of size 60 gets 40 * 7 + 12 = 292 pixels, and a column without
            // a field gets 10 * 7 + 12 = 82.
            if (chars <= 0 && field != nullptr) chars = std::clamp(field->Size(), 4, 40);
            if (chars <= 0) chars = 10;
            width = chars * charWidth + 12;
        }
        view_->setColumnWidth(i, width);
    }
}

void TDBGrid::DataChanged() {
    syncing_ = true;
    // Read before the reset, which clears the current cell. The column is then handed to SyncView,
    // so the user stays in it while the rows change; with no current cell it is 0.
    const int column = std::max(0, view_->currentIndex().column());
    model_.Reset();
    syncing_ = false;
    SyncView(column);
}

void TDBGrid::RecordChanged(vcl::TField*) {
    // The whole row is repainted, whichever field changed. A model reset would close an open cell
    // editor, so it is avoided here.
    if (link_->Active()) model_.RowChanged(link_->ActiveRecord());
}

// Carries the dataset's position over to the selected cell and the scroll bar, with syncing_ set
// so that their signals do not move the dataset in turn. The flag does not nest: it is false on
// return, whatever it was before.
void TDBGrid::SyncView(int column) {
    syncing_ = true;
    if (link_->Active() && link_->RecordCount() > 0 && ColumnCount() > 0) {
        // The column is limited to the last one, since a rebuild may have left fewer columns than
        // before.
        const QModelIndex current = model_.index(link_->ActiveRecord(), std::min(column, ColumnCount() - 1));
        QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
        if (rowSelect_) flags |= QItemSelectionModel::Rows;
        view_->selectionModel()->setCurrentIndex(current, flags);
    }
    vcl::TDataSet* dataSet = link_->Active() ? link_->DataSet() : nullptr;
    // While a search key is entered the record buffer holds the key, which has no record
    // number (the engine refuses to give one): the bar stays where it was.
    if (dataSet != nullptr && dataSet->State() == vcl::dsSetKey) {
        // This early way out must clear the flag too, or later clicks and scroll bar moves would
        // be ignored.
        syncing_ = false;
        return;
    }
    const int count = dataSet != nullptr ? dataSet->RecordCount() : 0;
    const int recNo = dataSet != nullptr ? dataSet->RecNo() : -1;
    if (dataSet == nullptr || dataSet->IsEmpty()) {
        scrollBar_->setRange(0, 0);
    } else if (count > 0 && recNo > 0) {
        // Record numbers start at 1 and the bar at 0: record 120 of 500 gives the range 0 to 499
        // and the value 119.
        scrollBar_->setRange(0, count - 1);
        scrollBar_->setPageStep(VisibleRowCount());
        scrollBar_->setValue(recNo - 1);
    } else {
        // Without record numbers the bar tells only the ends and the middle.
        scrollBar_->setRange(0, 2);
        scrollBar_->setPageStep(1);
        scrollBar_->setValue(dataSet->Bof() ? 0 : dataSet->Eof() ? 2 : 1);
    }
    syncing_ = false;
}

template <class Action>
void TDBGrid::Guarded(Action action) {
    try {
        action();
    } catch (const vcl::EAbort&) {
        // A handler ended the operation silently.
    } catch (const vcl::Exception& e) {
        ShowError("Error", e.Message);
        // After an error the view may show a cell the dataset never reached, so it is put back on
        // the actual record. An abort above leaves the view as it is.
        DataChanged();
    }
}

void TDBGrid::MoveBy(int distance) {
    // A zero distance ends here, so picking the current row again does not touch the dataset.
    if (!link_->Active() || distance == 0) return;
    Guarded([&] { link_->DataSet()->MoveBy(distance); });
}

void TDBGrid::First() {
    if (link_->Active()) Guarded([&] { link_->DataSet()->First(); });
}

void TDBGrid::Last() {
    if (link_->Active()) Guarded([&] { link_->DataSet()->Last(); });
}

// Rows of the window follow the dataset's order, so a difference of rows is a distance in records:
// from active record 4 to row 7 is a move by 3.
void TDBGrid::CurrentRowPicked(int row) { MoveBy(row - link_->ActiveRecord()); }

void TDBGrid::ScrollBarMoved(int value) {
    if (!link_->Active()) return;
    vcl::TDataSet* dataSet = link_->DataSet();
    if (dataSet->State() == vcl::dsSetKey) return;
    // A maximum of 2 alone does not mark the bar without record numbers, because a dataset of
    // three numbered records has it too. The second test separates the two cases.
    if (scrollBar_->maximum() == 2 && !(dataSet->RecordCount() > 0 && dataSet->RecNo() > 0)) {
        if (value == 0) First();
        else if (value == 2) Last();
        else SyncView(view_->currentIndex().column());
        return;
    }
    // The bar starts at 0 and RecNo at 1: dragging to 49 while on record 20 moves by 30, to record
    // 50.
    MoveBy(value - (dataSet->RecNo() - 1));
}

void TDBGrid::UpdateBufferCount() { link_->SetBufferCount(VisibleRowCount()); }

void TDBGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateBufferCount();
}

bool TDBGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport()) {
        if (event->type() == QEvent::Resize) UpdateBufferCount();
        if (event->type() == QEvent::Wheel) {
            // One wheel notch is 120 units and positive when turned away from the user, so the
            // sign is reversed to move towards earlier records.
            const int notches = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
            MoveBy(-notches);
            // Taking the event keeps the view from scrolling by itself.
            return true;
        }
        return false;
    }
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool control = key->modifiers() & Qt::ControlModifier;
        switch (key->key()) {
            // These keys move the dataset and are kept from the view, whose own handling would
            // stop at the edge of the window. The selection then follows through the link's events
            // and SyncView.
            case Qt::Key_Up: MoveBy(-1); return true;
            case Qt::Key_Down: MoveBy(1); return true;
            case Qt::Key_PageUp: MoveBy(-VisibleRowCount()); return true;
            case Qt::Key_PageDown: MoveBy(VisibleRowCount()); return true;
            case Qt::Key_Home:
                // Without Ctrl, Home and End go on to the table view, which moves within the row.
                if (!control) return false;
                First();
                return true;
            case Qt::Key_End:
                if (!control) return false;
                Last();
                return true;
            default: return false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ui
