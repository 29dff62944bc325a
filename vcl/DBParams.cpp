// SQL parameters: the markers of an SQL text and their values.
#include "Collation.h"
#include "DB.h"
#include "Filer.h"

namespace vcl {

// ---- TParam ----

TParam::TParam(TParams* Collection, const std::string& Name, TParamType ParamType)
    : Name(Name), ParamType(ParamType), collection_(Collection), value_(Variant::Null()) {}

namespace {
TFieldType FieldTypeOf(const Variant& v) {
    switch (v.VarType()) {
        case varSmallint: case varShortInt: case varByte: return ftSmallint;
        case varWord: return ftWord;
        case varInteger: case varLongWord: return ftInteger;
        case varInt64: return ftLargeint;
        case varSingle: case varDouble: return ftFloat;
        case varCurrency: return ftCurrency;
        case varDate: return ftDateTime;
        case varBoolean: return ftBoolean;
        case varString: return ftString;
        case varOleStr: return ftWideString;
        default: return ftUnknown;
    }
}
}  // namespace

void TParam::SetValue(const Variant& Value) {
    if (DataType == ftUnknown) DataType = FieldTypeOf(Value);
    value_ = Value;
    Bound = !Value.IsEmpty();
}

void TParam::DefinePublishedProperties(TFiler* Filer) {
    Filer->DefineProperty(
        "Name", [this](TReader& R) { Name = R.ReadString(); }, [this](TWriter& W) { W.WriteString(Name); },
        !Name.empty());
    Filer->DefineProperty(
        "DataType",
        [this](TReader& R) {
            const std::int64_t v = R.ReadInteger();
            if (v < ftUnknown || v > ftWideMemo) throw EReadError("Invalid form file: parameter type out of range");
            DataType = static_cast<TFieldType>(v);
        },
        [this](TWriter& W) { W.WriteInteger(DataType); }, DataType != ftUnknown);
    Filer->DefineProperty(
        "ParamType",
        [this](TReader& R) {
            const std::int64_t v = R.ReadInteger();
            if (v < ptUnknown || v > ptResult) throw EReadError("Invalid form file: parameter kind out of range");
            ParamType = static_cast<TParamType>(v);
        },
        [this](TWriter& W) { W.WriteInteger(ParamType); }, ParamType != ptUnknown);
    // A stored value marks the parameter bound, as assigning it does.
    Filer->DefineProperty(
        "Value", [this](TReader& R) { SetValue(R.ReadVariant()); }, [this](TWriter& W) { W.WriteVariant(value_); },
        !value_.IsNull());
}

void TParam::Clear() { value_ = Variant::Null(); }

void TParam::SetAsString(const std::string& Value) {
    DataType = ftString;
    value_.SetString(Value);
    Bound = true;
}

void TParam::SetAsInteger(int Value) {
    DataType = ftInteger;
    value_.SetInt32(Value);
    Bound = true;
}

void TParam::SetAsLargeInt(std::int64_t Value) {
    DataType = ftLargeint;
    value_.SetInt64(Value);
    Bound = true;
}

void TParam::SetAsFloat(double Value) {
    DataType = ftFloat;
    value_.SetDouble(Value);
    Bound = true;
}

void TParam::SetAsBoolean(bool Value) {
    DataType = ftBoolean;
    SetValue(Variant(Value));
}

void TParam::SetAsDateTime(TDateTime Value) {
    DataType = ftDateTime;
    SetValue(Variant::OfDate(Value));
}

void TParam::SetAsDate(TDateTime Value) {
    DataType = ftDate;
    SetValue(Variant::OfDate(Value));
}

void TParam::SetAsTime(TDateTime Value) {
    DataType = ftTime;
    SetValue(Variant::OfDate(Value));
}

void TParam::AssignFieldValue(const TField* Field, const Variant& Value) {
    if (Field == nullptr) return;
    DataType = Field->DataType() == ftAutoInc ? ftInteger : Field->DataType();
    if (Value.IsNull()) Clear();
    else SetValue(Value);
    Bound = true;
}

void TParam::AssignField(const TField* Field) {
    if (Field == nullptr) return;
    if (Name.empty()) Name = Field->FieldName();
    AssignFieldValue(Field, Field->Value());
}

void TParam::AssignTo(TPersistent* Dest) const {
    if (auto* field = dynamic_cast<TField*>(Dest)) {
        field->SetValue(value_);
        return;
    }
    TPersistent::AssignTo(Dest);
}

void TParam::Assign(const TPersistent* Source) {
    if (auto* src = dynamic_cast<const TParam*>(Source)) {
        Name = src->Name;
        DataType = src->DataType;
        if (ParamType == ptUnknown) ParamType = src->ParamType;
        Bound = src->Bound;
        value_ = src->value_;
        return;
    }
    if (auto* field = dynamic_cast<const TField*>(Source)) {
        AssignField(field);
        return;
    }
    TPersistent::Assign(Source);
}

// ---- TParams ----

TParam* TParams::Items(int Index) const {
    if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return items_[static_cast<std::size_t>(Index)].get();
}

TParam* TParams::AddParam(const std::string& Name, TParamType ParamType) {
    items_.push_back(std::make_unique<TParam>(this, Name, ParamType));
    return items_.back().get();
}

TParam* TParams::CreateParam(TFieldType FldType, const std::string& ParamName, TParamType ParamType) {
    TParam* p = AddParam(ParamName, ParamType);
    p->DataType = FldType;
    return p;
}

void TParams::RemoveParam(TParam* Value) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->get() == Value) {
            items_.erase(it);
            return;
        }
    }
}

void TParams::Clear() { items_.clear(); }

TParam* TParams::FindParam(const std::string& Value) const {
    for (const auto& p : items_) {
        if (os::CompareText(p->Name, Value, true) == 0) return p.get();
    }
    return nullptr;
}

TParam* TParams::ParamByName(const std::string& Value) const {
    TParam* p = FindParam(Value);
    if (p == nullptr) {
        auto* owner = dynamic_cast<const TComponent*>(owner_);
        DatabaseErrorFmt("Parameter '%s' not found", {Value}, owner);
    }
    return p;
}

namespace {
bool IsNameDelimiter(char c) { return c == ' ' || c == ',' || c == ';' || c == ')' || c == '\r' || c == '\n'; }
bool IsLiteral(char c) { return c == '\'' || c == '"'; }

// A parameter name as written: quotes around it (or around parts of it) are dropped.
std::string StripLiterals(const std::string& name) {
    std::string r;
    for (char c : name) {
        if (!IsLiteral(c)) r += c;
    }
    return r;
}
}  // namespace

std::string TParams::ParseSQL(const std::string& SQL, bool DoCreate) {
    if (DoCreate) Clear();
    std::string out;
    out.reserve(SQL.size());
    bool literal = false;
    char quote = '\0';
    std::size_t i = 0;
    const std::size_t n = SQL.size();
    while (i < n) {
        char c = SQL[i];
        if (c == ':' && !literal && i + 1 < n && SQL[i + 1] == ':') {
            out += ':';
            i += 2;
            continue;
        }
        if (c == ':' && !literal) {
            // The name runs to a delimiter; inside a quoted part delimiters belong to it.
            std::size_t start = i + 1;
            std::size_t j = start;
            bool inQuote = false;
            char nameQuote = '\0';
            while (j < n && (inQuote || !IsNameDelimiter(SQL[j]))) {
                if (IsLiteral(SQL[j]) && (!inQuote || SQL[j] == nameQuote)) {
                    inQuote = !inQuote;
                    nameQuote = SQL[j];
                }
                ++j;
            }
            std::string name = StripLiterals(SQL.substr(start, j - start));
            if (DoCreate) AddParam(name, ptUnknown);
            out += '?';
            i = j;
            continue;
        }
        if (IsLiteral(c)) {
            if (!literal) {
                literal = true;
                quote = c;
            } else if (c == quote) {
                literal = false;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

void TParams::AssignValues(const TParams& Value) {
    for (const auto& src : Value.items_) {
        if (TParam* p = FindParam(src->Name)) p->Assign(src.get());
    }
}

void TParams::Assign(const TPersistent* Source) {
    if (auto* src = dynamic_cast<const TParams*>(Source)) {
        if (src == this) return;
        items_.clear();
        for (const auto& p : src->items_) AddParam()->Assign(p.get());
        return;
    }
    TPersistent::Assign(Source);
}

Variant TParams::ParamValues(const std::string& ParamName) const {
    std::vector<Variant> values;
    std::size_t start = 0;
    while (start <= ParamName.size()) {
        std::size_t semi = ParamName.find(';', start);
        if (semi == std::string::npos) semi = ParamName.size();
        values.push_back(ParamByName(Trim(ParamName.substr(start, semi - start)))->Value());
        start = semi + 1;
    }
    return values.size() == 1 ? values[0] : Variant::Array(values);
}

void TParams::SetParamValues(const std::string& ParamName, const Variant& Value) {
    if (ParamName.find(';') == std::string::npos) {
        ParamByName(ParamName)->SetValue(Value);
        return;
    }
    int i = 0;
    std::size_t start = 0;
    while (start <= ParamName.size()) {
        std::size_t semi = ParamName.find(';', start);
        if (semi == std::string::npos) semi = ParamName.size();
        ParamByName(Trim(ParamName.substr(start, semi - start)))->SetValue(Value[i++]);
        start = semi + 1;
    }
}

}  // namespace vcl
