// The data-aware controls of the data forms: a navigator and the edit, memo, check box and
// look-up combo box bound to one field through a field data link.
//
// Shared rules: the control shows the field of the current record and follows every
// change of it; a user's change first asks the data source to edit (AutoEdit), and is
// refused (the control keeps the field's value) when it cannot; the value goes into the
// field when the record is written (Post asks the links) or when the control loses the
// focus; a dataset Cancel shows the old value again. An error of the field (a text that is
// no number, a value out of range) goes to the message service as an "Error" box. An edit
// shows the field's display text, and its edit text while it has the focus.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DB.h"

namespace ui {

// ---- navigator ----

enum class TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbDelete, nbRefresh };

// Buttons that move through the data source's dataset, delete its current record after
// the question "Delete record?" (OK and Cancel), and refresh it. A button is enabled when
// its action can do something (First and Prior not at the beginning, Next and Last not at
// the end, Delete on a modifiable, non-empty dataset).
class TDBNavigator : public QWidget {
    Q_OBJECT
public:
    explicit TDBNavigator(QWidget* parent = nullptr);
    ~TDBNavigator() override;
    vcl::TDataSource* DataSource() const;
    void SetDataSource(vcl::TDataSource* source);
    QPushButton* Button(TNavigateBtn which) const;
    // The buttons' hints, in button order (first, prior, next, last, delete, refresh).
    void SetHints(const std::vector<std::string>& hints);
    // Runs a button's action as a click would.
    void BtnClick(TNavigateBtn which);

private:
    class Link;
    void UpdateButtons();
    std::unique_ptr<Link> link_;
    std::vector<QPushButton*> buttons_;
};

// ---- field controls ----

class TDBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDBEdit(QWidget* parent = nullptr);
    ~TDBEdit() override;
    void SetDataSource(vcl::TDataSource* source);
    void SetDataField(const std::string& fieldName);
    vcl::TField* Field() const;
    // Letters typed are upper-cased through the project's case table.
    void SetUpperCase(bool upperCase);
    // At most this many characters; 0 takes the size of a string field.
    void SetMaxChars(int maxChars);

    // Runs when the focus leaves the edit, after its value went into the field.
    std::function<void()> OnExit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void ShowField();
    std::unique_ptr<vcl::TFieldDataLink> link_;
    int maxChars_ = 0;
};

class TDBMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TDBMemo(QWidget* parent = nullptr);
    ~TDBMemo() override;
    void SetDataSource(vcl::TDataSource* source);
    void SetDataField(const std::string& fieldName);
    vcl::TField* Field() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void ShowField();
    std::unique_ptr<vcl::TFieldDataLink> link_;
    bool showing_ = false;
};

// Checked is the field's Boolean value: a Boolean field, or a text field holding "T" or "F"
// (read as true when it starts with T, t, Y or y). A click writes the field at once.
class TDBCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TDBCheckBox(QWidget* parent = nullptr);
    ~TDBCheckBox() override;
    void SetDataSource(vcl::TDataSource* source);
    void SetDataField(const std::string& fieldName);
    vcl::TField* Field() const;

protected:
    void nextCheckState() override;

private:
    void ShowField();
    std::unique_ptr<vcl::TFieldDataLink> link_;
};

// A combo box whose items are the ListField texts of the list source's records and whose
// value is the KeyField of the chosen one. With a data field, the key value is that
// field's value and a pick writes it. The list's dataset stands on the record of the key
// value shown. OnClick fires after the user's pick (not when the program sets the key
// value), OnCloseUp whenever the list closes.
class TDBLookupComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TDBLookupComboBox(QWidget* parent = nullptr);
    ~TDBLookupComboBox() override;
    void SetDataSource(vcl::TDataSource* source);
    void SetDataField(const std::string& fieldName);
    void SetListSource(vcl::TDataSource* source);
    void SetKeyField(const std::string& fieldName);
    void SetListField(const std::string& fieldName);
    // Null when nothing is chosen.
    vcl::Variant KeyValue() const { return keyValue_; }
    void SetKeyValue(const vcl::Variant& value);
    std::string Text() const;

    std::function<void()> OnClick;
    std::function<void()> OnCloseUp;

    void hidePopup() override;

private:
    class ListLink;
    void FillList();
    void ShowKey();
    void Picked(int index);
    std::unique_ptr<vcl::TFieldDataLink> link_;
    std::unique_ptr<ListLink> listLink_;
    std::string keyField_;
    std::string listField_;
    std::vector<vcl::Variant> keys_;
    vcl::Variant keyValue_;
    bool filling_ = false;
};

}  // namespace ui
