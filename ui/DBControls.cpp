// The navigator and the field-bound controls.
#include "DBControls.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStyle>

#include "Cp1252Text.h"
#include "EventRules.h"
#include "Services.h"

namespace ui {

namespace {

// Whether a key press would change an edit's text (so the record must be in edit first).
bool ChangesText(QKeyEvent* event) {
    // The editing shortcuts are tested before the modifier test below, which would otherwise
    // answer false for them: Ctrl+V counts as a change, Ctrl+C does not.
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
        event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo) ||
        event->matches(QKeySequence::DeleteEndOfWord) || event->matches(QKeySequence::DeleteStartOfWord))
        return true;
    // These two keys carry no printable text, so the last test would miss them.
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) return true;
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = event->text();
    // Arrow and function keys have empty text and change nothing. Enter and Tab are not printable,
    // so they are named one by one.
    return !text.isEmpty() && (text[0].isPrint() || text[0] == '\r' || text[0] == '\n' || text[0] == '\t');
}

// Runs `action`; a database or conversion error goes to the message service. Answers
// whether it ran through.
template <class Action>
bool Reported(Action action) {
    // EAbort has its own handler ahead of the general one, so an operation ended on purpose
    // answers false without a message box. Exceptions of other families are not caught here and
    // reach the caller.
    try {
        action();
        return true;
    } catch (const vcl::EAbort&) {
        return false;
    } catch (const vcl::Exception& e) {
        ShowError("Error", e.Message);
        return false;
    }
}

// Leaves the data source without calling back into the control being destroyed (its parent
// may already be half gone).
void Detach(vcl::TFieldDataLink& link) {
    // The handlers are cleared first, because leaving the data source can itself raise these
    // events, and they would run ShowField on a control already in its destructor.
    link.OnDataChange = nullptr;
    link.OnEditingChange = nullptr;
    link.OnUpdateData = nullptr;
    link.OnActiveChange = nullptr;
    link.SetDataSource(nullptr);
}

}  // namespace

// ---- navigator ----

class TDBNavigator::Link : public vcl::TDataLink {
public:
    explicit Link(TDBNavigator& navigator) : navigator_(navigator) {}

protected:
    // All three events end in the same full recomputation of the buttons, so it does not matter
    // which arrives first or whether several arrive for one change.
    void ActiveChanged() override { Update(); }
    void DataSetChanged() override { Update(); }
    void EditingChanged() override { Update(); }

private:
    void Update() {
        if (!Detaching) navigator_.UpdateButtons();
    }
    TDBNavigator& navigator_;

public:
    bool Detaching = false;
};

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent), link_(std::make_unique<Link>(*this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    struct Look {
        QStyle::StandardPixmap icon;
        const char* hint;
    };
    // The order must match TNavigateBtn: the loop index is cast to that type for the click, and
    // Button uses the enum value as an index into buttons_. Index 4, for example, is both the
    // discard icon and nbDelete.
    const Look looks[] = {
        {QStyle::SP_MediaSkipBackward, "First record"}, {QStyle::SP_MediaSeekBackward, "Prior record"},
        {QStyle::SP_MediaSeekForward, "Next record"},   {QStyle::SP_MediaSkipForward, "Last record"},
        {QStyle::SP_DialogDiscardButton, "Delete record"}, {QStyle::SP_BrowserReload, "Refresh data"},
    };
    for (int i = 0; i < 6; ++i) {
        auto* button = new QPushButton(style()->standardIcon(looks[i].icon), QString(), this);
        button->setToolTip(looks[i].hint);
        layout->addWidget(button);
        buttons_.push_back(button);
        connect(button, &QPushButton::clicked, this, [this, i] { BtnClick(static_cast<TNavigateBtn>(i)); });
    }
    UpdateButtons();
}

TDBNavigator::~TDBNavigator() {
    // The flag goes up before the link leaves its source, so the events of leaving do not call
    // UpdateButtons on a dying navigator.
    link_->Detaching = true;
    link_->SetDataSource(nullptr);
}

vcl::TDataSource* TDBNavigator::DataSource() const { return link_->DataSource(); }

void TDBNavigator::SetDataSource(vcl::TDataSource* source) {
    link_->SetDataSource(source);
    UpdateButtons();
}

QPushButton* TDBNavigator::Button(TNavigateBtn which) const { return buttons_[static_cast<std::size_t>(which)]; }

void TDBNavigator::SetHints(const std::vector<std::string>& hints) {
    // Surplus hints are ignored, and buttons beyond the end of a shorter list keep the hint they
    // had.
    for (std::size_t i = 0; i < hints.size() && i < buttons_.size(); ++i) SetHint(buttons_[i], hints[i]);
}

void TDBNavigator::UpdateButtons() {
    const bool active = link_->Active();
    vcl::TDataSet* ds = active ? link_->DataSet() : nullptr;
    // This is true in every state of an active dataset but dsSetKey, so also while a record is
    // being edited. It also implies that ds is not null, which the Delete line below relies on
    // when it calls ds after testing browsing.
    const bool browsing = ds != nullptr && ds->State() != vcl::dsSetKey;
    const bool atStart = ds == nullptr || ds->Bof();
    const bool atEnd = ds == nullptr || ds->Eof();
    Button(TNavigateBtn::nbFirst)->setEnabled(browsing && !atStart);
    Button(TNavigateBtn::nbPrior)->setEnabled(browsing && !atStart);
    Button(TNavigateBtn::nbNext)->setEnabled(browsing && !atEnd);
    Button(TNavigateBtn::nbLast)->setEnabled(browsing && !atEnd);
    Button(TNavigateBtn::nbDelete)->setEnabled(browsing && ds->CanModify() && !ds->IsEmpty() && !link_->ReadOnly());
    Button(TNavigateBtn::nbRefresh)->setEnabled(browsing);
}

void TDBNavigator::BtnClick(TNavigateBtn which) {
    // The program can call this directly, without a button that could be disabled, so the inactive
    // case is tested here. The other enabling rules are not tested again.
    if (!link_->Active()) return;
    vcl::TDataSet* ds = link_->DataSet();
    Reported([&] {
        switch (which) {
            case TNavigateBtn::nbFirst: ds->First(); break;
            case TNavigateBtn::nbPrior: ds->Prior(); break;
            case TNavigateBtn::nbNext: ds->Next(); break;
            case TNavigateBtn::nbLast: ds->Last(); break;
            case TNavigateBtn::nbDelete:
                // Any answer but OK leaves the record alone and counts as a normal end.
                if (Messages().Ask({"Confirm", "Delete record?", MessageButtons::OkCancel, MessageAnswer::Ok}) ==
                    MessageAnswer::Ok)
                    ds->Delete();
                break;
            case TNavigateBtn::nbRefresh: ds->Refresh(); break;
        }
    });
    // This runs after a failed or cancelled action too, since Reported has already dealt with the
    // error.
    UpdateButtons();
}

// ---- edit ----

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent), link_(std::make_unique<vcl::TFieldDataLink>()) {
    RestrictToCp1252(this);
    link_->OnDataChange = [this](vcl::TObject*) { ShowField(); };
    // Entering or leaving edit mode switches between edit text and display text, so the field is
    // shown again even though its value did not change.
    link_->OnEditingChange = [this](vcl::TObject*) { ShowField(); };
    link_->OnActiveChange = [this](vcl::TObject*) { ShowField(); };
    // This is the only way from the control to the field: the link calls it when the value has to
    // be written. An error from SetText passes through the link to whoever asked for the write.
    link_->OnUpdateData = [this](vcl::TObject*) { Field()->SetText(ui::Text(this)); };
    // textEdited fires for the user's changes but not for setText, so ShowField can fill the edit
    // without marking it modified.
    connect(this, &QLineEdit::textEdited, this, [this] { link_->Modified(); });
    ShowField();
}

TDBEdit::~TDBEdit() { Detach(*link_); }

void TDBEdit::SetDataSource(vcl::TDataSource* source) { link_->SetDataSource(source); }

void TDBEdit::SetDataField(const std::string& fieldName) { link_->SetFieldName(fieldName); }

vcl::TField* TDBEdit::Field() const { return link_->Field(); }

void TDBEdit::SetUpperCase(bool upperCase) {
    // A QLineEdit does not delete a validator that another one replaces, so the old one is deleted
    // here before the new rule is set. Deleting a null validator does nothing.
    delete validator();
    RestrictToCp1252(this, upperCase);
}

void TDBEdit::SetMaxChars(int maxChars) {
    maxChars_ = maxChars;
    ShowField();
}

// Brings read-only state, length limit and text in line with the field. It runs on link events, on
// focus changes and after SetMaxChars. Without a field the edit is empty and read-only.
void TDBEdit::ShowField() {
    vcl::TField* field = Field();
    setReadOnly(field == nullptr || !link_->CanModify());
    // Like setText, setMaxLength drops the selection, even for the same length.
    int maxLength = maxChars_ > 0 ? maxChars_ : 32767;
    // A limit set by SetMaxChars wins, even over a smaller field. With maxChars_ 0, a string field
    // of size 5 gives 5, while a number field keeps 32767, the default of QLineEdit.
    if (maxChars_ <= 0 && field != nullptr && field->DataType() == vcl::ftString && field->Size() > 0) maxLength = field->Size();
    if (maxLength != this->maxLength()) setMaxLength(maxLength);
    std::string text;
    if (field != nullptr) {
        // If the field cannot give its text, the message is shown and the edit is emptied, because
        // text has not been assigned.
        Reported([&] { text = link_->Editing() || hasFocus() ? field->Text() : field->DisplayText(); });
    }
    // Setting the text drops the selection: only a new value may do so, or the key that
    // put the record in edit would land after a selection it was meant to replace.
    if (ui::Text(this) != text) ui::SetText(this, text);
}

void TDBEdit::keyPressEvent(QKeyEvent* event) {
    // With typed text pending, Escape only drops that text and the base class does not see the
    // key. Without pending text it takes the normal path below.
    if (event->key() == Qt::Key_Escape && link_->IsModified()) {
        link_->Reset();
        selectAll();
        return;
    }
    // The record must be in edit before the base class inserts the character. If the data source
    // refuses, the key is swallowed and the text stays the field's.
    if (ChangesText(event) && !link_->Edit()) return;
    QLineEdit::keyPressEvent(event);
}

void TDBEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // On focus the display text gives way to the edit text. Pending input is left alone, since
    // ShowField would overwrite it with the field's value.
    if (!link_->IsModified()) ShowField();
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Without pending input the edit returns to the display text, which ShowField picks because
    // the focus is gone.
    if (!link_->IsModified()) ShowField();
    // If the field refuses the value, the method ends here, so OnExit runs only when nothing was
    // pending or the write went through. An edit without a field still gets its OnExit.
    if (Field() != nullptr && link_->IsModified() && !Reported([&] { link_->UpdateRecord(); })) return;
    if (OnExit) Reported(OnExit);
}

// ---- memo ----

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent), link_(std::make_unique<vcl::TFieldDataLink>()) {
    link_->OnDataChange = [this](vcl::TObject*) { ShowField(); };
    link_->OnEditingChange = [this](vcl::TObject*) { ShowField(); };
    link_->OnActiveChange = [this](vcl::TObject*) { ShowField(); };
    link_->OnUpdateData = [this](vcl::TObject*) { Field()->SetAsString(ui::Text(this)); };
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // Unlike textEdited of a line edit, textChanged also fires when the program sets the text.
        // showing_ marks those changes, so that showing a record does not count as the user's
        // input.
        if (!showing_) link_->Modified();
    });
    ShowField();
}

TDBMemo::~TDBMemo() { Detach(*link_); }

void TDBMemo::SetDataSource(vcl::TDataSource* source) { link_->SetDataSource(source); }

void TDBMemo::SetDataField(const std::string& fieldName) { link_->SetFieldName(fieldName); }

vcl::TField* TDBMemo::Field() const { return link_->Field(); }

void TDBMemo::ShowField() {
    vcl::TField* field = Field();
    setReadOnly(field == nullptr || !link_->CanModify());
    std::string text;
    // The memo shows the same text with and without the focus, so there is no choice between edit
    // and display text as in TDBEdit. A failed read leaves it empty.
    if (field != nullptr) Reported([&] { text = field->AsString(); });
    // The flag must enclose the call, because textChanged fires inside it.
    showing_ = true;
    ui::SetText(this, text);
    showing_ = false;
}

void TDBMemo::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && link_->IsModified()) {
        link_->Reset();
        return;
    }
    if (ChangesText(event)) {
        if (!link_->Edit()) return;
        const QString text = event->text();
        // A plain text edit takes no validator, so a typed character without a Windows-1252 form
        // is dropped here.
        if (!text.isEmpty() && !HasCp1252Form(text)) return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    // If the write fails, the message is shown and the typed text stays in the memo for
    // correction.
    if (Field() != nullptr && link_->IsModified()) Reported([&] { link_->UpdateRecord(); });
}

// ---- check box ----

TDBCheckBox::TDBCheckBox(QWidget* parent) : QCheckBox(parent), link_(std::make_unique<vcl::TFieldDataLink>()) {
    // Edit mode does not alter how a Boolean is shown, so OnEditingChange is left unset here.
    link_->OnDataChange = [this](vcl::TObject*) { ShowField(); };
    link_->OnActiveChange = [this](vcl::TObject*) { ShowField(); };
    link_->OnUpdateData = [this](vcl::TObject*) { Field()->SetAsBoolean(isChecked()); };
    ShowField();
}

TDBCheckBox::~TDBCheckBox() { Detach(*link_); }

void TDBCheckBox::SetDataSource(vcl::TDataSource* source) { link_->SetDataSource(source); }

void TDBCheckBox::SetDataField(const std::string& fieldName) { link_->SetFieldName(fieldName); }

vcl::TField* TDBCheckBox::Field() const { return link_->Field(); }

void TDBCheckBox::ShowField() {
    vcl::TField* field = Field();
    bool checked = false;
    // A null field and one whose value cannot be read as a Boolean both show as unchecked; only
    // the second brings a message.
    if (field != nullptr && !field->IsNull()) Reported([&] { checked = field->AsBoolean(); });
    // setChecked does not go through nextCheckState, so showing a record never writes to it.
    setChecked(checked);
}

// Qt calls this when the user clicks or presses the box. If the data source refuses to edit, the
// box never changes. Otherwise it must toggle before UpdateRecord, because the update handler
// reads isChecked(). When the write fails, ShowField puts the field's own value back.
void TDBCheckBox::nextCheckState() {
    if (!link_->Edit()) return;
    QCheckBox::nextCheckState();
    link_->Modified();
    if (!Reported([&] { link_->UpdateRecord(); })) ShowField();
}

// ---- look-up combo box ----

class TDBLookupComboBox::ListLink : public vcl::TDataLink {
public:
    explicit ListLink(TDBLookupComboBox& combo) : combo_(combo) {}

protected:
    // These three events can mean other records or other fields, so the items are read anew. Most
    // of them can also be raised by the combo box's own use of the dataset, which the filling_
    // test in FillList stops.
    void ActiveChanged() override { combo_.FillList(); }
    void DataSetChanged() override { combo_.FillList(); }
    void LayoutChanged() override { combo_.FillList(); }
    // Moving through the list changes none of its items.
    void DataSetScrolled(int) override {}

private:
    TDBLookupComboBox& combo_;
};

TDBLookupComboBox::TDBLookupComboBox(QWidget* parent)
    : QComboBox(parent),
      link_(std::make_unique<vcl::TFieldDataLink>()),
      listLink_(std::make_unique<ListLink>(*this)),
      keyValue_(vcl::Variant::Null()) {
    link_->OnDataChange = [this](vcl::TObject*) {
        vcl::TField* field = link_->Field();
        // The key value always follows the bound field here, so a value set by SetKeyValue lasts
        // only until the next data event of the link.
        keyValue_ = field != nullptr ? field->Value() : vcl::Variant::Null();
        ShowKey();
    };
    // This copies the handler, so it has to come after the assignment above.
    link_->OnActiveChange = link_->OnDataChange;
    // activated fires for a choice of the user and not for setCurrentIndex, so ShowKey cannot
    // trigger Picked.
    connect(this, &QComboBox::activated, this, &TDBLookupComboBox::Picked);
}

TDBLookupComboBox::~TDBLookupComboBox() {
    Detach(*link_);
    filling_ = true;  // the list link's last events must not refill a dying combo box
    listLink_->SetDataSource(nullptr);
}

void TDBLookupComboBox::SetDataSource(vcl::TDataSource* source) { link_->SetDataSource(source); }

void TDBLookupComboBox::SetDataField(const std::string& fieldName) { link_->SetFieldName(fieldName); }

// List source, key field and list field may be set in any order: each setter fills the list again,
// and it stays empty until all three lead to existing fields.
void TDBLookupComboBox::SetListSource(vcl::TDataSource* source) {
    listLink_->SetDataSource(source);
    FillList();
}

void TDBLookupComboBox::SetKeyField(const std::string& fieldName) {
    keyField_ = fieldName;
    FillList();
}

void TDBLookupComboBox::SetListField(const std::string& fieldName) {
    listField_ = fieldName;
    FillList();
}

// Changes only what is shown and, through ShowKey, the record of the list's dataset. The bound
// field is not written and OnClick does not fire.
void TDBLookupComboBox::SetKeyValue(const vcl::Variant& value) {
    keyValue_ = value;
    ShowKey();
}

std::string TDBLookupComboBox::Text() const { return FromQString(currentText()); }

// Rebuilds the items and keys_ together, so that keys_[i] is always the key of item i; Picked and
// ShowKey depend on that. The filling_ flag blocks the nested calls that the walk through the
// dataset would cause. A list dataset in any state but dsBrowse leaves the list empty.
void TDBLookupComboBox::FillList() {
    if (filling_) return;
    filling_ = true;
    clear();
    keys_.clear();
    vcl::TDataSet* ds = listLink_->Active() ? listLink_->DataSet() : nullptr;
    vcl::TField* key = ds != nullptr ? ds->FindField(keyField_) : nullptr;
    vcl::TField* shown = ds != nullptr ? ds->FindField(listField_) : nullptr;
    // The list is read by walking its dataset, which must not be editing; the walk keeps its
    // controls still and puts the cursor back where it was.
    if (key != nullptr && shown != nullptr && ds->State() == vcl::dsBrowse) {
        ds->DisableControls();
        Reported([&] {
            const vcl::TBookmark place = ds->GetBookmark();
            for (ds->First(); !ds->Eof(); ds->Next()) {
                keys_.push_back(key->Value());
                addItem(ToQString(shown->DisplayText()));
            }
            // A dataset without a current record gives an empty bookmark, and then there is no
            // place to return to.
            if (!place.empty() && ds->BookmarkValid(place)) ds->GotoBookmark(place);
        });
        // Reported has swallowed any database error by now, so each DisableControls gets its
        // EnableControls. Events raised by this call must still find filling_ set, or they would
        // start another fill.
        ds->EnableControls();
    }
    filling_ = false;
    // filling_ has to be false by now, because ShowKey skips moving the dataset while it is set.
    ShowKey();
}

void TDBLookupComboBox::ShowKey() {
    int found = -1;
    if (!keyValue_.IsNull() && !keyValue_.IsEmpty()) {
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            // With duplicate keys the first item is taken. A key that is missing from the list
            // leaves found at -1, which shows no item, but keyValue_ keeps the value.
            if (keys_[i] == keyValue_) {
                found = static_cast<int>(i);
                break;
            }
        }
    }
    setCurrentIndex(found);
    // The list's dataset follows the shown key, so its handlers read the chosen record.
    vcl::TDataSet* ds = listLink_->Active() ? listLink_->DataSet() : nullptr;
    vcl::TField* key = ds != nullptr ? ds->FindField(keyField_) : nullptr;
    // Locate runs only if the dataset stands on another key. With keys 10, 20, 30 and keyValue_
    // 20, found is 1, and a dataset standing on 10 is moved to 20. An editing dataset is left
    // where it is, since moving could post its record.
    if (found >= 0 && !filling_ && key != nullptr && ds->State() == vcl::dsBrowse && !(key->Value() == keyValue_)) {
        // The move raises events of the list link, and without the flag they would refill the list
        // from inside ShowKey.
        filling_ = true;
        Reported([&] { ds->Locate(keyField_, keyValue_, {}); });
        filling_ = false;
    }
}

void TDBLookupComboBox::Picked(int index) {
    if (index < 0 || index >= static_cast<int>(keys_.size())) return;
    // Taken as a copy, because Edit and SetValue raise events that may rebuild keys_ before the
    // value is used.
    const vcl::Variant chosen = keys_[static_cast<std::size_t>(index)];
    if (vcl::TField* field = link_->Field()) {
        if (!link_->Edit() || !Reported([&] { field->SetValue(chosen); })) {
            // Qt has already switched to the picked item, so a refused pick must be undone by
            // showing the old key again.
            ShowKey();
            return;
        }
    }
    // Needed for a combo box without a data field, where no link event brings the value back.
    keyValue_ = chosen;
    ShowKey();
    // Comes last, so the handler finds the new key value and the list's dataset already moved to
    // its record.
    if (OnClick) OnClick();
}

void TDBLookupComboBox::hidePopup() {
    QComboBox::hidePopup();
    if (OnCloseUp) OnCloseUp();
}

}  // namespace ui
