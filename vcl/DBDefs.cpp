// Field and index definitions.
#include "Collation.h"
#include "DB.h"

namespace vcl {

namespace {
// Shared range failure for the delete and item accessors of both collections. It throws EListError
// with the offending index in the text, so a caller that passes 7 sees "(7)". Being noreturn, it
// lets those methods carry on to the element access without an else branch.
[[noreturn]] void IndexError(int Index) {
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}
}  // namespace

// ---- TFieldDef ----

void TFieldDef::SetRequired(bool Value) {
    // The flag lives in the Attributes set rather than in a field of its own, so Assign carries it
    // over when it copies Attributes.
    if (Value) Attributes.Include(faRequired);
    else Attributes.Exclude(faRequired);
}

// Builds the field object that matches DataType, configures it, and attaches it to the dataset of
// the owning collection if there is one. The switch chooses the class; the settings are applied
// afterwards in one place for all classes. An unsupported type leaves through DatabaseErrorFmt,
// which throws, so f is non-null below the switch.
TField* TFieldDef::CreateField(TComponent* Owner) const {
    TField* f = nullptr;
    switch (DataType) {
        case ftString:
        case ftFixedChar: {
            auto* s = new TStringField(Owner);
            // A plain ftString column can also be fixed width when faFixed is set.
            // TStringField::GetValue uses this flag to strip trailing padding.
            s->FixedChar = DataType == ftFixedChar || Attributes.Contains(faFixed);
            f = s;
            break;
        }
        case ftWideString: f = new TWideStringField(Owner); break;
        case ftSmallint: f = new TSmallintField(Owner); break;
        case ftInteger: f = new TIntegerField(Owner); break;
        case ftWord: f = new TWordField(Owner); break;
        case ftAutoInc: f = new TAutoIncField(Owner); break;
        case ftLargeint: f = new TLargeintField(Owner); break;
        case ftFloat: f = new TFloatField(Owner); break;
        case ftCurrency: f = new TCurrencyField(Owner); break;
        case ftBoolean: f = new TBooleanField(Owner); break;
        case ftDate: f = new TDateField(Owner); break;
        case ftTime: f = new TTimeField(Owner); break;
        case ftDateTime: f = new TDateTimeField(Owner); break;
        case ftTimeStamp: f = new TSQLTimeStampField(Owner); break;
        case ftBytes: f = new TBytesField(Owner); break;
        case ftBlob:
        case ftTypedBinary: f = new TBlobField(Owner); break;
        case ftMemo:
        case ftFmtMemo: f = new TMemoField(Owner); break;
        case ftGraphic: f = new TGraphicField(Owner); break;
        case ftWideMemo: f = new TWideMemoField(Owner); break;
        default:
            DatabaseErrorFmt("Field '%s' is of an unknown type", {Name});
    }
    // Any setter below can throw, for example SetDataSet on a duplicate name, and f is still a raw
    // pointer here. The handler deletes the half-configured field and passes the error on.
    try {
        switch (DataType) {
            // Size is handed over for these types alone, because the base TField::CheckSize
            // rejects any size other than 0.
            case ftString: case ftFixedChar: case ftWideString: case ftBytes:
                f->SetSize(Size);
                break;
            default:
                break;
        }
        f->SetFieldName(Name);
        f->Required = Required();
        f->ReadOnly = Attributes.Contains(faReadonly);
        if (InternalCalcField) f->SetFieldKind(fkInternalCalc);
        // Attaching comes last: SetDataSet checks the name set above for duplicates, and listeners
        // told of the new field then see it fully configured.
        if (owner_ != nullptr && owner_->DataSet() != nullptr) f->SetDataSet(owner_->DataSet());
    } catch (...) {
        delete f;
        throw;
    }
    return f;
}

// Copies the description but not FieldNo, which belongs to the place in the collection;
// TFieldDefs::Assign copies that number itself. A source of another class goes to the base Assign.
void TFieldDef::Assign(const TPersistent* Source) {
    if (auto* src = dynamic_cast<const TFieldDef*>(Source)) {
        Name = src->Name;
        DataType = src->DataType;
        Size = src->Size;
        Precision = src->Precision;
        Attributes = src->Attributes;
        InternalCalcField = src->InternalCalcField;
        return;
    }
    TPersistent::Assign(Source);
}

// ---- TFieldDefs ----

TFieldDef* TFieldDefs::Items(int Index) const {
    if (Index < 0 || Index >= Count()) IndexError(Index);
    return items_[static_cast<std::size_t>(Index)].get();
}

// The collection owns the definition and the caller gets a borrowed pointer. Since each definition
// has its own heap allocation, the pointer survives growth of the vector, but not Delete, Clear or
// Assign. FieldNo is taken after the push, so numbering starts at 1: the first definition gets 1,
// the second 2.
TFieldDef* TFieldDefs::AddFieldDef() {
    items_.push_back(std::make_unique<TFieldDef>(this));
    items_.back()->FieldNo = Count();
    return items_.back().get();
}

void TFieldDefs::Add(const std::string& Name, TFieldType DataType, int Size, bool Required) {
    // Both checks run before anything is added, so a rejected name leaves the collection
    // unchanged.
    if (Name.empty()) DatabaseError("Field name missing", dataSet_);
    if (IndexOf(Name) >= 0) DatabaseErrorFmt("Duplicate field name '%s'", {Name}, dataSet_);
    TFieldDef* def = AddFieldDef();
    def->Name = Name;
    def->DataType = DataType;
    def->Size = Size;
    def->SetRequired(Required);
}

void TFieldDefs::Delete(int Index) {
    if (Index < 0 || Index >= Count()) IndexError(Index);
    items_.erase(items_.begin() + Index);
}

void TFieldDefs::Clear() { items_.clear(); }

// Linear search that returns the first match or -1. Find is the variant that throws instead.
int TFieldDefs::IndexOf(const std::string& Name) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (os::CompareText(items_[i]->Name, Name, true) == 0) return static_cast<int>(i);
    }
    return -1;
}

TFieldDef* TFieldDefs::Find(const std::string& Name) const {
    int i = IndexOf(Name);
    if (i < 0) DatabaseErrorFmt("Field '%s' not found", {Name}, dataSet_);
    return items_[static_cast<std::size_t>(i)].get();
}

void TFieldDefs::Assign(const TPersistent* Source) {
    if (auto* src = dynamic_cast<const TFieldDefs*>(Source)) {
        // Assigning a collection to itself must stop here, because the clear below would destroy
        // the very items about to be copied.
        if (src == this) return;
        items_.clear();
        for (const auto& item : src->items_) {
            TFieldDef* def = AddFieldDef();
            def->Assign(item.get());
            // AddFieldDef has just numbered the copy by position; the number of the source
            // definition replaces it, so gaps or another order in the source survive.
            def->FieldNo = item->FieldNo;
        }
        return;
    }
    TPersistent::Assign(Source);
}

void TFieldDefs::Update() {
    // Loads the definitions once. Updated is set after InitFieldDefs returns, so if that call
    // throws, the next Update tries again.
    if (Updated || dataSet_ == nullptr) return;
    dataSet_->InitFieldDefs();
    Updated = true;
}

// ---- TIndexDef / TIndexDefs ----

void TIndexDef::Assign(const TPersistent* Source) {
    if (auto* src = dynamic_cast<const TIndexDef*>(Source)) {
        Name = src->Name;
        Fields = src->Fields;
        Options = src->Options;
        DescFields = src->DescFields;
        CaseInsFields = src->CaseInsFields;
        Expression = src->Expression;
        // The parameter hides the member of the same name, hence the explicit this.
        this->Source = src->Source;
        GroupingLevel = src->GroupingLevel;
        return;
    }
    TPersistent::Assign(Source);
}

TIndexDef* TIndexDefs::Items(int Index) const {
    if (Index < 0 || Index >= Count()) IndexError(Index);
    return items_[static_cast<std::size_t>(Index)].get();
}

TIndexDef* TIndexDefs::AddIndexDef() {
    items_.push_back(std::make_unique<TIndexDef>(this));
    return items_.back().get();
}

void TIndexDefs::Add(const std::string& Name, const std::string& Fields, TIndexOptions Options) {
    // Unnamed indexes skip the duplicate check, so several may coexist; a non-empty name must be
    // new.
    if (!Name.empty() && IndexOf(Name) >= 0) DatabaseErrorFmt("Duplicate index name '%s'", {Name}, dataSet_);
    TIndexDef* def = AddIndexDef();
    def->Name = Name;
    def->Options = Options;
    // For an expression index the Fields argument holds the expression text and is stored as such.
    // That keeps it out of the field list that GetIndexForFields compares.
    if (Options.Contains(ixExpression)) def->Expression = Fields;
    else def->Fields = Fields;
}

void TIndexDefs::Delete(int Index) {
    if (Index < 0 || Index >= Count()) IndexError(Index);
    items_.erase(items_.begin() + Index);
}

void TIndexDefs::Clear() { items_.clear(); }

int TIndexDefs::IndexOf(const std::string& Name) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (os::CompareText(items_[i]->Name, Name, true) == 0) return static_cast<int>(i);
    }
    return -1;
}

TIndexDef* TIndexDefs::Find(const std::string& Name) const {
    int i = IndexOf(Name);
    if (i < 0) DatabaseErrorFmt("Index '%s' not found", {Name}, dataSet_);
    return items_[static_cast<std::size_t>(i)].get();
}

// Finds an index usable for a list of fields. The first pass wants the same list; the second
// accepts an index whose leading fields are the wanted ones. Running the passes one after the
// other makes an exact index win even when a longer one stands earlier in the collection.
// Descending and expression indexes are passed over, and null means nothing fits.
TIndexDef* TIndexDefs::GetIndexForFields(const std::string& Fields, bool CaseInsensitive) const {
    for (int pass = 0; pass < 2; ++pass) {
        bool exact = pass == 0;
        for (const auto& def : items_) {
            if (def->Options.Contains(ixDescending) || def->Options.Contains(ixExpression)) continue;
            // The test works one way: asking for case insensitivity demands the option, while a
            // caller passing false may still be given a case-insensitive index.
            if (CaseInsensitive && !def->Options.Contains(ixCaseInsensitive)) continue;
            if (exact) {
                if (os::CompareText(Fields, def->Fields, true) == 0) return def.get();
            } else {
                std::size_t n = Fields.size();
                // The prefix must end at a field boundary. Asking for "City" accepts "City;Name",
                // since position 4 holds a semicolon, but refuses "CityCode", where position 4 is
                // a 'C'.
                if (def->Fields.size() >= n && os::CompareText(Fields, def->Fields.substr(0, n), true) == 0 &&
                    (def->Fields.size() == n || def->Fields[n] == ';'))
                    return def.get();
            }
        }
    }
    return nullptr;
}

// Throwing form of the search, with no demand on case; the result is never null.
TIndexDef* TIndexDefs::FindIndexForFields(const std::string& Fields) const {
    TIndexDef* def = GetIndexForFields(Fields, false);
    if (def == nullptr) DatabaseErrorFmt("No index for fields '%s'", {Fields}, dataSet_);
    return def;
}

void TIndexDefs::Assign(const TPersistent* Source) {
    if (auto* src = dynamic_cast<const TIndexDefs*>(Source)) {
        if (src == this) return;
        items_.clear();
        for (const auto& item : src->items_) AddIndexDef()->Assign(item.get());
        return;
    }
    TPersistent::Assign(Source);
}

void TIndexDefs::Update() {
    // Unlike TFieldDefs::Update, no flag is kept here, so each call asks the dataset again.
    if (dataSet_ != nullptr) dataSet_->UpdateIndexDefs();
}

}  // namespace vcl
