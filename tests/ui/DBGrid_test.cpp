// The data grid over a data source: what it shows, how the current record and the grid's
// row follow each other, that the dataset's changes show at once, and that drawing reads
// only the buffered window (a 100,000-row dataset).
#include "DBGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableView>
#include <gtest/gtest.h>

#include "../vcl/TestDataSet.h"
#include "Cp1252Text.h"
#include "RowNumberDataSet.h"
#include "ScriptedServices.h"

namespace {

using ui::TDBGrid;
using uitest::TRowNumberDataSet;

// Reads what the view would draw. The row counts from the top of the grid's window and not from
// the start of the dataset: after a jump to the end, row 0 is no longer record 1.
QString Cell(TDBGrid& grid, int row, int column) {
    QAbstractItemModel* model = grid.View()->model();
    return model->data(model->index(row, column), Qt::DisplayRole).toString();
}

// Also a row of the window; -1 when the view has no current cell.
int CurrentRow(TDBGrid& grid) { return grid.View()->currentIndex().row(); }

// A grid over 100,000 generated rows. The dataset counts its record reads and scroll events, which
// lets the tests tell how much work the grid causes.
class BigGrid : public testing::Test {
protected:
    void SetUp() override {
        dataSet.Open();
        source.SetDataSet(&dataSet);
        grid.resize(420, 300);
        grid.SetColumns({{"Id", "Number", 80, false}, {"Name", "", 0, false}});
        grid.SetDataSource(&source);
        grid.show();
        QApplication::processEvents();
        // Filling the window for the first time reads records, so the counters start from zero
        // only after the grid has been shown.
        dataSet.Reads = 0;
        dataSet.Scrolls = 0;
    }

    // Keys go to the inner table view, not to the grid around it.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(grid.View(), &press);
    }

    // The order matters on destruction: the grid goes first, then the source, then the dataset
    // they depend on.
    TRowNumberDataSet dataSet{100000};
    vcl::TDataSource source{nullptr};
    TDBGrid grid;
};

TEST_F(BigGrid, ShowsTheWindowOfRowsInTheDataSetsOrderWithTitlesAndWidths) {
    const int rows = grid.VisibleRowCount();
    ASSERT_GT(rows, 3);
    // The model holds only the rows in view, not one for each of the 100,000 records.
    EXPECT_EQ(grid.View()->model()->rowCount(), rows);
    EXPECT_EQ(Cell(grid, 0, 0), "1");
    EXPECT_EQ(Cell(grid, 0, 1), "Row 000001");
    // The window starts at record 1, so its last row shows the record whose number equals the row
    // count: with 10 rows, row 9 shows record 10.
    EXPECT_EQ(Cell(grid, rows - 1, 1), ui::ToQString(TRowNumberDataSet::NameOf(rows)));
    QAbstractItemModel* model = grid.View()->model();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Number");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Name");  // the display label
    EXPECT_EQ(grid.View()->columnWidth(0), 80);
    // A read-only dataset gives no editable cell.
    EXPECT_FALSE(model->flags(model->index(0, 1)) & Qt::ItemIsEditable);
}

TEST_F(BigGrid, DrawingReadsNoRecordAndFiresNoScroll) {
    // Moves from record 1 to 6, which is row 5 of the window. The move itself scrolls, so the
    // counters are cleared after it.
    dataSet.MoveBy(5);
    const int recNo = dataSet.RecNo();
    dataSet.Reads = 0;
    dataSet.Scrolls = 0;
    // Draws the whole grid before it returns, so any read made for drawing has been counted by the
    // checks below.
    const QPixmap picture = grid.grab();
    picture.save(QStringLiteral(TEST_BINARY_DIR "/DBGrid_100000_rows.png"));
    EXPECT_EQ(dataSet.Reads, 0);
    EXPECT_EQ(dataSet.Scrolls, 0);
    EXPECT_EQ(dataSet.RecNo(), recNo);
    EXPECT_EQ(CurrentRow(grid), 5);
}

TEST_F(BigGrid, JumpingToTheEndReadsAboutOneWindow) {
    dataSet.Last();
    const int rows = grid.VisibleRowCount();
    // One window of records plus two to spare; the bound rules out walking through the dataset to
    // reach its end.
    EXPECT_LE(dataSet.Reads, rows + 2);
    EXPECT_EQ(Cell(grid, rows - 1, 0), "100000");
    EXPECT_EQ(CurrentRow(grid), rows - 1);
    // The bar counts from 0 and records from 1, so record 100000 is value 99999.
    EXPECT_EQ(grid.ScrollBar()->value(), 99999);
    EXPECT_EQ(grid.ScrollBar()->maximum(), 99999);
}

TEST_F(BigGrid, CurrentRecordAndCurrentRowFollowEachOther) {
    // Record 4 is still inside the window, so only the current row changes.
    dataSet.MoveBy(3);
    EXPECT_EQ(CurrentRow(grid), 3);
    // The user picks a row: the dataset moves there.
    QAbstractItemModel* model = grid.View()->model();
    grid.View()->setCurrentIndex(model->index(1, 0));
    EXPECT_EQ(dataSet.RecNo(), 2);
    // Keys past the window's last row scroll the dataset, and the window with it.
    const int rows = grid.VisibleRowCount();
    dataSet.First();
    // With 10 rows, nine presses reach the last row at record 10; the tenth moves the dataset to
    // record 11 and shifts the window by one, while the current row stays 9.
    for (int i = 0; i < rows; ++i) Key(Qt::Key_Down);
    EXPECT_EQ(dataSet.RecNo(), rows + 1);
    EXPECT_EQ(CurrentRow(grid), rows - 1);
    EXPECT_EQ(Cell(grid, rows - 1, 0), QString::number(rows + 1));
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(dataSet.RecNo(), 100000);
    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(dataSet.RecNo(), 1);
    // The scroll bar moves the dataset to the record of its value.
    grid.ScrollBar()->setValue(49999);
    // Value 49999 is record 50000. Its place in the window is not fixed, so the next check looks
    // it up through the current row.
    EXPECT_EQ(dataSet.RecNo(), 50000);
    EXPECT_EQ(Cell(grid, CurrentRow(grid), 0), "50000");
}

// The rows dataset with the engine's key search: while the key is entered the active
// buffer holds the key, and asking for a record number raises, as the engine does.
class TKeyedRows : public TRowNumberDataSet {
public:
    using TRowNumberDataSet::TRowNumberDataSet;
    // The state is set before the event goes out, so the grid refreshes while a record number
    // cannot be had.
    void SetKey() {
        SetState(vcl::dsSetKey);
        DataEvent(vcl::deDataSetChange, 0);
    }
    // Only returns to browsing and announces it; nothing is stored and the dataset's position is
    // unchanged.
    void Post() override {
        SetState(vcl::dsBrowse);
        DataEvent(vcl::deDataSetChange, 0);
    }

protected:
    int GetRecNo() const override {
        if (State() == vcl::dsSetKey) vcl::DatabaseError("No record number while a key is entered", this);
        return TRowNumberDataSet::GetRecNo();
    }
};

// The grid has to get through a dataset event without asking for the record number. Record 10 of
// 50 gives the bar value 9 and maximum 49, and both must survive the key entry.
TEST(KeySearchGrid, EnteringAKeyLeavesTheBarWhereItWasAndLeavingItFollowsTheRecordAgain) {
    TKeyedRows dataSet(50);
    vcl::TDataSource source(nullptr);
    TDBGrid grid;
    dataSet.Open();
    source.SetDataSet(&dataSet);
    grid.resize(420, 300);
    grid.SetDataSource(&source);
    grid.show();
    QApplication::processEvents();
    dataSet.MoveBy(9);
    ASSERT_EQ(grid.ScrollBar()->value(), 9);

    dataSet.SetKey();
    EXPECT_EQ(grid.ScrollBar()->value(), 9);
    EXPECT_EQ(grid.ScrollBar()->maximum(), 49);
    grid.ScrollBar()->setValue(30);  // the user drags the bar meanwhile: nothing moves
    EXPECT_EQ(dataSet.State(), vcl::dsSetKey);
    // Back in browse state the grid can read the number again and must pull the bar from 30 back
    // to 9.
    dataSet.Post();
    EXPECT_EQ(dataSet.RecNo(), 10);
    EXPECT_EQ(grid.ScrollBar()->value(), 9);
}

// An editable dataset of a few rows (the framework's test dataset).
class EditGrid : public testing::Test {
protected:
    void SetUp() override {
        dataSet.FieldDefs().Add("Code", vcl::ftString, 8);
        dataSet.FieldDefs().Add("Num", vcl::ftInteger);
        dataSet.Open();
        // Naming std::pair for the first element fixes the type of the list; the bare braces after
        // it convert to that type.
        for (const auto& [code, num] : {std::pair{"ESSA", 1}, {"EKCH", 2}, {"ENGM", 3}, {"ESGG", 4}})
            dataSet.AppendRecord({vcl::Variant(code), vcl::Variant(num)});
        dataSet.First();
        source.SetDataSet(&dataSet);
        grid.resize(300, 300);
        // The last value of each column is its read-only flag: Code refuses edits, Num accepts
        // them.
        grid.SetColumns({{"Code", "", 0, true}, {"Num", "", 0, false}});
        grid.SetDataSource(&source);
        grid.show();
        QApplication::processEvents();
    }

    // The few records all fit into the window, so here the row count equals the number of records
    // shown.
    int Rows() { return grid.View()->model()->rowCount(); }
    // Made anew for each use, because a model index must not be kept across changes of the model.
    QModelIndex Index(int row, int column) { return grid.View()->model()->index(row, column); }

    testds::TTestDataSet dataSet;
    vcl::TDataSource source{nullptr};
    TDBGrid grid;
};

TEST_F(EditGrid, FilterInsertDeleteAndRefreshShowAtOnce) {
    ASSERT_EQ(Rows(), 4);
    // The asterisk matches any ending, so ESSA and ESGG pass. The filter takes effect when
    // SetFiltered turns it on.
    dataSet.SetFilter("Code = 'ES*'");
    dataSet.SetFiltered(true);
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Cell(grid, 1, 0), "ESGG");
    dataSet.SetFiltered(false);
    EXPECT_EQ(Rows(), 4);

    dataSet.Last();
    // Insert places the new row before the current one: it takes row 3 and ESGG moves down to row
    // 4.
    dataSet.Insert();
    EXPECT_EQ(Rows(), 5);
    EXPECT_EQ(CurrentRow(grid), 3);  // the new row stands before the last one
    dataSet.Cancel();
    EXPECT_EQ(Rows(), 4);

    dataSet.First();
    dataSet.Delete();
    EXPECT_EQ(Rows(), 3);
    EXPECT_EQ(Cell(grid, 0, 0), "EKCH");
    dataSet.Refresh();
    EXPECT_EQ(Rows(), 3);

    dataSet.Close();
    EXPECT_EQ(Rows(), 0);
    dataSet.Open();
    EXPECT_EQ(Rows(), 3);
    EXPECT_EQ(Cell(grid, 0, 0), "EKCH");
}

TEST_F(EditGrid, EditedCellsGoThroughTheFieldAndReadOnlyColumnsRefuse) {
    QAbstractItemModel* model = grid.View()->model();
    EXPECT_FALSE(model->flags(Index(1, 0)) & Qt::ItemIsEditable);  // the column is read-only
    ASSERT_TRUE(model->flags(Index(1, 1)) & Qt::ItemIsEditable);
    // The model refuses the write itself and does not rely on the view having checked the flags.
    EXPECT_FALSE(model->setData(Index(1, 0), "XXXX", Qt::EditRole));

    // The dataset stands on row 0, so the grid has to move it to row 1 before it starts the edit;
    // otherwise ESSA would get the 42.
    EXPECT_TRUE(model->setData(Index(1, 1), "42", Qt::EditRole));
    EXPECT_EQ(dataSet.State(), vcl::dsEdit);
    EXPECT_EQ(dataSet.FieldByName("Code")->AsString(), "EKCH");  // the edit moved to the row
    dataSet.Post();
    EXPECT_EQ(Cell(grid, 1, 1), "42");
    // Leaving the row and returning makes the value come from the stored record.
    dataSet.First();
    dataSet.Next();
    EXPECT_EQ(dataSet.FieldByName("Num")->AsInteger(), 42);

    grid.SetReadOnly(true);
    EXPECT_FALSE(model->flags(Index(1, 1)) & Qt::ItemIsEditable);
}

// Selecting whole rows turns editing off even for the writable Num column.
TEST_F(EditGrid, WholeRowSelectionEditsNothingAndADoubleClickPicksTheRowFirst) {
    grid.SetRowSelect(true);
    QAbstractItemModel* model = grid.View()->model();
    EXPECT_FALSE(model->flags(Index(1, 1)) & Qt::ItemIsEditable);
    std::string picked;
    grid.OnDblClick = [&] { picked = dataSet.FieldByName("Code")->AsString(); };
    // No mouse press comes before this signal, so the grid itself must move the dataset to row 2
    // before it calls the handler.
    emit grid.View()->doubleClicked(Index(2, 1));
    EXPECT_EQ(picked, "ENGM");
    EXPECT_EQ(grid.View()->selectionModel()->selectedRows().size(), 1);
}

// The conversion error must not escape through the model's setData: it becomes a message, the call
// returns false and the cell still shows 3.
TEST_F(EditGrid, AFieldErrorGoesToTheMessageService) {
    scripted::TScriptedServices services;
    services.Messages.Expect("Error", "'abc' is not a valid integer value for field 'Num'");
    QAbstractItemModel* model = grid.View()->model();
    EXPECT_FALSE(model->setData(Index(2, 1), "abc", Qt::EditRole));
    EXPECT_EQ(Cell(grid, 2, 1), "3");
}

}  // namespace
