// The class library's dataset framework, in our own layer: `TDataSet` with its states,
// record-buffer ring, navigation, editing framing, events and data events; the field
// classes; field and index definitions; SQL parameters; data sources and data links.
//
// A dataset subclass supplies the cursor: it allocates record buffers, reads records into
// them (`GetRecord`), keeps bookmarks and bookmark flags in them, positions the cursor
// (`InternalFirst`, `InternalLast`, `InternalSetToRecord`, `InternalGotoBookmark`), moves
// field values between buffers and fields (`GetFieldData`, `SetFieldData`) and writes
// records (`InternalPost`, `InternalDelete`, `InternalAddRecord`). TDataSet does the rest.
//
// Invariants of the buffer ring: `BufferCount()` buffers hold the records a dataset and its
// links show, `RecordCount` of them valid, `ActiveRecord` the current one; one more buffer
// is kept as the spare that reads go into. `CurrentRecord` names the buffer whose record the
// cursor stands on (-1 when unknown), so a relative read first puts the cursor back there.
// The ring holds one buffer until a data link asks for more rows.
//
// Field values in a record buffer use the native forms: a date is a 32-bit count of days
// since 0001-01-01 (day 1), a time 32-bit milliseconds since midnight, a date-time a double
// of milliseconds, (TDateTime + 693594) * 86 400 000, a Boolean a 16-bit word (0 or 1),
// a string its bytes with a terminating zero (Size + 1 bytes), a wide string its UTF-16
// units with a terminating zero ((Size + 1) * 2 bytes).
//
// Errors: `EDatabaseError`, whose text is prefixed by "<component name>: " when a named
// component raises it. Only database errors reach OnEditError, OnPostError and
// OnDeleteError.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "Streams.h"
#include "SysUtils.h"
#include "Variants.h"

namespace vcl {

class TDataSet;
class TParams;
class TField;
class TDataSource;
class TDataLink;

VCL_DECLARE_EXCEPTION(EDatabaseError, Exception)

// Raises EDatabaseError with `Message`, prefixed by "<name>: " when `Component` has a name.
[[noreturn]] void DatabaseError(const std::string& Message, const TComponent* Component = nullptr);
[[noreturn]] void DatabaseErrorFmt(const std::string& Message, std::initializer_list<TVarRec> Args,
                                   const TComponent* Component = nullptr);

enum TDataSetState {
    dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
    dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};

enum TDataEvent {
    deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
    deUpdateRecord, deUpdateState, deCheckBrowseMode, dePropertyChange, deFieldListChange,
    deFocusControl, deParentScroll, deConnectChange, deDisabledStateChange
};

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TDataAction { daFail, daAbort, daRetry };
enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

enum class TResyncModeItem { rmExact, rmCenter };
using TResyncMode = TSet<TResyncModeItem>;
constexpr TResyncModeItem rmExact = TResyncModeItem::rmExact;
constexpr TResyncModeItem rmCenter = TResyncModeItem::rmCenter;

enum class TFilterOption { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TSet<TFilterOption>;
constexpr TFilterOption foCaseInsensitive = TFilterOption::foCaseInsensitive;
constexpr TFilterOption foNoPartialCompare = TFilterOption::foNoPartialCompare;

enum class TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSet<TLocateOption>;
constexpr TLocateOption loCaseInsensitive = TLocateOption::loCaseInsensitive;
constexpr TLocateOption loPartialKey = TLocateOption::loPartialKey;

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

enum TFieldType {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
    ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic,
    ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString,
    ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant,
    ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar, ftWideMemo
};

// The class library's name of a field type ("String", "Integer", "DateTime" ...).
std::string FieldTypeName(TFieldType Type);

enum class TFieldAttribute { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = TSet<TFieldAttribute>;
constexpr TFieldAttribute faHiddenCol = TFieldAttribute::faHiddenCol;
constexpr TFieldAttribute faReadonly = TFieldAttribute::faReadonly;
constexpr TFieldAttribute faRequired = TFieldAttribute::faRequired;
constexpr TFieldAttribute faFixed = TFieldAttribute::faFixed;

enum class TIndexOption { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained };
using TIndexOptions = TSet<TIndexOption>;
constexpr TIndexOption ixPrimary = TIndexOption::ixPrimary;
constexpr TIndexOption ixUnique = TIndexOption::ixUnique;
constexpr TIndexOption ixDescending = TIndexOption::ixDescending;
constexpr TIndexOption ixCaseInsensitive = TIndexOption::ixCaseInsensitive;
constexpr TIndexOption ixExpression = TIndexOption::ixExpression;
constexpr TIndexOption ixNonMaintained = TIndexOption::ixNonMaintained;

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// The kind of one change a provider resolves, and what became of it.
enum TUpdateKind { ukModify, ukInsert, ukDelete };
enum TUpdateAction { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

// A bookmark: the bytes a dataset keeps to find a record again; empty means none.
using TBookmark = std::vector<std::uint8_t>;
using TRecordBuffer = char*;

// The native forms of dates and times in record buffers (see the unit comment).
union TDateTimeRec {
    std::int32_t Date;
    std::int32_t Time;
    double DateTime;
};

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action)>;
using TFilterRecordEvent = std::function<void(TDataSet* DataSet, bool& Accept)>;
using TFieldNotifyEvent = std::function<void(TField* Sender)>;
using TFieldGetTextEvent = std::function<void(TField* Sender, std::string& Text, bool DisplayText)>;
using TFieldSetTextEvent = std::function<void(TField* Sender, const std::string& Text)>;

// ---------------------------------------------------------------------------------------
// Fields

// One column of a dataset, as the program sees it. A field belongs to one dataset (which
// lists it in `Fields`) and to an owner component (which deletes it); deleting a field takes
// it out of its dataset. Values go through the dataset's current record (the active record,
// or the buffer the dataset's state selects). Reading a type the field cannot give raises
// EDatabaseError "Cannot access field '<name>' as type <type>"; writing a field whose
// dataset is not in an editing state raises the dataset's error.
class TField : public TComponent {
public:
    explicit TField(TComponent* AOwner);
    ~TField() override;

    TDataSet* DataSet() const { return dataSet_; }
    // Enters the field in `ADataSet`'s field list (leaving any previous one); the dataset
    // must be closed (EDatabaseError "Cannot perform this operation on an open dataset").
    void SetDataSet(TDataSet* ADataSet);

    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& Value);
    std::string DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
    void SetDisplayLabel(const std::string& Value) { displayLabel_ = Value; }
    std::string DisplayName() const { return DisplayLabel(); }
    // 1-based number of the column in the record (0 until bound; -1 for calculated fields).
    int FieldNo() const { return fieldNo_; }
    // Position in the dataset's field list.
    int Index() const;
    void SetIndex(int Value);
    TFieldType DataType() const { return dataType_; }
    int Size() const { return size_; }
    void SetSize(int Value);
    // Bytes of the native value in a record buffer.
    virtual int DataSize() const { return 0; }
    TFieldKind FieldKind() const { return fieldKind_; }
    void SetFieldKind(TFieldKind Value);
    bool Calculated() const { return fieldKind_ == fkCalculated; }
    bool Lookup() const { return fieldKind_ == fkLookup; }
    // Offset of a calculated or lookup field's slot in the calculated area of a buffer: one
    // not-null byte, then DataSize bytes.
    int Offset() const { return offset_; }

    bool Required = false;
    bool ReadOnly = false;
    bool Visible = true;
    int DisplayWidth = 0;

    bool IsNull() const;
    // Not read-only, bound to a data column, and the dataset may be changed (in the set-key
    // state: the field belongs to the current index).
    bool CanModify() const;
    bool IsIndexField() const;

    std::string AsString() const { return GetAsString(); }
    void SetAsString(const std::string& Value) { SetAsStringValue(Value); }
    int AsInteger() const { return GetAsInteger(); }
    void SetAsInteger(int Value) { SetAsIntegerValue(Value); }
    std::int64_t AsLargeInt() const { return GetAsLargeInt(); }
    void SetAsLargeInt(std::int64_t Value) { SetAsLargeIntValue(Value); }
    double AsFloat() const { return GetAsFloat(); }
    void SetAsFloat(double Value) { SetAsFloatValue(Value); }
    bool AsBoolean() const { return GetAsBoolean(); }
    void SetAsBoolean(bool Value) { SetAsBooleanValue(Value); }
    TDateTime AsDateTime() const { return GetAsDateTime(); }
    void SetAsDateTime(TDateTime Value) { SetAsDateTimeValue(Value); }
    std::u16string AsWideString() const { return GetAsWideString(); }
    void SetAsWideString(const std::u16string& Value) { SetAsWideStringValue(Value); }
    // Null for a null field. Setting Null or Empty clears the field.
    Variant Value() const { return IsNull() ? Variant::Null() : GetAsVariant(); }
    void SetValue(const Variant& Value);
    Variant AsVariant() const { return Value(); }
    void SetAsVariant(const Variant& V) { SetValue(V); }

    // Edit text and display text: OnGetText when assigned, else the field's own form.
    std::string Text() const;
    void SetText(const std::string& Value);
    std::string DisplayText() const;

    virtual void Clear() { SetData(nullptr); }
    // Copies the native (or, with NativeFormat false, the converted) value into Buffer
    // (which may be nil to ask only for not-null); answers False for null.
    bool GetData(void* Buffer, bool NativeFormat = true) const;
    void SetData(const void* Buffer, bool NativeFormat = true);
    // Runs OnValidate with `Buffer` as the field's value for the duration (nil: null).
    void Validate(const void* Buffer);
    // Copies another field's value (a null one clears); other sources as TPersistent.
    void Assign(const TPersistent* Source) override;
    void FocusControl();

    // Look-up fields: KeyFields of this dataset match LookupKeyFields of LookupDataSet,
    // whose LookupResultField gives the value.
    TDataSet* LookupDataSet = nullptr;
    std::string KeyFields;
    std::string LookupKeyFields;
    std::string LookupResultField;

    TFieldNotifyEvent OnChange;
    TFieldNotifyEvent OnValidate;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

protected:
    void SetDataType(TFieldType Value) { dataType_ = Value; }
    virtual std::string GetAsString() const;
    virtual void SetAsStringValue(const std::string& Value);
    virtual int GetAsInteger() const;
    virtual void SetAsIntegerValue(int Value);
    virtual std::int64_t GetAsLargeInt() const;
    virtual void SetAsLargeIntValue(std::int64_t Value);
    virtual double GetAsFloat() const;
    virtual void SetAsFloatValue(double Value);
    virtual bool GetAsBoolean() const;
    virtual void SetAsBooleanValue(bool Value);
    virtual TDateTime GetAsDateTime() const;
    virtual void SetAsDateTimeValue(TDateTime Value);
    virtual std::u16string GetAsWideString() const;
    virtual void SetAsWideStringValue(const std::u16string& Value);
    virtual Variant GetAsVariant() const;
    virtual void SetVarValue(const Variant& Value);
    virtual void GetText(std::string& Text, bool DisplayText) const;
    virtual void SetTextValue(const std::string& Value);
    virtual bool GetIsNull() const;
    // "(MEMO)" style text of fields shown by kind: the class name without "T" and "Field",
    // upper case when the field holds a value.
    std::string ClassDesc() const;
    virtual void CheckSize(int Value) const;
    [[noreturn]] void AccessError(const std::string& TypeName) const;
    [[noreturn]] void RangeError(double Value, double Min, double Max) const;
    void CheckInactive() const;
    void Change();
    void CalcLookupValue();
    void Notification(TComponent* AComponent, TOperation Operation) override;

    friend class TDataSet;
    friend class TFields;

private:
    TDataSet* dataSet_ = nullptr;
    std::string fieldName_;
    std::string displayLabel_;
    int fieldNo_ = 0;
    TFieldType dataType_ = ftUnknown;
    int size_ = 0;
    TFieldKind fieldKind_ = fkData;
    int offset_ = 0;
    const void* valueBuffer_ = nullptr;
    bool validating_ = false;
};

// Text fields. Reads stop at the terminating zero; writes cut values longer than Size. A
// fixed-char field drops trailing blanks when read. As a Boolean a string field writes "T"
// or "F" and reads True when the text starts with T, t, Y or y; numbers and dates go
// through text in the process-wide format settings.
class TStringField : public TField {
public:
    explicit TStringField(TComponent* AOwner);
    int DataSize() const override { return Size() + 1; }
    bool FixedChar = false;

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    int GetAsInteger() const override;
    void SetAsIntegerValue(int Value) override;
    std::int64_t GetAsLargeInt() const override;
    void SetAsLargeIntValue(std::int64_t Value) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double Value) override;
    bool GetAsBoolean() const override;
    void SetAsBooleanValue(bool Value) override;
    TDateTime GetAsDateTime() const override;
    void SetAsDateTimeValue(TDateTime Value) override;
    std::u16string GetAsWideString() const override;
    void SetAsWideStringValue(const std::u16string& Value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override;
    void CheckSize(int Value) const override;
    bool GetValue(std::string& Value) const;
};

// UTF-16 text; as a single-byte string it goes through Windows-1252.
class TWideStringField : public TStringField {
public:
    explicit TWideStringField(TComponent* AOwner);
    int DataSize() const override { return (Size() + 1) * 2; }

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    std::u16string GetAsWideString() const override;
    void SetAsWideStringValue(const std::u16string& Value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override;
};

// Numbers. Text is read and written in the process-wide format settings; text that is no
// number raises EDatabaseError "'<text>' is not a valid integer value for field '<name>'"
// (or "... floating point value ..."); an integer out of the field's range raises
// "<value> is not a valid value for field '<name>'. The allowed range is <min> to <max>".
class TNumericField : public TField {
public:
    explicit TNumericField(TComponent* AOwner) : TField(AOwner) {}
};

class TIntegerField : public TNumericField {
public:
    explicit TIntegerField(TComponent* AOwner);
    int DataSize() const override { return 4; }
    std::int64_t MinValue = 0;  // both 0: the type's own range
    std::int64_t MaxValue = 0;
    // Checks Value against the field's range (the error SetAsLargeInt raises) and puts it
    // in Native in the field's width: the bytes SetAsLargeInt hands to SetData.
    void ToNative(std::int64_t Value, unsigned char (&Native)[8]) const;

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    int GetAsInteger() const override;
    void SetAsIntegerValue(int Value) override;
    std::int64_t GetAsLargeInt() const override;
    void SetAsLargeIntValue(std::int64_t Value) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double Value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override;
    void GetText(std::string& Text, bool DisplayText) const override;
    bool GetValue(std::int64_t& Value) const;
    // Checks the range and writes the value in the field's width.
    void StoreValue(std::int64_t Value);
    std::int64_t minRange_;
    std::int64_t maxRange_;
};

class TSmallintField : public TIntegerField {
public:
    explicit TSmallintField(TComponent* AOwner);
    int DataSize() const override { return 2; }
};

class TWordField : public TIntegerField {
public:
    explicit TWordField(TComponent* AOwner);
    int DataSize() const override { return 2; }
};

class TAutoIncField : public TIntegerField {
public:
    explicit TAutoIncField(TComponent* AOwner);
};

class TLargeintField : public TIntegerField {
public:
    explicit TLargeintField(TComponent* AOwner);
    int DataSize() const override { return 8; }

protected:
    Variant GetAsVariant() const override;
};

class TFloatField : public TNumericField {
public:
    explicit TFloatField(TComponent* AOwner);
    int DataSize() const override { return 8; }
    bool Currency = false;
    double MinValue = 0;  // both 0: no range check
    double MaxValue = 0;
    // Raises the error SetAsFloat raises for a value outside MinValue .. MaxValue.
    void CheckRange(double Value) const;

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    int GetAsInteger() const override;
    void SetAsIntegerValue(int Value) override;
    std::int64_t GetAsLargeInt() const override;
    void SetAsLargeIntValue(std::int64_t Value) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double Value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override;
    void GetText(std::string& Text, bool DisplayText) const override;
};

class TCurrencyField : public TFloatField {
public:
    explicit TCurrencyField(TComponent* AOwner);
};

// A Boolean as a 16-bit word. Text is "True" or "False" (DisplayValues "True;False");
// setting text accepts any leading part of either, ignoring case.
class TBooleanField : public TField {
public:
    explicit TBooleanField(TComponent* AOwner);
    int DataSize() const override { return 2; }
    void SetDisplayValues(const std::string& Value);
    const std::string& DisplayValues() const { return displayValues_; }

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    bool GetAsBoolean() const override;
    void SetAsBooleanValue(bool Value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override;

private:
    std::string displayValues_ = "True;False";
    std::string textTrue_ = "True";
    std::string textFalse_ = "False";
};

// Dates and times; text through DateToStr, TimeToStr, DateTimeToStr and their readers, or
// DisplayFormat for the display text.
class TDateTimeField : public TField {
public:
    explicit TDateTimeField(TComponent* AOwner);
    int DataSize() const override { return 8; }
    std::string DisplayFormat;

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double Value) override;
    TDateTime GetAsDateTime() const override;
    void SetAsDateTimeValue(TDateTime Value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override;
    void GetText(std::string& Text, bool DisplayText) const override;
};

class TDateField : public TDateTimeField {
public:
    explicit TDateField(TComponent* AOwner);
    int DataSize() const override { return 4; }
};

class TTimeField : public TDateTimeField {
public:
    explicit TTimeField(TComponent* AOwner);
    int DataSize() const override { return 4; }
};

// The SQL time stamp: a date and time in parts, 16 bytes. Fractions are milliseconds.
struct TSQLTimeStamp {
    std::int16_t Year;
    std::uint16_t Month;
    std::uint16_t Day;
    std::uint16_t Hour;
    std::uint16_t Minute;
    std::uint16_t Second;
    std::uint32_t Fractions;
};
static_assert(sizeof(TSQLTimeStamp) == 16);

// The parts of a TDateTime (milliseconds rounded; a time that rounds to a whole day is the
// next day's midnight), and back. A time stamp whose parts are out of range raises
// EConvertError "Invalid argument to date encode" / "... time encode"; all zero reads as 0.
TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime Value);
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& Value);

// A date and time held as an SQL time stamp: the field's value in its converting form (what
// GetData and SetData with NativeFormat false move) is the 16-byte record; as a TDateTime
// and as text it goes through DateTimeToSQLTimeStamp and DateTimeToStr or DisplayFormat.
class TSQLTimeStampField : public TField {
public:
    explicit TSQLTimeStampField(TComponent* AOwner);
    int DataSize() const override { return 16; }
    std::string DisplayFormat;
    TSQLTimeStamp AsSQLTimeStamp() const;
    void SetAsSQLTimeStamp(const TSQLTimeStamp& Value);

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double Value) override;
    TDateTime GetAsDateTime() const override;
    void SetAsDateTimeValue(TDateTime Value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override;
    void GetText(std::string& Text, bool DisplayText) const override;
};

// Fixed-length bytes; as a string the raw bytes.
class TBytesField : public TField {
public:
    explicit TBytesField(TComponent* AOwner);
    int DataSize() const override { return Size(); }

protected:
    void CheckSize(int Value) const override;
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override;
};

// Binary large objects, read and written whole through the dataset's BLOB stream.
class TBlobField : public TField {
public:
    explicit TBlobField(TComponent* AOwner);
    int DataSize() const override { return 0; }
    void LoadFromStream(TStream* Stream);
    void SaveToStream(TStream* Stream) const;
    int BlobSize() const;
    // A BLOB is cleared by writing it empty.
    void Clear() override;
    // Set when a BLOB stream wrote the value; the program may clear it.
    bool Modified = false;

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override;
    void GetText(std::string& Text, bool DisplayText) const override;
    void CheckSize(int) const override {}
};

class TMemoField : public TBlobField {
public:
    explicit TMemoField(TComponent* AOwner);

protected:
    void GetText(std::string& Text, bool DisplayText) const override;
};

class TGraphicField : public TBlobField {
public:
    explicit TGraphicField(TComponent* AOwner);
};

// A memo of UTF-16 text: the stream holds 2 bytes per unit.
class TWideMemoField : public TBlobField {
public:
    explicit TWideMemoField(TComponent* AOwner);

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    std::u16string GetAsWideString() const override;
    void SetAsWideStringValue(const std::u16string& Value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override;
    void GetText(std::string& Text, bool DisplayText) const override;
};

// The field list of a dataset (not the owner of the fields' memory; see TField).
class TFields {
public:
    explicit TFields(TDataSet* ADataSet) : dataSet_(ADataSet) {}
    int Count() const { return static_cast<int>(list_.size()); }
    TField* operator[](int Index) const;
    TField* Fields(int Index) const { return (*this)[Index]; }
    // Case-insensitive; nil when absent.
    TField* FindField(const std::string& FieldName) const;
    // Raises EDatabaseError "Field '<name>' not found" naming the dataset.
    TField* FieldByName(const std::string& FieldName) const;
    TField* FieldByNumber(int FieldNo) const;
    int IndexOf(const TField* Field) const;
    void Add(TField* Field);
    void Remove(TField* Field);
    // Deletes every field in the list.
    void Clear();
    void SetFieldIndex(TField* Field, int Value);

private:
    TDataSet* dataSet_;
    std::vector<TField*> list_;
};

// ---------------------------------------------------------------------------------------
// Definitions

class TFieldDefs;

// What a dataset's cursor says about one column.
class TFieldDef : public TPersistent {
public:
    explicit TFieldDef(TFieldDefs* Owner) : owner_(Owner) {}
    std::string Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    int Precision = 0;
    int FieldNo = 0;
    TFieldAttributes Attributes;
    bool InternalCalcField = false;
    bool Required() const { return Attributes.Contains(faRequired); }
    void SetRequired(bool Value);
    // Creates the field object of this definition's type, owned by `Owner`, bound to the
    // definitions' dataset. EDatabaseError "Field '<name>' is of an unknown type" when no
    // field class serves the type.
    TField* CreateField(TComponent* Owner) const;
    void Assign(const TPersistent* Source) override;
    TFieldDefs* Collection() const { return owner_; }

private:
    TFieldDefs* owner_;
};

// The field definitions of a dataset, in column order; FieldNo defaults to position + 1.
class TFieldDefs : public TPersistent {
public:
    explicit TFieldDefs(TDataSet* ADataSet) : dataSet_(ADataSet) {}
    TDataSet* DataSet() const { return dataSet_; }
    int Count() const { return static_cast<int>(items_.size()); }
    TFieldDef* Items(int Index) const;
    TFieldDef* operator[](int Index) const { return Items(Index); }
    TFieldDef* AddFieldDef();
    void Add(const std::string& Name, TFieldType DataType, int Size = 0, bool Required = false);
    void Delete(int Index);
    void Clear();
    int IndexOf(const std::string& Name) const;
    // Raises EDatabaseError "Field '<name>' not found" naming the dataset.
    TFieldDef* Find(const std::string& Name) const;
    void Assign(const TPersistent* Source) override;
    bool Updated = false;
    // Brings the definitions up to date through the dataset (InitFieldDefs) when not Updated.
    void Update();

private:
    TDataSet* dataSet_;
    std::vector<std::unique_ptr<TFieldDef>> items_;
};

class TIndexDefs;

// One index: its name, its ";"-separated fields and options, and the fields kept in
// descending order or compared ignoring case.
class TIndexDef : public TPersistent {
public:
    explicit TIndexDef(TIndexDefs* Owner) : owner_(Owner) {}
    std::string Name;
    std::string Fields;
    TIndexOptions Options;
    std::string DescFields;
    std::string CaseInsFields;
    std::string Expression;
    std::string Source;
    int GroupingLevel = 0;
    void Assign(const TPersistent* Source) override;

private:
    TIndexDefs* owner_;
};

class TIndexDefs : public TPersistent {
public:
    explicit TIndexDefs(TDataSet* ADataSet) : dataSet_(ADataSet) {}
    TDataSet* DataSet() const { return dataSet_; }
    int Count() const { return static_cast<int>(items_.size()); }
    TIndexDef* Items(int Index) const;
    TIndexDef* operator[](int Index) const { return Items(Index); }
    TIndexDef* AddIndexDef();
    void Add(const std::string& Name, const std::string& Fields, TIndexOptions Options);
    void Delete(int Index);
    void Clear();
    int IndexOf(const std::string& Name) const;
    // Raises EDatabaseError "Index '<name>' not found" naming the dataset.
    TIndexDef* Find(const std::string& Name) const;
    // The first ascending, non-expression index whose fields are exactly `Fields` (ignoring
    // case), else the first whose fields start with them; nil when none (with
    // CaseInsensitive only case-insensitive indexes count).
    TIndexDef* GetIndexForFields(const std::string& Fields, bool CaseInsensitive) const;
    // As GetIndexForFields(Fields, False), raising EDatabaseError
    // "No index for fields '<fields>'" naming the dataset when there is none.
    TIndexDef* FindIndexForFields(const std::string& Fields) const;
    void Assign(const TPersistent* Source) override;
    bool Updated = false;
    // Asks the dataset to refresh the definitions (UpdateIndexDefs).
    void Update();

private:
    TDataSet* dataSet_;
    std::vector<std::unique_ptr<TIndexDef>> items_;
};

// ---------------------------------------------------------------------------------------
// The dataset

// The dataset: states, buffer ring, navigation, editing and events (see the unit comment).
// Operations that need an open dataset raise EDatabaseError "Cannot perform this operation
// on a closed dataset"; changing a read-only dataset "Cannot modify a read-only dataset";
// Post outside the edit states "Dataset not in edit or insert mode"; Delete on an empty
// dataset "Cannot perform this operation on an empty dataset"; all name the dataset.
// The cursor hooks are the subclass's, so a subclass closes the dataset in its own
// destructor, after Destroying() so that no close events reach a half-deleted owner; the
// base destructor then deletes the fields and leaves the data sources.
class TDataSet : public TComponent {
public:
    explicit TDataSet(TComponent* AOwner);
    ~TDataSet() override;

    // Opening and closing. Open fires BeforeOpen, opens the cursor, reads the first rows
    // and fires AfterOpen (and AfterScroll when not empty); Close fires BeforeClose and
    // AfterClose. A failure while opening leaves the dataset closed.
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
    virtual void SetActive(bool Value);
    TDataSetState State() const { return state_; }

    // Navigation, each with BeforeScroll and AfterScroll; a pending edit is posted first
    // (or cancelled when nothing changed).
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // Moves by Distance records; answers how far it moved (Bof/Eof set at the ends).
    int MoveBy(int Distance);
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool IsEmpty() const { return activeRecord_ >= recordCount_; }
    int RecNo() const { return GetRecNo(); }
    // Moves to the record of that 1-based number (the subclass's; nothing by default).
    virtual void SetRecNo(int) {}
    int RecordCount() const { return GetRecordCount(); }
    // Posts a pending edit, re-reads the cursor and the buffers (BeforeRefresh, AfterRefresh).
    void Refresh();
    // Stop and resume data events to data sources; the last EnableControls sends one
    // data-set-change event (and a state event when the state changed meanwhile).
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ != 0; }

    // Editing. Insert and Append open a new record (BeforeInsert, BeforeScroll, OnNewRecord,
    // AfterInsert, AfterScroll); Edit puts the current record in the edit state (BeforeEdit,
    // AfterEdit; on an empty dataset it inserts); Post writes it (BeforePost, AfterPost);
    // Cancel drops it (BeforeCancel, AfterCancel; scroll events too for an insert); Delete
    // removes the current record (BeforeDelete, BeforeScroll, AfterDelete, AfterScroll).
    // Edit, Post and Delete run their operation in the error loop: an EDatabaseError goes
    // to OnEditError / OnPostError / OnDeleteError, whose action daFail (the default)
    // passes it on, daAbort ends it silently (EAbort) and daRetry runs the operation again.
    void Insert();
    void Append();
    void Edit();
    virtual void Post();
    virtual void Cancel();
    void Delete();
    // A new record with the given values in field order (a Null or missing value leaves
    // the field null), posted at once through InternalAddRecord in the error loop
    // (OnPostError). A failure drops the new record and leaves the dataset browsing.
    void InsertRecord(const std::vector<Variant>& Values);
    void AppendRecord(const std::vector<Variant>& Values);
    void SetFields(const std::vector<Variant>& Values);
    void ClearFields();
    // Posts (or cancels) a pending edit; in the set-key state posts the key.
    void CheckBrowseMode();
    // Asks the links to write their pending values (deUpdateRecord).
    void UpdateRecord();
    bool Modified() const { return modified_; }
    bool CanModify() const { return GetCanModify(); }

    // Bookmarks. GetBookmark is empty when there is no current stored record.
    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark& Bookmark);
    TBookmark Bookmark() const { return GetBookmark(); }
    void SetBookmark(const TBookmark& Value) { GotoBookmark(Value); }
    bool BookmarkAvailable() const;
    virtual bool BookmarkValid(const TBookmark& Bookmark);
    virtual int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2);
    int BookmarkSize() const { return bookmarkSize_; }

    // The filter settings. The base class only stores them; the subclass's cursor applies
    // them (and usually moves to the first record when they change on an open dataset).
    const std::string& Filter() const { return filterText_; }
    void SetFilter(const std::string& Value) { SetFilterText(Value); }
    virtual void SetFilterText(const std::string& Value);
    bool Filtered() const { return filtered_; }
    virtual void SetFiltered(bool Value);
    TFilterOptions FilterOptions() const { return filterOptions_; }
    virtual void SetFilterOptions(TFilterOptions Value);
    const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
    virtual void SetOnFilterRecord(const TFilterRecordEvent& Value);
    // The find operations search with the filter applied whether or not Filtered is set;
    // the search itself is the subclass's FindRecord (the base finds nothing).
    bool FindFirst() { return FindRecord(true, true); }
    bool FindLast() { return FindRecord(true, false); }
    bool FindNext() { return FindRecord(false, true); }
    bool FindPrior() { return FindRecord(false, false); }
    bool Found() const { return found_; }
    // Moves to the first record (in the dataset's order, among the records it shows) whose
    // KeyFields (";"-separated) equal KeyValues (one value, or an array for several fields).
    // loCaseInsensitive compares text ignoring case; loPartialKey lets text start with the
    // key. True and the record made current (BeforeScroll, AfterScroll), or False and the
    // current record unchanged. A different number of fields and values raises
    // EDatabaseError. Subclasses may search by their own means.
    virtual bool Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options);
    // The ResultFields (";"-separated; an array for several) of the first record matching
    // as Locate without options; Null when none. The current record does not change.
    virtual Variant Lookup(const std::string& KeyFields, const Variant& KeyValues,
                           const std::string& ResultFields);

    // Fields.
    TFields& Fields() { return fields_; }
    const TFields& Fields() const { return fields_; }
    int FieldCount() const { return fields_.Count(); }
    TFieldDefs& FieldDefs() { return fieldDefs_; }
    TField* FieldByName(const std::string& FieldName) const { return fields_.FieldByName(FieldName); }
    TField* FindField(const std::string& FieldName) const { return fields_.FindField(FieldName); }
    TField* FieldByNumber(int FieldNo) const { return fields_.FieldByNumber(FieldNo); }
    // The fields named in the ";"-separated list (each must exist).
    void GetFieldList(std::vector<TField*>& List, const std::string& FieldNames) const;
    void GetFieldNames(TStrings& List);
    // The value of one field, or an array of values for a ";"-separated list.
    Variant FieldValues(const std::string& FieldNames) const;
    void SetFieldValues(const std::string& FieldNames, const Variant& Value);
    bool DefaultFields() const { return defaultFields_; }
    int CalcFieldsSize() const { return calcFieldsSize_; }
    bool AutoCalcFields = true;

    // Field data between the current buffer and a field. The native forms are the
    // subclass's; the converting forms turn dates, times and wide strings into TDateTime
    // and std::u16string (NativeFormat false).
    virtual bool GetFieldData(TField* Field, void* Buffer);
    virtual bool GetFieldData(TField* Field, void* Buffer, bool NativeFormat);
    virtual void SetFieldData(TField* Field, const void* Buffer);
    virtual void SetFieldData(TField* Field, const void* Buffer, bool NativeFormat);
    // A stream over a BLOB field's value of the current record; the caller owns it.
    virtual TStream* CreateBlobStream(TField* Field, TBlobStreamMode Mode);
    virtual void CloseBlob(TField* Field);
    virtual bool GetCurrentRecord(char* Buffer);

    // The data source this dataset follows (a detail's master), or nil.
    TDataSource* DataSource() const { return GetDataSource(); }
    // True when following DataSource's chain of masters leads back to this dataset.
    bool IsLinkedTo(TDataSource* ADataSource) const;

    // The buffer ring.
    char* ActiveBuffer() const;
    void CursorPosChanged() { currentRecord_ = -1; }
    void UpdateCursorPos();
    // Re-reads the buffers around the cursor's record. rmExact: the record must still be
    // there (EDatabaseError "Record not found"); otherwise the current, next or prior record.
    // rmCenter puts it in the middle of the window.
    void Resync(TResyncMode Mode);
    void UpdateBufferCount();
    int BufferCount() const { return bufferCount_; }

    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
    TDataSetNotifyEvent OnCalcFields, OnNewRecord;
    TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

    // ---- Provider operations ----
    // What a data provider asks of the dataset it resolves changes into. The defaults
    // answer for a dataset that knows no SQL, no transactions and no keys; the engine's
    // datasets override them.

    // Whether the dataset's changes can be written as SQL and run (False).
    virtual bool PSIsSQLBased() { return false; }
    virtual bool PSIsSQLSupported() { return false; }
    // The marker the provider writes on both sides of a table or field name ("").
    virtual std::string PSGetQuoteChar() { return std::string(); }
    // Transactions of the dataset's store (none: False, nothing, nothing).
    virtual bool PSInTransaction() { return false; }
    virtual void PSStartTransaction() {}
    virtual void PSEndTransaction(bool Commit) { (void)Commit; }
    // Lets the dataset apply one change of the delta itself; True when it did (False: the
    // provider applies it).
    virtual bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) {
        (void)UpdateKind;
        (void)Delta;
        return false;
    }
    // Runs one SQL statement with the given parameters and answers the rows affected; when
    // ResultSet is given and the statement yields rows, it receives the open result.
    // Raises EDatabaseError "Operation not supported" (naming the dataset) by default.
    virtual int PSExecuteStatement(const std::string& ASQL, TParams* AParams,
                                   std::unique_ptr<TDataSet>* ResultSet = nullptr);
    // Runs the dataset's own command; "Operation not supported" by default.
    virtual void PSExecute();
    // The index the dataset's rows come in, as a new definition the caller owns; nil.
    virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder() { return nullptr; }
    // The ";"-separated names of the fields that identify a row (empty).
    virtual std::string PSGetKeyFields() { return std::string(); }
    // The index definitions that have any of IndexTypes (all of them with an empty set), as
    // a new list the caller owns; nil.
    virtual std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions IndexTypes) {
        (void)IndexTypes;
        return nullptr;
    }
    // The table the changes go to (empty).
    virtual std::string PSGetTableName() { return std::string(); }
    // The parameters of the dataset's command (nil).
    virtual TParams* PSGetParams() { return nullptr; }
    // Takes the provider's command text / parameters (nothing; parameters then PSReset).
    virtual void PSSetCommandText(const std::string& CommandText) { (void)CommandText; }
    virtual void PSSetParams(TParams* AParams);
    // Brings an open dataset back to its first record.
    virtual void PSReset();

    // The data event to every data source (and the dataset's own bookkeeping for it).
    virtual void DataEvent(TDataEvent Event, std::intptr_t Info);
    // Hands the exception being handled (call it inside a catch block) to the application's
    // exception handler, for errors of event handlers that must not stop the operation.
    virtual void InternalHandleException();

protected:
    // ---- the cursor hooks a subclass supplies ----
    virtual char* AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(char*& Buffer) = 0;
    virtual void GetBookmarkData(char* Buffer, void* Data) = 0;
    virtual TBookmarkFlag GetBookmarkFlag(char* Buffer) = 0;
    virtual TGetResult GetRecord(char* Buffer, TGetMode GetMode, bool DoCheck) = 0;
    virtual int GetRecordSize() = 0;
    virtual void InternalAddRecord(char* Buffer, bool Append) = 0;
    virtual void InternalClose() = 0;
    virtual void InternalDelete() = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalGotoBookmark(const void* Bookmark) = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual void InternalInitRecord(char* Buffer) = 0;
    virtual void InternalLast() = 0;
    virtual void InternalOpen() = 0;
    virtual void InternalPost() = 0;
    virtual void InternalSetToRecord(char* Buffer) = 0;
    virtual bool IsCursorOpen() = 0;
    virtual void SetBookmarkFlag(char* Buffer, TBookmarkFlag Value) = 0;
    virtual void SetBookmarkData(char* Buffer, const void* Data) = 0;

    // ---- hooks with a default ----
    virtual void InternalCancel() {}
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    virtual void InternalRefresh() {}
    virtual void OpenCursor(bool InfoQuery);
    virtual void CloseCursor();
    virtual void InitRecord(char* Buffer);
    virtual void ClearCalcFields(char* Buffer);
    virtual void CalculateFields(char* Buffer);
    virtual void DoOnCalcFields();
    virtual void DoOnNewRecord();
    virtual void DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative);
    virtual bool GetCanModify() const { return true; }
    virtual int GetRecNo() const { return -1; }
    virtual int GetRecordCount() const { return -1; }
    virtual bool FindRecord(bool Restart, bool GoForward);
    virtual TDataSource* GetDataSource() const { return nullptr; }
    virtual void InitFieldDefs();
    virtual void UpdateIndexDefs() {}
    virtual bool GetIsIndexField(TField*) const { return false; }
    virtual void CreateFields();
    virtual void BindFields(bool Binding);
    virtual void DestroyFields();
    virtual void FreeFieldBuffers() {}
    virtual bool GetNextRecord();
    virtual bool GetPriorRecord();
    virtual void SetBufferCount(int Value);
    virtual void CheckActive() const;
    virtual void CheckInactive();
    void Notification(TComponent* AComponent, TOperation Operation) override;

    void DoBeforeOpen() { Fire(BeforeOpen); }
    void DoAfterOpen() { Fire(AfterOpen); }
    void DoBeforeClose() { Fire(BeforeClose); }
    void DoAfterClose() { Fire(AfterClose); }
    void DoBeforeInsert() { Fire(BeforeInsert); }
    void DoAfterInsert() { Fire(AfterInsert); }
    void DoBeforeEdit() { Fire(BeforeEdit); }
    void DoAfterEdit() { Fire(AfterEdit); }
    void DoBeforePost() { Fire(BeforePost); }
    void DoAfterPost() { Fire(AfterPost); }
    void DoBeforeCancel() { Fire(BeforeCancel); }
    void DoAfterCancel() { Fire(AfterCancel); }
    void DoBeforeDelete() { Fire(BeforeDelete); }
    void DoAfterDelete() { Fire(AfterDelete); }
    void DoBeforeScroll() { Fire(BeforeScroll); }
    void DoAfterScroll() { Fire(AfterScroll); }
    void DoBeforeRefresh() { Fire(BeforeRefresh); }
    void DoAfterRefresh() { Fire(AfterRefresh); }

    // State switching. SetState sends deUpdateState; a temporary state (for reading or
    // writing another buffer's fields) sends nothing, starts with Modified false, and must be
    // undone by RestoreState, which brings back the state's Modified.
    void SetState(TDataSetState Value);
    TDataSetState SetTempState(TDataSetState Value);
    void RestoreState(TDataSetState Value);
    void SetModified(bool Value) { modified_ = Value; }
    void CheckCanModify() const;
    // Runs Operation in the error loop (see Edit, Post, Delete).
    void CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent);
    // Computes the calculated and look-up fields of Buffer (the calc-fields state).
    void GetCalcFields(char* Buffer);
    void UpdateCalcFields();

    // The ring: the buffers, how many are valid, which is active, which the cursor is on.
    char* Buffers(int Index) const { return buffers_[static_cast<std::size_t>(Index)]; }
    int ActiveRecord() const { return activeRecord_; }
    int RecordCountInBuffers() const { return recordCount_; }
    int CurrentRecord() const { return currentRecord_; }
    char* CalcBuffer() const { return calcBuffer_; }
    char* TempBuffer() const { return buffers_.empty() ? nullptr : buffers_[static_cast<std::size_t>(recordCount_)]; }
    void SetCurrentRecord(int Index);
    int GetNextRecords();
    int GetPriorRecords();
    void ActivateBuffers();
    void ClearBuffers();
    void MoveBuffer(int CurIndex, int NewIndex);
    void SetBookmarkSize(int Value) { bookmarkSize_ = Value; }
    void SetFound(bool Value) { found_ = Value; }

private:
    void Fire(const TDataSetNotifyEvent& Event) {
        if (Event) Event(this);
    }
    void DoInternalOpen();
    void OpenCursorComplete();
    void BeginInsertAppend();
    void EndInsertAppend();
    void InsertOrAppendRecord(const std::vector<Variant>& Values, bool Append);
    void SetBufListSize(int Value);
    bool MatchesKey(const std::vector<TField*>& Fields, const Variant& KeyValues, TLocateOptions Options);
    bool LocateRecord(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options,
                      bool SyncCursor, Variant* Result, const std::string& ResultFields);
    void AddDataSource(TDataSource* DataSource);
    void RemoveDataSource(TDataSource* DataSource);
    std::vector<TDataLink*> ActiveLinks() const;

    friend class TField;
    friend class TFields;
    friend class TFieldDefs;
    friend class TIndexDefs;
    friend class TDataSource;
    friend class TDataLink;

    TDataSetState state_ = dsInactive;
    TDataSetState disableState_ = dsInactive;
    TDataEvent enableEvent_ = deDataSetChange;
    int disableCount_ = 0;
    bool modified_ = false;
    bool bof_ = true;
    bool eof_ = true;
    bool found_ = false;
    bool filtered_ = false;
    bool defaultFields_ = false;
    bool internalOpenComplete_ = false;
    std::string filterText_;
    TFilterOptions filterOptions_;
    TFilterRecordEvent onFilterRecord_;
    int bookmarkSize_ = 0;
    int calcFieldsSize_ = 0;
    std::vector<char*> buffers_;
    int bufferCount_ = 0;
    int recordCount_ = 0;
    int activeRecord_ = 0;
    int currentRecord_ = -1;
    char* calcBuffer_ = nullptr;
    TFields fields_;
    TFieldDefs fieldDefs_;
    std::vector<TDataSource*> dataSources_;
    std::vector<bool> savedModified_;
};

// ---------------------------------------------------------------------------------------
// Parameters

class TParams;

// One parameter of an SQL text: its name, type, direction and value.
class TParam : public TPersistent {
public:
    explicit TParam(TParams* Collection, const std::string& Name = std::string(),
                    TParamType ParamType = ptUnknown);
    std::string Name;
    TFieldType DataType = ftUnknown;
    TParamType ParamType = ptUnknown;
    bool Bound = false;

    const Variant& Value() const { return value_; }
    // Stores the value; an unknown DataType is taken from the value's type.
    void SetValue(const Variant& Value);
    bool IsNull() const { return value_.IsNull() || value_.IsEmpty(); }
    void Clear();
    std::string AsString() const { return IsNull() ? std::string() : value_.AsString(); }
    void SetAsString(const std::string& Value);
    int AsInteger() const { return IsNull() ? 0 : value_.AsInteger(); }
    void SetAsInteger(int Value);
    std::int64_t AsLargeInt() const { return IsNull() ? 0 : value_.AsInt64(); }
    void SetAsLargeInt(std::int64_t Value);
    double AsFloat() const { return IsNull() ? 0 : value_.AsDouble(); }
    void SetAsFloat(double Value);
    bool AsBoolean() const { return IsNull() ? false : value_.AsBoolean(); }
    void SetAsBoolean(bool Value);
    TDateTime AsDateTime() const { return IsNull() ? 0 : value_.AsDateTime(); }
    void SetAsDateTime(TDateTime Value);
    void SetAsDate(TDateTime Value);
    void SetAsTime(TDateTime Value);
    // Takes the field's name (when empty), type and value.
    void AssignField(const TField* Field);
    void AssignFieldValue(const TField* Field, const Variant& Value);
    // Writes the value into the field (null clears it).
    void AssignTo(TPersistent* Dest) const override;
    void Assign(const TPersistent* Source) override;
    TParams* Collection() const { return collection_; }

protected:
    // Form files: Name, DataType, ParamType and Value (a type stored out of range is
    // refused with EReadError).
    void DefinePublishedProperties(TFiler* Filer) override;

private:
    TParams* collection_;
    Variant value_;
};

// The parameters of an SQL text, in the order of their markers.
class TParams : public TPersistent {
public:
    explicit TParams(TPersistent* Owner = nullptr) : owner_(Owner) {}
    TPersistent* Owner() const { return owner_; }
    int Count() const { return static_cast<int>(items_.size()); }
    TParam* Items(int Index) const;
    TParam* operator[](int Index) const { return Items(Index); }
    TParam* AddParam(const std::string& Name = std::string(), TParamType ParamType = ptUnknown);
    TParam* CreateParam(TFieldType FldType, const std::string& ParamName, TParamType ParamType);
    void RemoveParam(TParam* Value);
    void Clear();
    // Case-insensitive; nil when absent.
    TParam* FindParam(const std::string& Value) const;
    // Raises EDatabaseError "Parameter '<name>' not found".
    TParam* ParamByName(const std::string& Value) const;
    // Finds the parameter markers of an SQL text: one parameter per ":name" (a name ends at
    // a blank, ",", ";", ")", CR or LF; a quoted name may hold any of them), none inside
    // '...' or "..." literals, and "::" stands for a literal colon. Answers the text with
    // each marker replaced by "?" and "::" by ":"; with DoCreate the parameters are
    // replaced by those found.
    std::string ParseSQL(const std::string& SQL, bool DoCreate);
    // Copies the values of the parameters of the same name in Value.
    void AssignValues(const TParams& Value);
    void Assign(const TPersistent* Source) override;
    // The parameter values as a Variant (one value, or an array for several).
    Variant ParamValues(const std::string& ParamName) const;
    void SetParamValues(const std::string& ParamName, const Variant& Value);

private:
    TPersistent* owner_;
    std::vector<std::unique_ptr<TParam>> items_;
};

// ---------------------------------------------------------------------------------------
// Data sources and links

using TDataChangeEvent = std::function<void(TObject* Sender, TField* Field)>;

// The junction between a dataset and the links (grids, edits, detail datasets) that show
// it: it passes the dataset's data events on while Enabled and reports its state.
// Setting a dataset that would link back to the source's own chain raises EDatabaseError
// "Circular datalinks are not allowed".
class TDataSource : public TComponent {
public:
    explicit TDataSource(TComponent* AOwner);
    ~TDataSource() override;
    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* ADataSet);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool Value);
    bool AutoEdit = true;
    TDataSetState State() const { return state_; }
    // Puts the dataset in the edit state when AutoEdit and browsing.
    void Edit();
    bool IsLinkedTo(TDataSet* ADataSet) const;
    int DataLinkCount() const { return static_cast<int>(dataLinks_.size()); }
    TDataLink* DataLinks(int Index) const { return dataLinks_[static_cast<std::size_t>(Index)]; }

    TNotifyEvent OnStateChange;
    TDataChangeEvent OnDataChange;
    TNotifyEvent OnUpdateData;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TDataSet;
    friend class TDataLink;
    void DataEvent(TDataEvent Event, std::intptr_t Info);
    void NotifyDataLinks(TDataEvent Event, std::intptr_t Info);
    void UpdateState();
    void SetState(TDataSetState Value);
    void AddDataLink(TDataLink* DataLink);
    void RemoveDataLink(TDataLink* DataLink);

    TDataSet* dataSet_ = nullptr;
    bool enabled_ = true;
    TDataSetState state_ = dsInactive;
    std::vector<TDataLink*> dataLinks_;
};

// A client of a data source: it hears the dataset's data events as calls of its virtual
// operations and may show BufferCount rows (the dataset's buffer ring grows to the largest
// count any link asks for). ActiveRecord is the current row within the link's window.
class TDataLink : public TPersistent {
public:
    TDataLink() = default;
    ~TDataLink() override;
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* ADataSource);
    TDataSet* DataSet() const { return dataSource_ != nullptr ? dataSource_->DataSet() : nullptr; }
    bool Active() const { return active_; }
    bool Editing() const { return editing_; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool Value);
    int BufferCount() const { return bufferCount_; }
    void SetBufferCount(int Value);
    int ActiveRecord() const;
    void SetActiveRecord(int Value);
    // Rows the link can show now: the dataset's valid buffers within the window.
    int RecordCount() const;
    int FirstRecord() const { return firstRecord_; }
    bool Bof() const;
    bool Eof() const;
    // Asks the data source to start editing; answers whether the link is now editing.
    bool Edit();
    void UpdateRecord();

protected:
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int /*Distance*/) { DataSetChanged(); }
    virtual void EditingChanged() {}
    virtual void FocusControl(TField**) {}
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField*) {}
    virtual void UpdateData() {}

private:
    friend class TDataSource;
    friend class TDataSet;
    void DataEvent(TDataEvent Event, std::intptr_t Info);
    void UpdateLinkState();
    void SetActive(bool Value);
    void SetEditing(bool Value);
    void UpdateRange();

    TDataSource* dataSource_ = nullptr;
    bool active_ = false;
    bool editing_ = false;
    bool readOnly_ = false;
    bool updating_ = false;
    int bufferCount_ = 1;
    int firstRecord_ = 0;
};

// A link through which a dataset follows another (a detail following its master).
class TDetailDataLink : public TDataLink {
public:
    virtual TDataSet* GetDetailDataSet() const { return nullptr; }
};

// The master link of a detail dataset: FieldNames (";"-separated) name the master's fields;
// OnMasterChange fires when the master's current record or those fields change, and
// OnMasterDisable when the master closes or the link loses its fields.
class TMasterDataLink : public TDetailDataLink {
public:
    explicit TMasterDataLink(TDataSet* ADataSet) : dataSet_(ADataSet) {}
    TDataSet* GetDetailDataSet() const override { return dataSet_; }
    const std::string& FieldNames() const { return fieldNames_; }
    void SetFieldNames(const std::string& Value);
    const std::vector<TField*>& Fields() const { return fields_; }
    TNotifyEvent OnMasterChange;
    TNotifyEvent OnMasterDisable;

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void LayoutChanged() override;
    void RecordChanged(TField* Field) override;

private:
    TDataSet* dataSet_;
    std::string fieldNames_;
    std::vector<TField*> fields_;
};

// The link of a data-aware control to one field: it resolves FieldName on the dataset,
// tells the control when the field's data or the editing state changes, and asks the
// control for its value (OnUpdateData) when the record is written.
class TFieldDataLink : public TDataLink {
public:
    TField* Field() const { return field_; }
    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& Value);
    bool CanModify() const;
    bool Edit();
    // The control changed its value; the next UpdateRecord asks it through OnUpdateData.
    void Modified() { modified_ = true; }
    bool IsModified() const { return modified_; }
    // Shows the field's value again (dropping the control's change).
    void Reset() { RecordChanged(nullptr); }
    bool Editing() const { return fieldEditing_; }

    TNotifyEvent OnDataChange;
    TNotifyEvent OnEditingChange;
    TNotifyEvent OnUpdateData;
    TNotifyEvent OnActiveChange;

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void LayoutChanged() override;
    void RecordChanged(TField* Field) override;
    void UpdateData() override;

private:
    void UpdateField();
    void SetField(TField* Value);
    void SetFieldEditing(bool Value);

    TField* field_ = nullptr;
    std::string fieldName_;
    bool modified_ = false;
    bool fieldEditing_ = false;
};

}  // namespace vcl
