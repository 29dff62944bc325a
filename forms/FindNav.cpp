// The navigation-point finder; see FindNav.h.
#include "FindNav.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTableView>

#include "Cp1252Text.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "EditNav.h"
#include "EventRules.h"
#include "FormSupport.h"
#include "MainWindow.h"
#include "RelativeNav.h"
#include "RouteExpansion.h"
#include "Services.h"
#include "SysUtils.h"
#include "VODMainTable.h"

namespace {

// The type condition of each track-bar position; position 6 lists every point. The user's
// own points are stored without a type, which the table keeps as null, not as an empty text.
const char* const kTypeConditions[] = {"Type = 0", "Type = 1",  "Type = 2", "Type = 3",
                                       "Type <> 0", "Type = '' or Type IS NULL", ""};

// The items of a comma list, trimmed, without empty ones.
std::vector<std::string> CommaItems(const std::string& list) {
    // Cuts the list at each comma. For "D, ,F" the pieces are "D", a blank and "F"; the blank one
    // is empty after trimming and is dropped, which leaves two items.
    std::vector<std::string> items;
    std::size_t start = 0;
    // A start equal to the size is still allowed: it is the empty piece of an empty list or after
    // a trailing comma, and substr accepts it. One step further substr would throw, so the loop
    // ends there.
    while (start <= list.size()) {
        // Without a further comma find returns npos, which min turns into the end of the list.
        // Left as npos, adding 1 below would wrap to 0 and the loop would start over without end.
        const std::size_t end = std::min(list.find(',', start), list.size());
        const std::string item = vcl::Trim(list.substr(start, end - start));
        if (!item.empty()) items.push_back(item);
        start = end + 1;
    }
    return items;
}

// A field the table does not have reads as an empty text, so callers need not check for it first.
std::string FieldText(vcl::TDataSet& table, const char* name) {
    vcl::TField* field = table.FindField(name);
    return field ? vcl::Trim(field->AsString()) : std::string();
}

}  // namespace

// With country A, Include "B" and Exclude "C" the text is Country = A or Country = B and Country
// <> C, each code quoted by SqlQuoted. The whole has no brackets, so whoever joins it to another
// condition must add them, as NavFilterText does. Empty lists add no terms.
std::string CountryFilterText(const std::string& Country, const std::string& Include, const std::string& Exclude) {
    std::string filter = "Country = " + SqlQuoted(Country);
    for (const std::string& code : CommaItems(Include)) filter += " or Country = " + SqlQuoted(code);
    for (const std::string& code : CommaItems(Exclude)) filter += " and Country <> " + SqlQuoted(code);
    return filter;
}

std::string NavFilterText(int Position, bool CountryTicked, const std::string& CountryFilter) {
    // The range check keeps the index inside the array; a position outside 0 to 6 counts as 6 and
    // sets no type condition.
    const std::string condition = Position >= 0 && Position <= 6 ? kTypeConditions[Position] : "";
    // A ticked box before any country was chosen adds no condition (no empty "()").
    const bool byCountry = CountryTicked && !CountryFilter.empty();
    if (condition.empty()) return byCountry ? CountryFilter : std::string();
    // Both sides need their brackets, since each can contain an "or" and "and" binds tighter.
    // Position 1 with the filter Country = 'D' gives (Type = 1) and (Country = 'D').
    if (byCountry) return "(" + condition + ") and (" + CountryFilter + ")";
    return condition;
}

TFindNavForm::TFindNavForm(QWidget* Owner, IMainWindow& Main)
    : QDialog(Owner),
      main_(Main),
      nav_(Main.Table("Nav")),
      countries_(Main.Table("Country")),
      navSource_(std::make_unique<vcl::TDataSource>(nullptr)),
      countrySource_(std::make_unique<vcl::TDataSource>(nullptr)) {
    setObjectName("FindNavForm");
    setWindowTitle("Find Navpoint");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    navSource_->SetDataSet(&nav_);
    // The grid and the navigator follow Nav2000 only while the finder is shown: route
    // resolution and the other commands search the table by key while it is hidden, and
    // a hidden grid has nothing to show for it.
    navSource_->SetEnabled(false);
    countrySource_->SetDataSet(&countries_);

    Search = new QLineEdit(this);
    Search->setObjectName("Search");
    ui::RestrictToCp1252(Search, true);
    ui::SetHint(Search, "Search string");
    Search->setGeometry(8, 8, 130, 22);
    ui::OnChange(Search, [this] { forms::RunReported([this] { SearchChange(); }); });

    CountryCB = new QCheckBox("    Country", this);
    CountryCB->setObjectName("CountryCB");
    ui::SetHint(CountryCB, "Check this to limit navpoints to selected country");
    CountryCB->setGeometry(146, 8, 86, 22);
    ui::OnClick(CountryCB, [this] { forms::RunReported([this] { CountryCBClick(); }); });

    CountryLCB = new ui::TDBLookupComboBox(this);
    CountryLCB->setObjectName("CountryLCB");
    CountryLCB->SetListSource(countrySource_.get());
    // The list shows COUNTRY_NAME, but the key value is the COUNTRY code. That code is what
    // CountryLCBClick copies into Country and FormShow puts back.
    CountryLCB->SetKeyField("COUNTRY");
    CountryLCB->SetListField("COUNTRY_NAME");
    CountryLCB->setGeometry(236, 8, 132, 22);
    CountryLCB->OnClick = [this] { CountryLCBClick(); };
    CountryLCB->OnCloseUp = [this] { forms::RunReported([this] { CountryLCBCloseUp(); }); };

    DBGrid1 = new ui::TDBGrid(this);
    DBGrid1->setObjectName("DBGrid1");
    DBGrid1->SetDataSource(navSource_.get());
    DBGrid1->SetColumns({{"Code", "Code", 80, true}, {"Name", "Name", 180, true}, {"Frequency", "Frequency", 70, true}});
    DBGrid1->SetReadOnly(true);
    DBGrid1->SetRowSelect(true);
    DBGrid1->setGeometry(8, 38, 360, 262);
    DBGrid1->OnDblClick = [this] { forms::RunReported([this] { OKButtonClick(); }); };
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);

    PopupMenu1 = new QMenu(this);
    EditNavpoint1 = PopupMenu1->addAction("Edit Navpoint");
    CreateRelativeNavpoint1 = PopupMenu1->addAction("Create Relative Navpoint");
    connect(EditNavpoint1, &QAction::triggered, this, [this] { forms::RunReported([this] { EditNavpoint1Click(); }); });
    connect(CreateRelativeNavpoint1, &QAction::triggered, this,
            [this] { forms::RunReported([this] { CreateRelativeNavpoint1Click(); }); });
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(DBGrid1->mapToGlobal(at)); });

    TrackBar1 = new QSlider(Qt::Vertical, this);
    TrackBar1->setObjectName("TrackBar1");
    // The positions are the indexes of kTypeConditions; range, conditions and the seven labels
    // below must change together.
    TrackBar1->setRange(0, 6);
    TrackBar1->setValue(6);
    TrackBar1->setTickPosition(QSlider::TicksLeft);
    TrackBar1->setTickInterval(1);
    TrackBar1->setPageStep(1);
    // Position 0 (airports) at the top, beside the first label.
    TrackBar1->setInvertedAppearance(true);
    // The keys and the wheel are turned round along with the appearance, so that moving up on the
    // screen also lowers the value.
    TrackBar1->setInvertedControls(true);
    TrackBar1->setGeometry(374, 38, 24, 180);
    TrackBar1->hide();
    // Connected after the range and start value are set, so that setting up the slider does not
    // run the filter.
    ui::OnChange(TrackBar1, [this] { forms::RunReported([this] { TrackBar1Change(); }); });
    QLabel** labels[] = {&Label1, &Label2, &Label3, &Label4, &Label5, &Label6, &Label7};
    const char* captions[] = {"Airport    ", "VOR      ", "NDB      ", "INT        ", "All Nav   ", "My Own", "All          "};
    for (int i = 0; i < 7; ++i) {
        auto* label = new QLabel(captions[i], this);
        label->setObjectName(QString("Label%1").arg(i + 1));
        label->setCursor(Qt::PointingHandCursor);
        label->setGeometry(400, 38 + i * 26, 52, 20);
        // A QLabel has no click signal, so eventFilter watches for the mouse release. The array
        // order matters: label i selects slider position i.
        label->installEventFilter(this);
        label->hide();
        *labels[i] = label;
    }

    DBNavigator1 = new ui::TDBNavigator(this);
    DBNavigator1->setObjectName("DBNavigator1");
    DBNavigator1->SetDataSource(navSource_.get());
    DBNavigator1->SetHints(
        {"First Navpoint", "Previous Navpoint", "Next Navpoint", "Last Navpoint", "Delete Navpoint", "Refresh"});
    DBNavigator1->setGeometry(8, 306, 180, 26);

    Button1 = new QPushButton("Sort By Name", this);
    Button1->setObjectName("Button1");
    ui::SetHint(Button1, "Toggles sort order");
    Button1->setGeometry(196, 306, 100, 26);
    connect(Button1, &QPushButton::clicked, this, [this] { forms::RunReported([this] { Button1Click(); }); });

    OKButton = new QPushButton("OK", this);
    OKButton->setObjectName("OKButton");
    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setObjectName("CancelButton");
    connect(OKButton, &QPushButton::clicked, this, [this] { forms::RunReported([this] { OKButtonClick(); }); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { forms::RunReported([this] { CancelButtonClick(); }); });

    // Never shown: it holds the code of the chosen country between showings. CountryLCBClick
    // writes it and FormShow reads it.
    Country = new QLineEdit(this);
    Country->setObjectName("Country");
    Country->hide();
    TempText = new QLineEdit(this);
    TempText->setObjectName("TempText");
    TempText->hide();

    // The form sees the keys before its controls.
    for (QWidget* control : std::initializer_list<QWidget*>{Search, CountryCB, CountryLCB, DBGrid1->View(), TrackBar1,
                                                             Button1, OKButton, CancelButton, Country})
        control->installEventFilter(this);
    // Must come last, because it places and shows controls that were created above.
    FormCreate();
}

TFindNavForm::~TFindNavForm() {
    // The controls go after this object: none of their events may reach it any more.
    for (QObject* child : findChildren<QWidget*>()) child->removeEventFilter(this);
    for (QWidget* control : std::initializer_list<QWidget*>{Search, CountryCB, TrackBar1}) control->blockSignals(true);
    CountryLCB->OnClick = nullptr;
    CountryLCB->OnCloseUp = nullptr;
    DBGrid1->OnDblClick = nullptr;
}

bool TFindNavForm::HasTypeField() const { return nav_.FindField("Type") != nullptr; }

// Without a Type field the slider and labels have nothing to select, so the form shrinks to the
// grid, whose right edge at 368 leaves 8 pixels in a width of 376. With the field, the labels end
// at 452 of 454. OK starts 89 pixels left of Cancel in both cases: its width of 81 and a gap of 8.
void TFindNavForm::FormCreate() {
    const bool typed = HasTypeField();
    const int width = typed ? 454 : 376;
    setFixedSize(width, 372);
    OKButton->setGeometry(typed ? 272 : 194, 340, 81, 25);
    CancelButton->setGeometry(typed ? 361 : 283, 340, 81, 25);
    TrackBar1->setVisible(typed);
    for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6, Label7}) label->setVisible(typed);
}

void TFindNavForm::UpdateCaption() {
    setWindowTitle(ui::ToQString("Find Navpoint - " + std::to_string(nav_.RecordCount()) + " records available"));
}

void TFindNavForm::FormShow() {
    forms::TakeOwnerColor(this);
    // The button names the order a click would switch to, not the current one. Button1Click keeps
    // the same rule.
    Button1->setText(nav_.GetIndexName() == "Name" ? "Sort By Code" : "Sort By Name");
    UpdateCaption();
    const std::string country = ui::Text(Country);
    if (!country.empty()) CountryLCB->SetKeyValue(vcl::Variant(country));
    // Clearing the text does not move the table, since SearchChange ignores an empty text; the
    // finder opens on the row where the table stands.
    Search->clear();
    Search->setFocus();
}

void TFindNavForm::showEvent(QShowEvent* event) {
    // Switched on before FormShow and off again in hideEvent; the two must stay a pair, or the
    // hidden grid would follow every search in the table.
    navSource_->SetEnabled(true);
    forms::RunReported([this] { FormShow(); });
    QDialog::showEvent(event);
}

void TFindNavForm::hideEvent(QHideEvent* event) {
    navSource_->SetEnabled(false);
    QDialog::hideEvent(event);
}

void TFindNavForm::SearchChange() {
    const std::string text = ui::Text(Search);
    if (text.empty()) return;
    // Only a missing index is replaced. Under "Name" the text is looked for among the names, so
    // the search follows the order chosen with Button1.
    if (nav_.GetIndexName().empty()) nav_.SetIndexName("Code");
    // "Code" is Code and Country: the country is left open, so the code alone is looked for.
    nav_.FindNearest({vcl::Variant(text)});
}

void TFindNavForm::Button1Click() {
    const auto progress = main_.ShowProgress("Changing the index!");
    // Any index other than "Name", also none at all, counts as code order, so the first click then
    // sorts by name.
    if (nav_.GetIndexName() == "Name") {
        nav_.SetIndexName("Code");
        Button1->setText("Sort By Name");
    } else {
        nav_.SetIndexName("Name");
        Button1->setText("Sort By Code");
    }
}

// Returns true when the key is used up. The order of the checks matters: the country list keeps
// all its keys, then the navigation keys move the table even from Search, then the two text fields
// keep the rest, and only what remains can start a new search.
bool TFindNavForm::FormKeyDown(int Key, const std::string& Typed) {
    QWidget* focused = focusWidget();
    if (focused != nullptr && (focused == CountryLCB || CountryLCB->isAncestorOf(focused))) return false;
    bool moved = true;
    switch (Key) {
        case Qt::Key_End: nav_.Last(); break;
        case Qt::Key_Home: nav_.First(); break;
        case Qt::Key_PageDown: nav_.MoveBy(11); break;
        case Qt::Key_PageUp: nav_.MoveBy(-11); break;
        case Qt::Key_Down: nav_.Next(); break;
        case Qt::Key_Up: nav_.Prior(); break;
        default: moved = false;
    }
    if (moved) return true;
    if (focused == Country || focused == Search) return false;
    // Accepts one printable byte. Enter, Tab and Escape lie below 0x20 and pass on to the control,
    // as do keys without text such as Shift. The cast is needed where char is signed: 0xC4 would
    // be -60 there and be refused as a control character.
    if (Typed.size() != 1 || static_cast<unsigned char>(Typed[0]) < 0x20 || Typed[0] == 0x7F) return false;
    // A typed character starts a new search from the grid or a button.
    Search->setFocus();
    ui::SetText(Search, Typed);
    // Nothing is selected and the caret stands behind the character, so the next key extends the
    // search text instead of replacing it.
    Search->setSelection(1, 0);
    Search->setCursorPosition(1);
    return true;
}

bool TFindNavForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(Event);
        // Stays false unless FormKeyDown returns normally, so a key whose handling failed is not
        // taken as used.
        bool used = false;
        forms::RunReported([&] { used = FormKeyDown(key->key(), ui::FromQString(key->text())); });
        if (used) return true;
    }
    // A clicked label only moves the slider; the slider's own handler does the filtering, so both
    // ways share one path. The event is still passed on below.
    if (Event->type() == QEvent::MouseButtonRelease) {
        QLabel* labels[] = {Label1, Label2, Label3, Label4, Label5, Label6, Label7};
        for (int i = 0; i < 7; ++i)
            if (Watched == labels[i]) TrackBar1->setValue(i);
    }
    return QDialog::eventFilter(Watched, Event);
}

// Rebuilds the filter from the slider, the country box and countryFilter_ together, so whichever
// of them changes, the others keep their effect. Without a Type field the filter is left
// untouched.
void TFindNavForm::TrackBar1Change() {
    const auto progress = main_.ShowProgress("Filtering the database");
    if (!HasTypeField()) return;
    // The old filter is switched off while its text is replaced, then the new one is switched on
    // as a whole.
    nav_.SetFiltered(false);
    nav_.SetFilter(NavFilterText(TrackBar1->value(), CountryCB->isChecked(), countryFilter_));
    nav_.SetFiltered(true);
    UpdateCaption();
    // After filtering, the table is placed again on the point nearest to the typed text; an empty
    // Search leaves the row alone and needs no refresh.
    SearchChange();
    if (!ui::Text(Search).empty()) nav_.Refresh();
}

void TFindNavForm::CountryCBClick() { TrackBar1Change(); }

// A null key, meaning no country chosen, is stored as an empty text, which FormShow takes as
// nothing to restore.
void TFindNavForm::CountryLCBClick() { ui::SetText(Country, CountryLCB->KeyValue().IsNull() ? "" : CountryLCB->KeyValue().AsString()); }

void TFindNavForm::CountryLCBCloseUp() {
    // The list closed without a choice: the country filter stays as it was.
    if (CountryLCB->KeyValue().IsNull()) return;
    const auto progress = main_.ShowProgress("Filtering the database");
    // The codes come from the current row of the Country table, not from the key value, so that
    // row must be the chosen country here. The result is kept even while the box is not ticked,
    // and a later tick uses it without a new choice.
    countryFilter_ =
        CountryFilterText(FieldText(countries_, "COUNTRY"), FieldText(countries_, "INCLUDE"), FieldText(countries_, "EXCLUDE"));
    CountryLCBClick();
    if (CountryCB->isChecked()) TrackBar1Change();
}

// OK and Cancel both call this, so that the name order chosen for browsing does not stay on the
// shared table. Any other index is left alone, and no progress is shown when there is nothing to
// change.
void TFindNavForm::ResetIndexToCode() {
    if (nav_.GetIndexName() != "Name") return;
    const auto progress = main_.ShowProgress("Resetting the Index!");
    nav_.SetIndexName("Code");
}

// The target is the main window's active control, known by name. The route gets code and country,
// so code FFM in country D is inserted as " FFM+D ", with blanks to keep it apart from its
// neighbours. The listed fields get the code alone, and with any other control nothing is written
// to the main window.
void TFindNavForm::OKButtonClick() {
    const std::string code = FieldText(nav_, "Code");
    const std::string country = FieldText(nav_, "Country");
    const std::string target = main_.ActiveControlName();
    if (target == "Route") {
        // Straight into the field at its caret; the clipboard is the user's and stays so.
        main_.InsertRouteText(" " + code + "+" + country + " ");
    } else {
        for (const char* field : {"From", "To", "Alt1", "Alt2", "XAlt1", "XAlt2", "XAlt3", "XAlt4", "XAlt5"})
            if (target == field) main_.SetFieldText(field, code);
    }
    ResetIndexToCode();
    // Set after the index has left name order, so that a search started by this change looks for
    // the code among codes. A caller can read the chosen code from Search.
    ui::SetText(Search, code);
    done(ui::mrOk);
}

void TFindNavForm::CancelButtonClick() {
    ResetIndexToCode();
    done(ui::mrCancel);
}

void TFindNavForm::EditNavpoint1Click() {
    TEditNavForm editor(this, main_);
    ui::Modal().ShowModal(editor);
}

// Everything is copied from the current Nav row before the dialog opens. Code and name go both
// into its controls and into SourcePoint, which also takes the coordinates and variation as
// trimmed texts; a field missing in the table arrives empty.
void TFindNavForm::CreateRelativeNavpoint1Click() {
    TRelativeNavForm relative(this, main_);
    const std::string code = FieldText(nav_, "Code");
    const std::string name = FieldText(nav_, "Name");
    relative.Code->setText(ui::ToQString(code));
    relative.Name->setText(ui::ToQString(name));
    relative.SourcePoint.SetCode(code);
    relative.SourcePoint.SetName(name);
    relative.SourcePoint.SetLatitude(FieldText(nav_, "Latitude"));
    relative.SourcePoint.SetLongitude(FieldText(nav_, "Longitude"));
    relative.SourcePoint.SetVariation(FieldText(nav_, "Variation"));
    relative.SourceCountry = FieldText(nav_, "Country");
    ui::Modal().ShowModal(relative);
}
