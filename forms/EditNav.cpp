// The navigation-point editor; see EditNav.h.
#include "EditNav.h"

#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Cp1252Text.h"
#include "DBControls.h"
#include "EventRules.h"
#include "FormSupport.h"
#include "MainWindow.h"
#include "Navpoint.h"
#include "Services.h"
#include "SysUtils.h"
#include "VODMainTable.h"

namespace {

// Edits the Nav table's current row through edits bound to its fields, so typed values belong to
// the table's pending edit and the buttons finish that edit with Post or Cancel. Each time the
// window becomes active, the row's type number picks the label and the enabled groups, and its
// country code is looked up in the Country table. Leaving the latitude or longitude edit passes
// the field's text through TypedCoordinateText and stores the result if it differs.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct TypeView {
    const char* Name;
    bool Elevation;
    bool Frequency;
};

// The type's label and which of the elevation and frequency groups it uses.
TypeView ViewOfType(const std::string& typeText) {
    int type = -1;
    // An empty or non-numeric type becomes -1 and so falls to the default, which leaves both
    // groups open for entry.
    if (!vcl::TryStrToInt(vcl::Trim(typeText), type)) type = -1;
    switch (type) {
        case 0: return {"Airport", true, false};
        case 1: return {"VOR", false, true};
        case 2: return {"NDB", false, true};
        case 3: return {"INT", false, false};
        default: return {"My Own", true, true};
    }
}

}  // namespace

std::string TypedCoordinateText(const std::string& Text, bool Latitude) {
    const char* hemispheres = Latitude ? "NS" : "EW";
    // A converted text carries its hemisphere letter, so leaving the edit again does not convert
    // it twice. The search is for capitals, which the coordinate edits are set to produce.
    if (Text.empty() || Text.find_first_of(hemispheres) != std::string::npos) return Text;
    const char separator = vcl::FormatSettings().DecimalSeparator;
    std::string number;
    for (char mark : {'.', ','}) {
        const std::size_t at = Text.find(mark);
        if (at != std::string::npos) number = Text.substr(0, at) + separator + Text.substr(at + 1);
    }
    // Without a decimal mark the digits may be whole degrees or packed DDMMSS alike: the
    // text is left as typed rather than guessed at.
    const std::size_t position = number.find(separator) + 1;
    if (number.empty() || position > (Latitude ? 3u : 4u)) return Text;
    const double degrees = static_cast<double>(vcl::StrToFloat(number));
    return Latitude ? DegreesToLatitudeText(degrees) : DegreesToLongitudeText(degrees);
}

TEditNavForm::TEditNavForm(QWidget* Owner, IMainWindow& Main)
    : QDialog(Owner), main_(Main), nav_(Main.Table("Nav")), navSource_(std::make_unique<vcl::TDataSource>(nullptr)) {
    setObjectName("EditNavForm");
    setWindowTitle("Edit Navpoint");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    navSource_->SetDataSet(&nav_);

    auto* grid = new QGridLayout;
    int row = 0;
    // Adds one line of caption, bound edit and optional note, then advances row. It returns the
    // note label when there is one and the caption otherwise, which is how FrequencyHintLabel and
    // FeetLabel come to be the notes.
    auto field = [&](ui::TDBEdit*& edit, const char* name, const char* caption, const char* fieldName, int maxChars,
                     bool upper, const char* hint, const char* note = nullptr) -> QLabel* {
        auto* label = new QLabel(caption, this);
        edit = new ui::TDBEdit(this);
        edit->setObjectName(name);
        edit->SetDataSource(navSource_.get());
        edit->SetDataField(fieldName);
        edit->SetMaxChars(maxChars);
        if (upper) edit->SetUpperCase(true);
        ui::SetHint(edit, hint);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        QLabel* noteLabel = nullptr;
        if (note) {
            noteLabel = new QLabel(ui::ToQString(note), this);
            grid->addWidget(noteLabel, row, 2);
        }
        ++row;
        return noteLabel ? noteLabel : label;
    };
    field(DBEdit7, "DBEdit7", "Country", "Country", 10, true, "Code of navpoint");
    field(DBEdit1, "DBEdit1", "Code", "Code", 10, true, "Code of navpoint");
    field(DBEdit2, "DBEdit2", "Name", "Name", 25, false, "Name/frequensy of navpoint");
    FrequencyHintLabel = field(DBEdit8, "DBEdit8", "Frequency", "Frequency", 10, true, "Frequency of the navaid",
                               "( D114,3 or 394 )");
    // The call above has already advanced row, so the caption just added is at row - 1, column 0.
    // This must stay directly after that call.
    Label14 = qobject_cast<QLabel*>(grid->itemAtPosition(row - 1, 0)->widget());
    field(DBEdit3, "DBEdit3", "Latitude", "Latitude", 10, true, "Latitude of navpoint", "( N592117 or N5921,28 )");
    field(DBEdit4, "DBEdit4", "Longitude", "Longitude", 10, true, "Longitude of navpoint",
          "( E0175648 or E01756.80 )");
    FeetLabel = field(DBEdit5, "DBEdit5", "Elevation", "Elevation", 10, true, "Elevation of navpoint", "Feet");
    Label5 = qobject_cast<QLabel*>(grid->itemAtPosition(row - 1, 0)->widget());
    // The stored variations have decimals ("E4.2"): an edit of three characters would cut
    // them when shown and write the cut text back with the next post, so the field's own
    // size limits it.
    field(DBEdit6, "DBEdit6", "Variation", "Variation", 0, true, "Magnetic variation of navpoint",
          "\xB0  ( E1  or W12 )");
    DBEdit3->OnExit = [this] { DBEdit3Exit(); };
    DBEdit4->OnExit = [this] { DBEdit4Exit(); };

    QFont bold = font();
    bold.setBold(true);
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(new QLabel("Type:", this));
    Type = new QLabel(this);
    Type->setObjectName("Type");
    Type->setFont(bold);
    Type->setMinimumWidth(80);
    typeRow->addWidget(Type);
    typeRow->addStretch();
    Label16 = new QLabel(this);
    Label16->setObjectName("Label16");
    Label16->setFont(bold);
    Label16->setWordWrap(true);

    BitBtn1 = new QPushButton("OK", this);
    BitBtn2 = new QPushButton("Cancel", this);
    BitBtn3 = new QPushButton("Help", this);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { forms::RunReported([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { forms::RunReported([this] { BitBtn2Click(); }); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : {BitBtn1, BitBtn2, BitBtn3}) buttons->addWidget(button);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(typeRow);
    layout->addWidget(Label16);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}

TEditNavForm::~TEditNavForm() {
    // The edits go after this object: leaving them must not run its handlers.
    DBEdit3->OnExit = nullptr;
    DBEdit4->OnExit = nullptr;
}

void TEditNavForm::FormShow() { forms::TakeOwnerColor(this); }

void TEditNavForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

bool TEditNavForm::event(QEvent* event) {
    // Activation comes again whenever the user returns to the window, so the type and country
    // shown are renewed from the row each time.
    if (event->type() == QEvent::WindowActivate) forms::RunReported([this] { FormActivate(); });
    return QDialog::event(event);
}

// Takes the first matching row in table order, so a wildcard row that comes before an exact one
// wins. No match gives an empty name and a failed read gives "unknown". A table that was closed is
// closed again; one that was open keeps the cursor where the search stopped.
std::string TEditNavForm::CountryName(const std::string& Code) {
    vcl::TDataSet& countries = main_.Table("Country");
    const bool wasOpen = countries.Active();
    if (!wasOpen) countries.Open();
    std::string name;
    try {
        countries.First();
        // An empty text is found inside any text, so without the checks for an empty Code below, a
        // point with no country would match the first row through INCLUDE.
        while (!countries.Eof()) {
            const std::string country = vcl::Trim(countries.FieldByName("COUNTRY")->AsString());
            const std::string include = countries.FieldByName("INCLUDE")->AsString();
            const std::string exclude = countries.FieldByName("EXCLUDE")->AsString();
            // "SE" names Sweden; "E*" names every "E" country its EXCLUDE does not list.
            const bool matches =
                country == Code || (!Code.empty() && Contains(include, Code)) ||
                (!Code.empty() && Contains(country, "*") && country[0] == Code[0] && !Contains(exclude, Code));
            if (matches) {
                name = vcl::Trim(countries.FieldByName("COUNTRY_NAME")->AsString());
                break;
            }
            countries.Next();
        }
    } catch (const std::exception&) {
        name = "unknown";
    }
    if (!wasOpen) countries.Close();
    return name;
}

void TEditNavForm::FormActivate() {
    const TypeView view = ViewOfType(nav_.FieldByName("Type")->AsString());
    Label16->setText(ui::ToQString(CountryName(vcl::Trim(nav_.FieldByName("Country")->AsString()))));
    Type->setText(view.Name);
    // Caption, edit and note of a group are switched together, so a group the type does not use is
    // greyed as a whole.
    for (QWidget* control : {static_cast<QWidget*>(Label5), static_cast<QWidget*>(DBEdit5),
                             static_cast<QWidget*>(FeetLabel)})
        control->setEnabled(view.Elevation);
    for (QWidget* control : {static_cast<QWidget*>(Label14), static_cast<QWidget*>(DBEdit8),
                             static_cast<QWidget*>(FrequencyHintLabel)})
        control->setEnabled(view.Frequency);
}

void TEditNavForm::ConvertCoordinate(ui::TDBEdit* Edit, bool Latitude) {
    vcl::TField* field = Edit->Field();
    if (field == nullptr) return;
    const std::string typed = field->AsString();
    const std::string text = TypedCoordinateText(typed, Latitude);
    // Returning before Edit keeps the table in browse state when the user merely passes through
    // the edit, so OK then has nothing to post.
    if (text == typed) return;
    // A row being edited or inserted is already writable; Edit is needed from browse state.
    if (nav_.State() == vcl::dsBrowse) nav_.Edit();
    field->SetAsString(text);
}

void TEditNavForm::DBEdit3Exit() { ConvertCoordinate(DBEdit3, true); }

void TEditNavForm::DBEdit4Exit() { ConvertCoordinate(DBEdit4, false); }

void TEditNavForm::BitBtn1Click() {
    // If Post raises an error, done is not reached: the dialog stays open with the row still
    // pending, so the user can correct it.
    if (nav_.State() != vcl::dsBrowse) nav_.Post();
    done(ui::mrOk);
}

void TEditNavForm::BitBtn2Click() {
    // On a row the caller inserted, Cancel discards the new row itself and not just the typed
    // values.
    if (nav_.State() != vcl::dsBrowse) nav_.Cancel();
    done(ui::mrCancel);
}

void TEditNavForm::BitBtn3Click() { ui::Help().Topic(3000); }
