// The field classes, the field list and the database error.
#include <cmath>
#include <cstring>
#include <limits>

#include "Collation.h"
#include "DB.h"
#include "DateTimeText.h"

namespace vcl {

// Always throws EDatabaseError. A component with a name is put in front of the message, as in
// "Orders: Invalid field size"; without a component or a name the message stands alone.
void DatabaseError(const std::string& Message, const TComponent* Component) {
    if (Component != nullptr && !Component->Name().empty()) throw EDatabaseError(Component->Name() + ": " + Message);
    throw EDatabaseError(Message);
}

void DatabaseErrorFmt(const std::string& Message, std::initializer_list<TVarRec> Args, const TComponent* Component) {
    DatabaseError(Format(Message, Args), Component);
}

// The table is indexed by the enum value, so its order must follow TFieldType exactly and a new
// enum member needs an entry at the same place. Values past the end yield "Unknown".
std::string FieldTypeName(TFieldType Type) {
    static const char* const names[] = {
        "Unknown", "String", "SmallInt", "Integer", "Word", "Boolean", "Float", "Currency", "BCD", "Date",
        "Time", "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo", "Graphic", "FmtMemo", "ParadoxOle",
        "dBaseOle", "TypedBinary", "Cursor", "FixedChar", "WideString", "Largeint", "ADT", "Array", "Reference",
        "DataSet", "OraBlob", "OraClob", "Variant", "Interface", "IDispatch", "Guid", "TimeStamp", "FMTBcd",
        "FixedWideChar", "WideMemo"};
    auto i = static_cast<std::size_t>(Type);
    return i < sizeof(names) / sizeof(names[0]) ? names[i] : "Unknown";
}

namespace {
// Round half to even, as the class library's Round.
std::int64_t RoundHalfEven(double v) {
    // The result of nearbyint depends on the current rounding mode, so exact halves are settled by
    // hand: 2.5 truncates to 2, which is even and stays, while 3.5 truncates to 3 and moves away
    // from zero to 4; -3.5 becomes -4. The caller must make sure the value fits 64 bits, since the
    // final cast is undefined otherwise.
    double r = std::nearbyint(v);
    if (std::fabs(v - std::trunc(v)) == 0.5) {
        double t = std::trunc(v);
        r = std::fmod(t, 2.0) == 0 ? t : t + (v > 0 ? 1 : -1);
    }
    return static_cast<std::int64_t>(r);
}

// A zero-filled buffer for one string value on its way to or from the record: on the stack
// for the usual short fields, so that reading a field allocates nothing but its result.
class TValueScratch {
public:
    explicit TValueScratch(std::size_t Size) {
        // A request of 256 bytes still fits the local array; 257 goes to the heap. Just the
        // requested part of the local array is zeroed, so callers must stay within Size.
        if (Size > sizeof local_) {
            heap_.assign(Size, '\0');
            data_ = heap_.data();
        } else {
            std::memset(local_, 0, Size);
        }
    }
    // Copying is ruled out because data_ may point into the object's own local_ array; a copied
    // pointer would still refer to the source object.
    TValueScratch(const TValueScratch&) = delete;
    TValueScratch& operator=(const TValueScratch&) = delete;
    char* data() { return data_; }

private:
    char local_[256];
    std::vector<char> heap_;
    char* data_ = local_;
};
}  // namespace

// ---- TField ----

TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

// A field that is still attached closes an open dataset before it leaves the field list. A dataset
// being destroyed is not closed from here, though the field is still taken off its list so that no
// dangling pointer remains.
TField::~TField() {
    if (dataSet_ != nullptr) {
        if (dataSet_->Active() && !dataSet_->ComponentState().Contains(csDestroying)) dataSet_->Close();
        dataSet_->fields_.Remove(this);
    }
}

void TField::CheckInactive() const {
    if (dataSet_ != nullptr) dataSet_->CheckInactive();
}

// Moves the field between datasets, or detaches it when given null. All checks come before the
// first change, so a failure in them leaves the field where it was. Remove and Add maintain
// dataSet_, which is why it is not assigned here.
void TField::SetDataSet(TDataSet* ADataSet) {
    if (ADataSet == dataSet_) return;
    if (dataSet_ != nullptr) dataSet_->CheckInactive();
    if (ADataSet != nullptr) {
        ADataSet->CheckInactive();
        if (!fieldName_.empty() && ADataSet->FindField(fieldName_) != nullptr)
            DatabaseErrorFmt("Duplicate field name '%s'", {DisplayName()}, ADataSet);
    }
    if (dataSet_ != nullptr) dataSet_->fields_.Remove(this);
    if (ADataSet != nullptr) ADataSet->fields_.Add(this);
}

void TField::SetFieldName(const std::string& Value) {
    CheckInactive();
    // A name that compares equal to the present one skips the search, since FindField would find
    // this very field and report a duplicate.
    if (dataSet_ != nullptr && os::CompareText(Value, fieldName_, true) != 0 && dataSet_->FindField(Value) != nullptr)
        DatabaseErrorFmt("Duplicate field name '%s'", {Value}, dataSet_);
    fieldName_ = Value;
    if (dataSet_ != nullptr) dataSet_->DataEvent(deFieldListChange, 0);
}

// The position is not stored but searched for in the dataset's list; a detached field reports -1.
int TField::Index() const { return dataSet_ != nullptr ? dataSet_->fields_.IndexOf(this) : -1; }

void TField::SetIndex(int Value) {
    if (dataSet_ != nullptr) dataSet_->fields_.SetFieldIndex(this, Value);
}

// By default a field has no adjustable size, so 0 alone is accepted. The string and byte fields
// override this to allow any non-negative size.
void TField::CheckSize(int Value) const {
    if (Value != 0) DatabaseError("Invalid field size", this);
}

void TField::SetSize(int Value) {
    CheckInactive();
    CheckSize(Value);
    size_ = Value;
}

void TField::SetFieldKind(TFieldKind Value) {
    // An unchanged kind returns before the inactive check, so setting the same value again is
    // harmless on an open dataset.
    if (fieldKind_ == Value) return;
    CheckInactive();
    fieldKind_ = Value;
}

// A null buffer asks GetData for the presence of a value without copying it. During Validate the
// answer therefore concerns the value being checked, not the stored one.
bool TField::GetIsNull() const { return !GetData(nullptr); }

bool TField::IsNull() const { return GetIsNull(); }

// A field without a positive field number is never modifiable. While a search key is being
// entered, being part of the index decides the matter and ReadOnly is not consulted.
bool TField::CanModify() const {
    if (fieldNo_ <= 0 || dataSet_ == nullptr) return false;
    if (dataSet_->State() == dsSetKey) return IsIndexField();
    return !ReadOnly && dataSet_->CanModify();
}

bool TField::IsIndexField() const { return dataSet_ != nullptr && dataSet_->GetIsIndexField(const_cast<TField*>(this)); }

// Ends in DatabaseError, which throws, so the value-returning accessors that call it need no
// return statement.
void TField::AccessError(const std::string& TypeName) const {
    DatabaseErrorFmt("Cannot access field '%s' as type %s", {DisplayName(), TypeName});
}

void TField::RangeError(double Value, double Min, double Max) const {
    DatabaseErrorFmt("%g is not a valid value for field '%s'. The allowed range is %g to %g",
                     {Value, DisplayName(), Min, Max});
}

// Derives a placeholder from the class name: a class name of "TMemoField" gives "(Memo)" for a
// null value and "(MEMO)" when there is data. The length test keeps "Field" itself from being
// stripped to nothing.
std::string TField::ClassDesc() const {
    std::string name = ClassName();
    if (!name.empty() && name[0] == 'T') name.erase(0, 1);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, "Field") == 0) name.erase(name.size() - 5);
    if (!IsNull()) name = os::UpperCase(name);
    return "(" + name + ")";
}

// Defaults for the conversions. Reading as a string falls back on the class description, the wide
// forms go through the narrow ones, and the rest refuse with AccessError. A field class overrides
// those conversions it supports.
std::string TField::GetAsString() const { return ClassDesc(); }
void TField::SetAsStringValue(const std::string&) { AccessError("String"); }
int TField::GetAsInteger() const { AccessError("Integer"); }
void TField::SetAsIntegerValue(int) { AccessError("Integer"); }
std::int64_t TField::GetAsLargeInt() const { AccessError("LargeInt"); }
void TField::SetAsLargeIntValue(std::int64_t) { AccessError("LargeInt"); }
double TField::GetAsFloat() const { AccessError("Float"); }
void TField::SetAsFloatValue(double) { AccessError("Float"); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBooleanValue(bool) { AccessError("Boolean"); }
TDateTime TField::GetAsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTimeValue(TDateTime) { AccessError("DateTime"); }
std::u16string TField::GetAsWideString() const { return AnsiToWide(GetAsString()); }
void TField::SetAsWideStringValue(const std::u16string& Value) { SetAsStringValue(WideToAnsi(Value)); }
Variant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetVarValue(const Variant&) { AccessError("Variant"); }

void TField::SetValue(const Variant& Value) {
    // Null and empty variants are turned into Clear here, so on this route the SetVarValue
    // overrides receive actual values.
    if (Value.IsNull() || Value.IsEmpty()) Clear();
    else SetVarValue(Value);
}

void TField::GetText(std::string& Text, bool) const { Text = GetAsString(); }
void TField::SetTextValue(const std::string& Value) { SetAsStringValue(Value); }

// Gives the text for editing, DisplayText the one for showing; they differ in the flag passed on.
// An OnGetText handler replaces GetText altogether, and the text it receives starts out empty.
std::string TField::Text() const {
    std::string text;
    if (OnGetText) OnGetText(const_cast<TField*>(this), text, false);
    else GetText(text, false);
    return text;
}

std::string TField::DisplayText() const {
    std::string text;
    if (OnGetText) OnGetText(const_cast<TField*>(this), text, true);
    else GetText(text, true);
    return text;
}

// An OnSetText handler takes over completely: the value is stored only if the handler does so.
void TField::SetText(const std::string& Value) {
    if (OnSetText) OnSetText(this, Value);
    else SetTextValue(Value);
}

// Central read path for the field classes: returns false for null and otherwise fills Buffer, if
// one is given. With NativeFormat the buffer receives the raw record form; without it the dataset
// converts, for instance to TDateTime for date fields.
bool TField::GetData(void* Buffer, bool NativeFormat) const {
    if (dataSet_ == nullptr) DatabaseErrorFmt("Field '%s' has no dataset", {DisplayName()});
    // While OnValidate runs, reads are served from the pending value, so the handler sees what is
    // about to be stored when it reads the field. A null valueBuffer_ stands for a pending null.
    if (validating_) {
        bool notNull = valueBuffer_ != nullptr;
        if (notNull && Buffer != nullptr) {
            if (NativeFormat) std::memcpy(Buffer, valueBuffer_, static_cast<std::size_t>(DataSize()));
            else dataSet_->DataConvert(const_cast<TField*>(this), valueBuffer_, Buffer, false);
        }
        return notNull;
    }
    return dataSet_->GetFieldData(const_cast<TField*>(this), Buffer, NativeFormat);
}

void TField::SetData(const void* Buffer, bool NativeFormat) {
    if (dataSet_ == nullptr) DatabaseErrorFmt("Field '%s' has no dataset", {DisplayName()});
    dataSet_->SetFieldData(this, Buffer, NativeFormat);
}

// Lends Buffer to GetData for the duration of the OnValidate handler, which refuses a value by
// throwing. Both members must be reset on either way out: otherwise later reads would still go to
// a buffer that may no longer exist.
void TField::Validate(const void* Buffer) {
    if (!OnValidate) return;
    valueBuffer_ = Buffer;
    validating_ = true;
    try {
        OnValidate(this);
    } catch (...) {
        validating_ = false;
        valueBuffer_ = nullptr;
        throw;
    }
    validating_ = false;
    valueBuffer_ = nullptr;
}

// Copies the value, not the definition, of another field. It travels as a Variant, so source and
// target may be of different classes. A null source pointer and a null source value both clear
// this field.
void TField::Assign(const TPersistent* Source) {
    if (Source == nullptr) {
        Clear();
        return;
    }
    if (auto* other = dynamic_cast<const TField*>(Source)) {
        if (other->IsNull()) Clear();
        else SetValue(other->Value());
        return;
    }
    TPersistent::Assign(Source);
}

void TField::FocusControl() {
    if (dataSet_ == nullptr) return;
    // The event carries the address of this local pointer, not the field itself, so a receiver
    // must dereference it during the call and must not keep it.
    TField* self = this;
    dataSet_->DataEvent(deFocusControl, reinterpret_cast<std::intptr_t>(&self));
}

void TField::Change() {
    if (OnChange) OnChange(this);
}

// Takes the values of KeyFields from the current record, searches LookupKeyFields with them, and
// stores LookupResultField of the row found. With no open lookup dataset the field becomes null.
// The field must be attached to a dataset when this runs.
void TField::CalcLookupValue() {
    if (LookupDataSet == nullptr || !LookupDataSet->Active()) {
        Clear();
        return;
    }
    Variant keys = dataSet_->FieldValues(KeyFields);
    SetValue(LookupDataSet->Lookup(LookupKeyFields, keys, LookupResultField));
}

void TField::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // The lookup dataset is not owned, so the pointer is dropped when that component goes away;
    // CalcLookupValue then sees null and clears the field.
    if (Operation == opRemove && AComponent == LookupDataSet) LookupDataSet = nullptr;
}

// ---- TStringField ----

TStringField::TStringField(TComponent* AOwner) : TField(AOwner) {
    SetDataType(ftString);
    // New string fields hold 20 until SetSize is called, as TFieldDef::CreateField does.
    TField::SetSize(20);
}

void TStringField::CheckSize(int Value) const {
    if (Value < 0) DatabaseError("Invalid field size", this);
}

bool TStringField::GetValue(std::string& Value) const {
    // The extra byte keeps the text zero-terminated even when it fills the field completely.
    TValueScratch buf(static_cast<std::size_t>(DataSize()) + 1);
    if (!GetData(buf.data())) return false;
    // The value ends at the first zero byte or at the full width, whichever comes first: "Rome" in
    // a field of 10 yields 4 characters.
    Value.assign(buf.data(), strnlen(buf.data(), static_cast<std::size_t>(DataSize())));
    if (FixedChar) Value = TrimRight(Value);
    return true;
}

// Null and an empty string look alike to this caller; GetValue and IsNull tell them apart.
std::string TStringField::GetAsString() const {
    std::string s;
    if (!GetValue(s)) s.clear();
    return s;
}

// Text longer than Size() is cut to that many bytes without an error: with a size of 5, "Toronto"
// is stored as "Toron". The rest of the buffer stays zero, which is what marks the end of a
// shorter value for GetValue.
void TStringField::SetAsStringValue(const std::string& Value) {
    TValueScratch buf(static_cast<std::size_t>(DataSize()));
    std::size_t n = std::min(Value.size(), static_cast<std::size_t>(Size()));
    std::memcpy(buf.data(), Value.data(), n);
    SetData(buf.data());
}

int TStringField::GetAsInteger() const { return StrToInt(GetAsString()); }
void TStringField::SetAsIntegerValue(int Value) { SetAsStringValue(IntToStr(Value)); }
std::int64_t TStringField::GetAsLargeInt() const { return StrToInt64(GetAsString()); }
void TStringField::SetAsLargeIntValue(std::int64_t Value) { SetAsStringValue(IntToStr(Value)); }
double TStringField::GetAsFloat() const { return static_cast<double>(StrToFloat(GetAsString())); }
void TStringField::SetAsFloatValue(double Value) { SetAsStringValue(FloatToStr(Value)); }

// Judges by the first letter alone, so "True", "yes" and "T" are true and anything else, including
// an empty or null value, is false. SetAsBooleanValue writes "T" or "F" to agree with this.
bool TStringField::GetAsBoolean() const {
    std::string s = GetAsString();
    return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

void TStringField::SetAsBooleanValue(bool Value) { SetAsStringValue(Value ? "T" : "F"); }
TDateTime TStringField::GetAsDateTime() const { return StrToDateTime(GetAsString()); }
void TStringField::SetAsDateTimeValue(TDateTime Value) { SetAsStringValue(DateTimeToStr(Value)); }
std::u16string TStringField::GetAsWideString() const { return AnsiToWide(GetAsString()); }
void TStringField::SetAsWideStringValue(const std::u16string& Value) { SetAsStringValue(WideToAnsi(Value)); }
Variant TStringField::GetAsVariant() const { return Variant(GetAsString()); }
void TStringField::SetVarValue(const Variant& Value) { SetAsStringValue(Value.AsString()); }

// ---- TWideStringField ----

TWideStringField::TWideStringField(TComponent* AOwner) : TStringField(AOwner) { SetDataType(ftWideString); }

// The buffer passed here is the address of a std::u16string object, not of characters. That is the
// non-native form for this type, so code converting it must treat the pointer accordingly.
std::u16string TWideStringField::GetAsWideString() const {
    std::u16string s;
    return GetData(&s, false) ? s : std::u16string();
}

void TWideStringField::SetAsWideStringValue(const std::u16string& Value) { SetData(&Value, false); }
// For wide fields the direction of conversion is reversed: the wide accessors touch the data and
// the narrow ones call them. Both sides have to be overridden together, because the inherited wide
// accessors call the narrow ones and the two would recurse without end.
std::string TWideStringField::GetAsString() const { return WideToAnsi(GetAsWideString()); }
void TWideStringField::SetAsStringValue(const std::string& Value) { SetAsWideStringValue(AnsiToWide(Value)); }
Variant TWideStringField::GetAsVariant() const { return Variant(GetAsWideString()); }
void TWideStringField::SetVarValue(const Variant& Value) { SetAsWideStringValue(Value.AsWideString()); }

// ---- integer fields ----

TIntegerField::TIntegerField(TComponent* AOwner)
    : TNumericField(AOwner), minRange_(std::numeric_limits<std::int32_t>::min()),
      maxRange_(std::numeric_limits<std::int32_t>::max()) {
    // Derived constructors run after this one and replace the type and range where theirs differ.
    // TAutoIncField keeps the 32-bit range.
    SetDataType(ftInteger);
}

TSmallintField::TSmallintField(TComponent* AOwner) : TIntegerField(AOwner) {
    SetDataType(ftSmallint);
    minRange_ = -32768;
    maxRange_ = 32767;
}

TWordField::TWordField(TComponent* AOwner) : TIntegerField(AOwner) {
    SetDataType(ftWord);
    minRange_ = 0;
    maxRange_ = 65535;
}

TAutoIncField::TAutoIncField(TComponent* AOwner) : TIntegerField(AOwner) { SetDataType(ftAutoInc); }

TLargeintField::TLargeintField(TComponent* AOwner) : TIntegerField(AOwner) {
    SetDataType(ftLargeint);
    minRange_ = std::numeric_limits<std::int64_t>::min();
    maxRange_ = std::numeric_limits<std::int64_t>::max();
}

// Reads the record bytes at their own width and widens them to 64 bits, so the other getters deal
// with a single type. Returns false and leaves Value untouched when the field is null.
bool TIntegerField::GetValue(std::int64_t& Value) const {
    unsigned char buf[8] = {};
    if (!GetData(buf)) return false;
    switch (DataSize()) {
        case 2:
            // Two-byte values need the type to settle the sign: the bytes FF FF mean 65535 in a
            // Word field and -1 in a Smallint field.
            if (DataType() == ftWord) {
                std::uint16_t w;
                std::memcpy(&w, buf, 2);
                Value = w;
            } else {
                std::int16_t s;
                std::memcpy(&s, buf, 2);
                Value = s;
            }
            break;
        case 8:
            std::memcpy(&Value, buf, 8);
            break;
        default: {
            std::int32_t i;
            std::memcpy(&i, buf, 4);
            Value = i;
        }
    }
    return true;
}

// Checks the range and then lays the value out in the record's width. It raises RangeError before
// Native is written, so a refused value leaves the buffer alone.
void TIntegerField::ToNative(std::int64_t Value, unsigned char (&Native)[8]) const {
    std::int64_t lo = minRange_, hi = maxRange_;
    // Limits of 0 and 0 count as not set, and the range of the type applies. Otherwise they take
    // its place: with 1 and 10, a value of 11 is refused.
    if (MinValue != 0 || MaxValue != 0) {
        lo = MinValue;
        hi = MaxValue;
    }
    if (Value < lo || Value > hi)
        RangeError(static_cast<double>(Value), static_cast<double>(lo), static_cast<double>(hi));
    std::memset(Native, 0, sizeof Native);
    if (DataSize() == 2) {
        // The cast keeps the low 16 bits, which serves both two-byte types: -1 becomes 65535, the
        // same bits that GetValue reads back as -1 for a Smallint.
        auto w = static_cast<std::uint16_t>(Value);
        std::memcpy(Native, &w, 2);
    } else if (DataSize() == 8) {
        std::memcpy(Native, &Value, 8);
    } else {
        auto i = static_cast<std::int32_t>(Value);
        std::memcpy(Native, &i, 4);
    }
}

// The integer, float, string and variant setters end here, so range checking and layout happen in
// one place.
void TIntegerField::StoreValue(std::int64_t Value) {
    unsigned char buf[8];
    ToNative(Value, buf);
    SetData(buf);
}

std::string TIntegerField::GetAsString() const {
    std::int64_t v;
    return GetValue(v) ? IntToStr(v) : std::string();
}

void TIntegerField::SetAsStringValue(const std::string& Value) {
    // Empty input means null, not zero. Text that does not parse raises an error naming the field,
    // and the old value stays.
    if (Value.empty()) {
        Clear();
        return;
    }
    std::int64_t v;
    if (!TryStrToInt64(Value, v))
        DatabaseErrorFmt("'%s' is not a valid integer value for field '%s'", {Value, DisplayName()});
    StoreValue(v);
}

int TIntegerField::GetAsInteger() const {
    std::int64_t v;
    if (!GetValue(v)) return 0;
    // Matters for Largeint fields, whose values may exceed 32 bits; they raise EIntOverflow rather
    // than being cut. A null field has already returned 0.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw EIntOverflow("Integer overflow");
    return static_cast<int>(v);
}

void TIntegerField::SetAsIntegerValue(int Value) { StoreValue(Value); }

std::int64_t TIntegerField::GetAsLargeInt() const {
    std::int64_t v;
    return GetValue(v) ? v : 0;
}

void TIntegerField::SetAsLargeIntValue(std::int64_t Value) { StoreValue(Value); }

double TIntegerField::GetAsFloat() const { return static_cast<double>(GetAsLargeInt()); }

void TIntegerField::SetAsFloatValue(double Value) {
    // The bound lies just below the 64-bit limit of about 9.223e18, so the cast in RoundHalfEven
    // stays defined; infinities and NaN are refused as well. The field's own, narrower limits are
    // checked afterwards in StoreValue. Halves go to the even neighbour, so 2.5 is stored as 2.
    if (!std::isfinite(Value) || Value < -9.2e18 || Value > 9.2e18)
        RangeError(Value, static_cast<double>(minRange_), static_cast<double>(maxRange_));
    StoreValue(RoundHalfEven(Value));
}

// Keeps null apart from 0, which the numeric getters do not. Smallint and Word carry their own
// variant type; the cast to int suits the remaining 32-bit types.
Variant TIntegerField::GetAsVariant() const {
    std::int64_t v;
    if (!GetValue(v)) return Variant::Null();
    switch (DataType()) {
        case ftSmallint: return Variant::OfInteger(v, varSmallint);
        case ftWord: return Variant::OfInteger(v, varWord);
        default: return Variant(static_cast<int>(v));
    }
}

// Overridden because the inherited version narrows to int and would lose the upper half of a
// 64-bit value.
Variant TLargeintField::GetAsVariant() const {
    std::int64_t v;
    return GetValue(v) ? Variant(v) : Variant::Null();
}

void TIntegerField::SetVarValue(const Variant& Value) { StoreValue(Value.AsInt64()); }

void TIntegerField::GetText(std::string& Text, bool) const { Text = GetAsString(); }

// ---- TFloatField ----

TFloatField::TFloatField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(ftFloat); }

TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner) {
    SetDataType(ftCurrency);
    // This flag, not the data type, makes GetAsVariant return a currency variant and GetText use
    // the money format, so a plain TFloatField behaves the same once it is set.
    Currency = true;
}

double TFloatField::GetAsFloat() const {
    double d = 0;
    return GetData(&d) ? d : 0;
}

void TFloatField::CheckRange(double Value) const {
    // As with integer fields, two zero limits mean that no range is enforced.
    if ((MinValue != 0 || MaxValue != 0) && (Value < MinValue || Value > MaxValue))
        RangeError(Value, MinValue, MaxValue);
}

void TFloatField::SetAsFloatValue(double Value) {
    CheckRange(Value);
    SetData(&Value);
}

std::string TFloatField::GetAsString() const {
    double d = 0;
    return GetData(&d) ? FloatToStr(d) : std::string();
}

// An empty string stores null. Other text is parsed at long double precision and narrowed to
// double before the range check in SetAsFloatValue.
void TFloatField::SetAsStringValue(const std::string& Value) {
    if (Value.empty()) {
        Clear();
        return;
    }
    long double d;
    if (!TryStrToFloat(Value, d, FormatSettings()))
        DatabaseErrorFmt("'%s' is not a valid floating point value for field '%s'", {Value, DisplayName()});
    SetAsFloatValue(static_cast<double>(d));
}

int TFloatField::GetAsInteger() const {
    double d = GetAsFloat();
    // The bounds follow from the rounding: -2147483648.5 rounds to the even -2147483648 and still
    // fits, whereas 2147483647.5 would round up to 2147483648 and is therefore excluded. Writing
    // the test as a negated range also catches NaN, for which both comparisons are false.
    if (!(d >= -2147483648.5 && d < 2147483647.5)) throw EIntOverflow("Integer overflow");
    return static_cast<int>(RoundHalfEven(d));
}

void TFloatField::SetAsIntegerValue(int Value) { SetAsFloatValue(Value); }

std::int64_t TFloatField::GetAsLargeInt() const {
    double d = GetAsFloat();
    // Stays a little inside the 64-bit range so that the cast after rounding is defined; NaN fails
    // the test too.
    if (!(d >= -9.2e18 && d <= 9.2e18)) throw EIntOverflow("Integer overflow");
    return RoundHalfEven(d);
}

void TFloatField::SetAsLargeIntValue(std::int64_t Value) { SetAsFloatValue(static_cast<double>(Value)); }

Variant TFloatField::GetAsVariant() const {
    double d = 0;
    if (!GetData(&d)) return Variant::Null();
    return Currency ? Variant::OfFloat(d, varCurrency) : Variant(d);
}

void TFloatField::SetVarValue(const Variant& Value) { SetAsFloatValue(Value.AsDouble()); }

void TFloatField::GetText(std::string& Text, bool DisplayText) const {
    double d = 0;
    if (!GetData(&d)) {
        Text.clear();
        return;
    }
    // The money format is for display. Edit text stays a plain number, which suits the parser in
    // SetAsStringValue.
    Text = DisplayText && Currency ? Format("%m", {d}) : FloatToStr(d);
}

// ---- TBooleanField ----

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftBoolean); }

// Splits at the first semicolon: "Yes;No" gives "Yes" for true and "No" for false. Without a
// semicolon the whole text stands for true and the text for false is empty, a case
// SetAsStringValue treats specially.
void TBooleanField::SetDisplayValues(const std::string& Value) {
    displayValues_ = Value;
    std::size_t semi = Value.find(';');
    if (semi == std::string::npos) {
        textTrue_ = Value;
        textFalse_.clear();
    } else {
        textTrue_ = Value.substr(0, semi);
        textFalse_ = Value.substr(semi + 1);
    }
}

bool TBooleanField::GetAsBoolean() const {
    // Booleans occupy 16 bits in the record and any non-zero value counts as true; the setter
    // writes 1 or 0. Null reads as false.
    std::int16_t w = 0;
    return GetData(&w) && w != 0;
}

void TBooleanField::SetAsBooleanValue(bool Value) {
    std::int16_t w = Value ? 1 : 0;
    SetData(&w);
}

std::string TBooleanField::GetAsString() const {
    std::int16_t w = 0;
    if (!GetData(&w)) return std::string();
    return w != 0 ? textTrue_ : textFalse_;
}

void TBooleanField::SetAsStringValue(const std::string& Value) {
    if (Value.empty()) {
        // If one of the two display texts is empty, empty input selects that value, so what
        // GetAsString returned can be assigned back. With both texts set, empty input means null.
        if (textFalse_.empty()) SetAsBooleanValue(false);
        else if (textTrue_.empty()) SetAsBooleanValue(true);
        else Clear();
        return;
    }
    // Accepts any leading part of a display text: with "True;False", both "F" and "Fal" mean
    // false. An empty word never matches, since Value has at least one character here. The false
    // text is tried first, so it wins if the input fits both.
    auto prefixOf = [&](const std::string& word) {
        return Value.size() <= word.size() && os::CompareText(Value, word.substr(0, Value.size()), true) == 0;
    };
    if (prefixOf(textFalse_)) SetAsBooleanValue(false);
    else if (prefixOf(textTrue_)) SetAsBooleanValue(true);
    else DatabaseErrorFmt("'%s' is not a valid boolean value for field '%s'", {Value, DisplayName()});
}

Variant TBooleanField::GetAsVariant() const {
    std::int16_t w = 0;
    return GetData(&w) ? Variant(w != 0) : Variant::Null();
}

void TBooleanField::SetVarValue(const Variant& Value) { SetAsBooleanValue(Value.AsBoolean()); }

// ---- date and time fields ----

TDateTimeField::TDateTimeField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftDateTime); }
TDateField::TDateField(TComponent* AOwner) : TDateTimeField(AOwner) { SetDataType(ftDate); }
TTimeField::TTimeField(TComponent* AOwner) : TDateTimeField(AOwner) { SetDataType(ftTime); }

TDateTime TDateTimeField::GetAsDateTime() const {
    TDateTime d = 0;
    // Passing false for the native format has the dataset translate its stored form to TDateTime.
    // Null reads as 0, so GetAsVariant is the getter to use where null must stay distinct.
    return GetData(&d, false) ? d : 0;
}

void TDateTimeField::SetAsDateTimeValue(TDateTime Value) { SetData(&Value, false); }
double TDateTimeField::GetAsFloat() const { return GetAsDateTime(); }
void TDateTimeField::SetAsFloatValue(double Value) { SetAsDateTimeValue(Value); }

std::string TDateTimeField::GetAsString() const {
    std::string s;
    GetText(s, false);
    return s;
}

void TDateTimeField::SetAsStringValue(const std::string& Value) {
    if (Value.empty()) {
        Clear();
        return;
    }
    // The type selects the parser, so a date field expects a date alone and a time field a time
    // alone.
    switch (DataType()) {
        case ftDate: SetAsDateTimeValue(StrToDate(Value)); break;
        case ftTime: SetAsDateTimeValue(StrToTime(Value)); break;
        default: SetAsDateTimeValue(StrToDateTime(Value)); break;
    }
}

Variant TDateTimeField::GetAsVariant() const {
    TDateTime d = 0;
    return GetData(&d, false) ? Variant::OfDate(d) : Variant::Null();
}

void TDateTimeField::SetVarValue(const Variant& Value) { SetAsDateTimeValue(Value.AsDateTime()); }

// Null gives empty text. DisplayFormat applies to display text alone; the edit text, which
// GetAsString also returns, uses a format fixed by the data type, so changing DisplayFormat does
// not alter string conversions.
void TDateTimeField::GetText(std::string& Text, bool DisplayText) const {
    TDateTime d = 0;
    if (!GetData(&d, false)) {
        Text.clear();
        return;
    }
    std::string format;
    if (DisplayText && !DisplayFormat.empty()) format = DisplayFormat;
    else if (DataType() == ftDate) format = "ddddd";
    else if (DataType() == ftTime) format = "tt";
    Text = FormatDateTime(format, d);
}

// ---- TSQLTimeStampField ----

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime Value) {
    // The whole part counts days and carries the sign, while the fraction is the time of day as a
    // magnitude: -1.25 is day -1 at 06:00, not a moment six hours earlier. Hence the truncation
    // toward zero and the fabs.
    TDateTime whole = std::trunc(Value);
    double ms = std::round(std::fabs(Value - whole) * MSecsPerDay);
    // A time within half a millisecond of midnight rounds up to a full day, which would give hour
    // 24. It is carried to the next day number instead, away from zero, so 1.9999999999 becomes
    // day 2 at 00:00.
    if (ms >= MSecsPerDay) {
        ms = 0;
        whole += Value < 0 ? -1 : 1;
    }
    int year = 0, month = 0, day = 0;
    DecodeDate(whole, year, month, day);
    const auto msecs = static_cast<std::uint32_t>(ms);
    TSQLTimeStamp stamp{};
    stamp.Year = static_cast<std::int16_t>(year);
    stamp.Month = static_cast<std::uint16_t>(month);
    stamp.Day = static_cast<std::uint16_t>(day);
    // Splits the milliseconds by division and remainder: 45296789 gives hour 12, minute 754 % 60 =
    // 34, second 45296 % 60 = 56 and fraction 789.
    stamp.Hour = static_cast<std::uint16_t>(msecs / 3600000u);
    stamp.Minute = static_cast<std::uint16_t>(msecs / 60000u % 60u);
    stamp.Second = static_cast<std::uint16_t>(msecs / 1000u % 60u);
    stamp.Fractions = msecs % 1000u;
    return stamp;
}

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& Value) {
    // An entirely zero stamp, as AsSQLTimeStamp returns for null, maps to 0. Without this case it
    // would reach EncodeDate with month and day 0.
    if (Value.Year == 0 && Value.Month == 0 && Value.Day == 0 && Value.Hour == 0 && Value.Minute == 0 &&
        Value.Second == 0 && Value.Fractions == 0)
        return 0;
    const TDateTime date = EncodeDate(Value.Year, Value.Month, Value.Day);
    // Fractions are whole milliseconds here, so 999 is the largest that can be encoded.
    if (Value.Fractions > 999) throw EConvertError("Invalid argument to time encode");
    const TDateTime time = EncodeTime(Value.Hour, Value.Minute, Value.Second, static_cast<int>(Value.Fractions));
    // Mirrors the split in DateTimeToSQLTimeStamp: for a negative day the time is subtracted, so
    // day -1 at 06:00 gives -1.25 again.
    return date < 0 ? date - time : date + time;
}

TSQLTimeStampField::TSQLTimeStampField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftTimeStamp); }

// A null field yields an all-zero stamp; IsNull tells whether there was a value.
TSQLTimeStamp TSQLTimeStampField::AsSQLTimeStamp() const {
    TSQLTimeStamp stamp{};
    return GetData(&stamp, false) ? stamp : TSQLTimeStamp{};
}

void TSQLTimeStampField::SetAsSQLTimeStamp(const TSQLTimeStamp& Value) { SetData(&Value, false); }

TDateTime TSQLTimeStampField::GetAsDateTime() const {
    TSQLTimeStamp stamp{};
    return GetData(&stamp, false) ? SQLTimeStampToDateTime(stamp) : 0;
}

void TSQLTimeStampField::SetAsDateTimeValue(TDateTime Value) { SetAsSQLTimeStamp(DateTimeToSQLTimeStamp(Value)); }
double TSQLTimeStampField::GetAsFloat() const { return GetAsDateTime(); }
void TSQLTimeStampField::SetAsFloatValue(double Value) { SetAsDateTimeValue(Value); }

std::string TSQLTimeStampField::GetAsString() const {
    std::string s;
    GetText(s, false);
    return s;
}

void TSQLTimeStampField::SetAsStringValue(const std::string& Value) {
    if (Value.empty()) {
        Clear();
        return;
    }
    // Text takes the way through TDateTime, as do floats and variants, and is split into stamp
    // parts by DateTimeToSQLTimeStamp. Empty text has already become null.
    SetAsDateTimeValue(StrToDateTime(Value));
}

Variant TSQLTimeStampField::GetAsVariant() const {
    TSQLTimeStamp stamp{};
    return GetData(&stamp, false) ? Variant::OfDate(SQLTimeStampToDateTime(stamp)) : Variant::Null();
}

void TSQLTimeStampField::SetVarValue(const Variant& Value) { SetAsDateTimeValue(Value.AsDateTime()); }

void TSQLTimeStampField::GetText(std::string& Text, bool DisplayText) const {
    TSQLTimeStamp stamp{};
    if (!GetData(&stamp, false)) {
        Text.clear();
        return;
    }
    // Without a display request the format is empty, so the edit text does not depend on
    // DisplayFormat.
    const std::string format = DisplayText ? DisplayFormat : std::string();
    Text = FormatDateTime(format, SQLTimeStampToDateTime(stamp));
}

// ---- TBytesField ----

TBytesField::TBytesField(TComponent* AOwner) : TField(AOwner) {
    SetDataType(ftBytes);
    // Byte fields start with a size of 16, which SetSize can change to any non-negative number.
    TField::SetSize(16);
}

void TBytesField::CheckSize(int Value) const {
    if (Value < 0) DatabaseError("Invalid field size", this);
}

// Returns the full width, zero bytes included, because a zero is ordinary data here and not an end
// mark as in string fields. Null gives an empty string.
std::string TBytesField::GetAsString() const {
    std::string s(static_cast<std::size_t>(DataSize()), '\0');
    if (!GetData(s.data())) s.clear();
    return s;
}

void TBytesField::SetAsStringValue(const std::string& Value) {
    std::string s(static_cast<std::size_t>(DataSize()), '\0');
    // A short value is padded with zero bytes to the full width and a long one is cut: 3 bytes
    // stored in a field of 16 come back as 16.
    std::memcpy(s.data(), Value.data(), std::min(Value.size(), s.size()));
    SetData(s.data());
}

Variant TBytesField::GetAsVariant() const {
    std::string s(static_cast<std::size_t>(DataSize()), '\0');
    return GetData(s.data()) ? Variant(s) : Variant::Null();
}

void TBytesField::SetVarValue(const Variant& Value) { SetAsStringValue(Value.AsString()); }

// ---- BLOB fields ----

TBlobField::TBlobField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftBlob); }
TMemoField::TMemoField(TComponent* AOwner) : TBlobField(AOwner) { SetDataType(ftMemo); }
TGraphicField::TGraphicField(TComponent* AOwner) : TBlobField(AOwner) { SetDataType(ftGraphic); }
TWideMemoField::TWideMemoField(TComponent* AOwner) : TBlobField(AOwner) { SetDataType(ftWideMemo); }

namespace {
// Reads a whole stream into a string, rewinding first because the position on entry is unknown.
// Sizes beyond the 32-bit limit are refused before anything is allocated, since ReadBuffer is
// given a 32-bit count; a size of zero or less gives an empty string.
std::string ReadAll(TStream& stream) {
    std::int64_t size = stream.Size();
    if (size > std::numeric_limits<std::int32_t>::max()) throw EReadError("Stream read error");
    std::string s(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    stream.SetPosition(0);
    if (!s.empty()) stream.ReadBuffer(s.data(), static_cast<std::int32_t>(s.size()));
    return s;
}
}  // namespace

std::string TBlobField::GetAsString() const {
    // Blob contents are reached through a stream from the dataset rather than through GetData. The
    // caller owns that stream, hence the unique_ptr, and the field must be attached to a dataset.
    std::unique_ptr<TStream> stream(DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead));
    return ReadAll(*stream);
}

void TBlobField::SetAsStringValue(const std::string& Value) {
    // Checked before the write stream is opened, so an oversized value fails without touching the
    // blob.
    if (Value.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw EWriteError("Stream write error");
    std::unique_ptr<TStream> stream(DataSet()->CreateBlobStream(this, bmWrite));
    if (!Value.empty()) stream->WriteBuffer(Value.data(), static_cast<std::int32_t>(Value.size()));
}

// Clearing means opening a write stream and writing nothing to it, instead of storing a null
// through SetData.
void TBlobField::Clear() { SetAsStringValue(std::string()); }

int TBlobField::BlobSize() const {
    std::unique_ptr<TStream> stream(DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead));
    return static_cast<int>(stream->Size());
}

// The caller keeps ownership of Stream, here and in SaveToStream; the blob stream alone is
// released on return, also when CopyFrom throws.
void TBlobField::LoadFromStream(TStream* Stream) {
    std::unique_ptr<TStream> blob(DataSet()->CreateBlobStream(this, bmWrite));
    blob->CopyFrom(*Stream, 0);
}

void TBlobField::SaveToStream(TStream* Stream) const {
    std::unique_ptr<TStream> blob(DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead));
    Stream->CopyFrom(*blob, 0);
}

Variant TBlobField::GetAsVariant() const { return Variant(GetAsString()); }
void TBlobField::SetVarValue(const Variant& Value) { SetAsStringValue(Value.AsString()); }
// Raw binary has no readable form, so the placeholder from ClassDesc serves for both display and
// edit text. Memo fields show the placeholder for display but hand out their contents as edit
// text.
void TBlobField::GetText(std::string& Text, bool) const { Text = ClassDesc(); }
void TMemoField::GetText(std::string& Text, bool DisplayText) const {
    Text = DisplayText ? ClassDesc() : GetAsString();
}

std::u16string TWideMemoField::GetAsWideString() const {
    // The call must name TBlobField: this class's own GetAsString calls GetAsWideString, so an
    // unqualified call would recurse without end.
    std::string bytes = TBlobField::GetAsString();
    // Two bytes make one character unit, copied in the machine's byte order. An odd last byte is
    // dropped: 5 bytes give 2 units.
    std::u16string s(bytes.size() / 2, u'\0');
    if (!s.empty()) std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

void TWideMemoField::SetAsWideStringValue(const std::u16string& Value) {
    std::string bytes(Value.size() * 2, '\0');
    if (!Value.empty()) std::memcpy(bytes.data(), Value.data(), bytes.size());
    // Named explicitly for the same reason as in the getter, since this class's SetAsStringValue
    // would convert and come back here.
    TBlobField::SetAsStringValue(bytes);
}

std::string TWideMemoField::GetAsString() const { return WideToAnsi(GetAsWideString()); }
void TWideMemoField::SetAsStringValue(const std::string& Value) { SetAsWideStringValue(AnsiToWide(Value)); }
Variant TWideMemoField::GetAsVariant() const { return Variant(GetAsWideString()); }
void TWideMemoField::SetVarValue(const Variant& Value) { SetAsWideStringValue(Value.AsWideString()); }
void TWideMemoField::GetText(std::string& Text, bool DisplayText) const {
    Text = DisplayText ? ClassDesc() : GetAsString();
}

// ---- TFields ----

TField* TFields::operator[](int Index) const {
    if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return list_[static_cast<std::size_t>(Index)];
}

// Returns the first match in list order, or null. FieldByName is the form that throws, and
// FieldByNumber also answers null when nothing fits.
TField* TFields::FindField(const std::string& FieldName) const {
    for (TField* f : list_) {
        if (os::CompareText(f->FieldName(), FieldName, true) == 0) return f;
    }
    return nullptr;
}

TField* TFields::FieldByName(const std::string& FieldName) const {
    TField* f = FindField(FieldName);
    if (f == nullptr) DatabaseErrorFmt("Field '%s' not found", {FieldName}, dataSet_);
    return f;
}

TField* TFields::FieldByNumber(int FieldNo) const {
    for (TField* f : list_) {
        if (f->FieldNo() == FieldNo) return f;
    }
    return nullptr;
}

int TFields::IndexOf(const TField* Field) const {
    for (std::size_t i = 0; i < list_.size(); ++i) {
        if (list_[i] == Field) return static_cast<int>(i);
    }
    return -1;
}

// Performs no checks of its own; TField::SetDataSet has already looked for duplicates and for an
// open dataset. The back pointer is set before the event, so listeners find the new field
// attached.
void TFields::Add(TField* Field) {
    list_.push_back(Field);
    Field->dataSet_ = dataSet_;
    dataSet_->DataEvent(deFieldListChange, 0);
}

void TFields::Remove(TField* Field) {
    int i = IndexOf(Field);
    if (i < 0) return;
    list_.erase(list_.begin() + i);
    Field->dataSet_ = nullptr;
    // The list's own dataset_ is meant here, as the field's pointer has just been reset. No event
    // is sent while the dataset is being destroyed. A field that is not in the list has already
    // returned without effect.
    if (!dataSet_->ComponentState().Contains(csDestroying)) dataSet_->DataEvent(deFieldListChange, 0);
}

void TFields::Clear() {
    while (!list_.empty()) {
        TField* f = list_.back();
        list_.pop_back();
        // Each field is taken off the list and detached before it is deleted. Its destructor would
        // otherwise close the dataset or call Remove on the list that is being emptied here. No
        // change event is sent.
        f->dataSet_ = nullptr;
        delete f;
    }
}

void TFields::SetFieldIndex(TField* Field, int Value) {
    int cur = IndexOf(Field);
    if (cur < 0) return;
    // Positions out of range are moved to the nearest end rather than refused.
    if (Value < 0) Value = 0;
    if (Value >= Count()) Value = Count() - 1;
    if (Value == cur) return;
    // Because the field is taken out first, Value is its final position: moving A to 2 in A, B, C
    // leaves B, C, and the insertion gives B, C, A. Both events follow once the list is complete
    // again.
    list_.erase(list_.begin() + cur);
    list_.insert(list_.begin() + Value, Field);
    dataSet_->DataEvent(deFieldListChange, 0);
    dataSet_->DataEvent(deLayoutChange, 0);
}

}  // namespace vcl
