// The aircraft and flight-plan pickers; see FindAcft.h.
#include "FindAcft.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "Cp1252Text.h"
#include "EditAcft.h"
#include "EventRules.h"
#include "FormSupport.h"
#include "MainWindow.h"
#include "Services.h"
#include "SysUtils.h"
#include "VODMainTable.h"

namespace {

// The number of rows Page Up and Page Down move.
constexpr int PageRows = 11;

QPushButton* Button(const char* name, const char* caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    return button;
}

}  // namespace

// Adds no columns, buttons or layout: the derived constructors do that and connect the grid and
// navigator to source_. The table belongs to the main window and is held by reference, so it must
// outlive the dialog, and a row chosen here is the current row there as well.
TFindForm::TFindForm(QWidget* owner, IMainWindow& main, const std::string& tableName)
    : QDialog(owner), main_(main), table_(main.Table(tableName)) {
    source_ = std::make_unique<vcl::TDataSource>(nullptr);
    source_->SetDataSet(&table_);

    DBGrid1 = new ui::TDBGrid(this);
    DBGrid1->setObjectName("DBGrid1");
    DBGrid1->SetRowSelect(true);
    Search = new QLineEdit(this);
    Search->setObjectName("Search");
    ui::RestrictToCp1252(Search);
    ui::SetHint(Search, "Search string");
    DBNavigator1 = new ui::TDBNavigator(this);
    DBNavigator1->setObjectName("DBNavigator1");
    Label1 = new QLabel("Enter a new name and click OK.", this);
    Label1->setObjectName("Label1");
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->hide();

    ui::OnChange(Search, [this] { SearchChange(); });
    // The key preview: the form sees the keys of the grid and of Search first.
    Search->installEventFilter(this);
    DBGrid1->View()->installEventFilter(this);
}

// source_ is a member and goes right after this body, while the child controls live until the Qt
// base class deletes them. Without the two calls they would refer to a dead source in between.
TFindForm::~TFindForm() {
    // The grid and navigator leave the source before it goes.
    DBGrid1->SetDataSource(nullptr);
    DBNavigator1->SetDataSource(nullptr);
}

void TFindForm::SearchChange() {
    // The index comes first because FindNearest compares the text with the key of the current
    // index. The table stays on the Name index afterwards.
    table_.SetIndexName("Name");
    table_.FindNearest({vcl::Variant(ui::Text(Search))});
}

bool TFindForm::FormKeyDown(int key) {
    bool navigation = true;
    switch (key) {
        case Qt::Key_End: table_.Last(); break;
        case Qt::Key_Home: table_.First(); break;
        case Qt::Key_PageDown: table_.MoveBy(PageRows); break;
        case Qt::Key_PageUp: table_.MoveBy(-PageRows); break;
        case Qt::Key_Down: table_.Next(); break;
        case Qt::Key_Up: table_.Prior(); break;
        default: navigation = false;
    }
    Search->setFocus();
    return navigation;
}

bool TFindForm::eventFilter(QObject* watched, QEvent* event) {
    // A navigation key is swallowed, so that the grid does not move a second time after the table
    // has moved, and Home and End do not move the caret in Search. Other keys and events go on to
    // the watched control.
    if (event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(event)->key())) return true;
    return QDialog::eventFilter(watched, event);
}

void TFindForm::FormShow() { Search->setFocus(); }

void TFindForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    forms::TakeOwnerColor(this);
    FormShow();
}

void TFindForm::ShowAsNamePrompt(const std::string& caption) {
    Label1->show();
    DBNavigator1->hide();
    setWindowTitle(ui::ToQString(caption));
}

// ---- aircraft ----

TFindAcftForm::TFindAcftForm(QWidget* owner, IMainWindow& main) : TFindForm(owner, main, "Aircraft") {
    setObjectName("FindAcftForm");
    setWindowTitle("Find Aircraft");
    DBGrid1->SetColumns({{"Name", "", 110}, {"Model", "", 110}, {"Remark", "", 160}});
    DBGrid1->SetDataSource(source_.get());
    DBNavigator1->SetDataSource(source_.get());
    DBNavigator1->SetHints({"First Aircraft", "Previous Aircraft", "Next Aircraft", "Last Aircraft",
                            "Delete Aircraft", "Refresh"});
    BitBtn1 = Button("BitBtn1", "OK", this);
    BitBtn2 = Button("BitBtn2", "Cancel", this);
    FindAircraftMenu = new QMenu(this);
    FindAircraftMenu->setObjectName("FindAircraftMenu");
    EditAircraft1 = FindAircraftMenu->addAction("Edit Aircraft");
    EditAircraft1->setObjectName("EditAircraft1");
    DBGrid1->View()->setContextMenuPolicy(Qt::CustomContextMenu);
    // The view reports the position in the coordinates of its viewport, so it is mapped from
    // there; mapped from the view itself, the menu would be off by the size of the headers.
    connect(DBGrid1->View(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { FindAircraftMenu->popup(DBGrid1->View()->viewport()->mapToGlobal(at)); });
    connect(EditAircraft1, &QAction::triggered, this, [this] { EditAircraft1Click(); });
    DBGrid1->OnDblClick = [this] { DBGrid1DblClick(); };
    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1, 1);
    layout->addWidget(Label1);
    auto* row = new QHBoxLayout();
    row->addWidget(Search, 1);
    row->addWidget(DBNavigator1);
    row->addWidget(BitBtn1);
    row->addWidget(BitBtn2);
    layout->addLayout(row);
    resize(430, 300);
}

// Search is left as it is: the choice is the table's current row, which the caller reads after OK.
void TFindAcftForm::DBGrid1DblClick() { done(ui::mrOk); }

void TFindAcftForm::EditAircraft1Click() {
    TEditAircraftForm editor(this, main_);
    // The editor shows the main window's aircraft; renaming a stored aircraft would orphan
    // its performance, station and envelope rows.
    editor.PrepareEdit();
    ui::Modal().ShowModal(editor);
    // The flag is only ever set, so a second editor run that stores nothing does not hide an
    // earlier one that did.
    if (editor.AircraftSaved()) aircraftSaved_ = true;
}

void TFindAcftForm::ShowAsNamePrompt(const std::string& caption) {
    TFindForm::ShowAsNamePrompt(caption);
    // The limit applies only to the name prompt; the picker's search text stays unlimited. With 11
    // characters "Cessna 172SP", which has 12, ends as "Cessna 172S", and a longer text already in
    // Search is cut the same way.
    Search->setMaxLength(MaxNameLength);
}

// ---- flight plans ----

TFindRouteForm::TFindRouteForm(QWidget* owner, IMainWindow& main) : TFindForm(owner, main, "Route") {
    setObjectName("FindRouteForm");
    setWindowTitle("Find Route");
    DBGrid1->SetColumns({{"Name", "", 150}, {"Dep", "Departure", 80, true}, {"Dst", "Destination", 80, true}});
    DBGrid1->SetDataSource(source_.get());
    DBNavigator1->SetDataSource(source_.get());
    Reverse = new QCheckBox("Reverse Route", this);
    Reverse->setObjectName("Reverse");
    ui::SetHint(Reverse, "Reverse the route");
    OK = Button("OK", "OK", this);
    Cancel = Button("Cancel", "Cancel", this);
    DBGrid1->OnDblClick = [this] { DBGrid1DblClick(); };
    connect(OK, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
    connect(Cancel, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1, 1);
    layout->addWidget(Label1);
    auto* row = new QHBoxLayout();
    row->addWidget(Search, 1);
    row->addWidget(Reverse);
    row->addWidget(DBNavigator1);
    row->addWidget(OK);
    row->addWidget(Cancel);
    layout->addLayout(row);
    // The base constructor creates the grid before Search, so by default the Tab key would reach
    // the grid first.
    setTabOrder(Search, DBGrid1);
    resize(430, 300);
}

void TFindRouteForm::DBGrid1DblClick() {
    // Trailing blanks of the stored name are dropped, so that the caller gets the bare name from
    // Search.
    ui::SetText(Search, vcl::TrimRight(table_.FieldByName("Name")->AsString()));
    done(ui::mrOk);
}

void TFindRouteForm::ShowAsNamePrompt(const std::string& caption) {
    TFindForm::ShowAsNamePrompt(caption);
    // A name prompt returns only a text, so the choice of direction has no place in it. The box is
    // hidden, not unticked.
    Reverse->hide();
}
