// The query component: its text and parameters, preparation, running, and the link to the
// master that supplies parameter values.
//
// The text-change handler keeps three things in step with the SQL lines: the "?"
// placeholders are rewritten into named parameters (the rewrite changes the lines again,
// which re-enters the handler under a guard), Params is derived anew with the values of the
// surviving names carried over, and the query is disconnected, since a prepared statement
// or an open result no longer matches the text.
//
// The processor borrows a small context object that the query owns: it answers what the
// statements read of the query (database and session, in-memory flag, live request,
// parameters, the dataset itself).
#include "VODMainQuery.h"

#include <array>
#include <cstring>
#include <limits>

#include "SysUtils.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODCursor.h"
#include "VODExcept.h"
#include "VODLocalEngine.h"
#include "VODLocalSQLProcessor.h"
#include "VODSQLCommands.h"

namespace {

// What the statements read of the query that runs them.
class TACRQueryContext : public TACRSQLQueryContext {
public:
    explicit TACRQueryContext(TACRQuery& Query) : query_(Query) {}
    std::string GetDatabaseName() override { return query_.GetDatabaseName(); }
    std::string GetSessionName() override { return query_.GetSessionName(); }
    bool GetInMemory() override { return query_.GetInMemory(); }
    bool GetRequestLive() override { return query_.GetRequestLive(); }
    const vcl::TParams* GetParams() override { return query_.Params().Count() > 0 ? &query_.Params() : nullptr; }
    vcl::TDataSet* GetDataSet() override { return &query_; }

private:
    TACRQuery& query_;
};

bool IsBlobParam(vcl::TFieldType Type) {
    return Type == vcl::ftBlob || Type == vcl::ftMemo || Type == vcl::ftGraphic || Type == vcl::ftFmtMemo;
}

// The engine's base type of each parameter data type, or kUnmapped. The conversion tables
// are searched row by row, which cost more than the value's copy on every execution of a
// prepared statement, so each type's answer is worked out once.
constexpr int kParamTypes = vcl::ftWideMemo + 1;
constexpr int kUnmapped = -1;
const std::array<int, kParamTypes>& ParamBaseTypes() {
    static const std::array<int, kParamTypes> bases = [] {
        std::array<int, kParamTypes> table{};
        for (int t = 0; t < kParamTypes; ++t) {
            try {
                table[static_cast<std::size_t>(t)] = AdvancedFieldTypeToBaseFieldType(
                    FieldTypeToVODAdvFieldType(static_cast<vcl::TFieldType>(t)));
            } catch (const EACRException&) {
                table[static_cast<std::size_t>(t)] = kUnmapped;
            }
        }
        return table;
    }();
    return bases;
}

// The engine's base type of a parameter's data type; a type the tables lack is searched
// every time, which raises as before.
inline TACRBaseFieldType ParamBaseType(vcl::TFieldType Type) {
    if (Type >= 0 && Type < kParamTypes) {
        const int base = ParamBaseTypes()[static_cast<std::size_t>(Type)];
        if (base != kUnmapped) return static_cast<TACRBaseFieldType>(base);
    }
    return AdvancedFieldTypeToBaseFieldType(FieldTypeToVODAdvFieldType(Type));
}

// Value takes the Size bytes at Bytes as a value of Type; whether it differs from what
// Value held. A value that already holds Size bytes of Type in a buffer of its own takes
// them there: the buffer stays as SetData would leave it, at less cost, and a prepared
// statement takes new values for every row it inserts. Inline, so that a fixed Size
// compares and copies without a library call.
inline bool PutBytes(TACRVariant& Value, TACRBaseFieldType Type, const void* Bytes, std::size_t Size) {
    if (Value.GetDataType() == Type && !Value.GetIsNull() && static_cast<std::size_t>(Value.GetDataSize()) == Size) {
        void* held = const_cast<void*>(Value.GetDataBuffer());
        if (std::memcmp(held, Bytes, Size) == 0) return false;
        if (!Value.IsBorrowed()) {
            std::memcpy(held, Bytes, Size);
            return true;
        }
    }
    Value.SetData(const_cast<void*>(Bytes), static_cast<std::int32_t>(Size), Type, true, false);
    return true;
}

// Value takes V as a value of the fixed-size Type; whether it differs from what Value held.
template <typename T>
bool PutFixed(TACRVariant& Value, TACRBaseFieldType Type, T V) {
    return PutBytes(Value, Type, &V, sizeof V);
}

// Value takes Text as a varchar (its bytes and terminator); whether it differs from what
// Value held. Text is not empty: the engine stores an empty text its own way.
bool PutText(TACRVariant& Value, const std::string& Text) {
    return PutBytes(Value, bftVarchar, Text.c_str(), Text.size() + 1);
}

// ParamToValue for every parameter but the usual pairs of a value and its engine type.
bool OtherParamToValue(const vcl::TParam& Param, TACRVariant& Value) {
    if (Param.IsNull()) {
        const bool changed = !Value.GetIsNull() || Value.GetDataType() != bftUnknown;
        Value.Clear(bftUnknown);
        return changed;
    }
    if (IsBlobParam(Param.DataType)) {
        const std::string bytes = Param.AsString();
        Value.Clear(bftBlob);
        if (!bytes.empty()) Value.SetDataValue(&bytes, bftBlob);
        return true;
    }
    const TACRBaseFieldType type = Param.DataType == vcl::ftUnknown ? bftUnknown : ParamBaseType(Param.DataType);
    const vcl::Variant& source = Param.Value();
    // A value kept from the statement's last run takes the new one in place only while the
    // parameter's type is the one it was given then; otherwise it would be converted to the
    // old type here, and a failure of that conversion is not the new value's. A parameter
    // of another type starts afresh, as a new value does.
    if (type == bftUnknown || Value.GetDataType() != type) Value.Clear(bftUnknown);
    if (Param.DataType == vcl::ftWideString) {
        Value.SetDataAsWideString(source.AsWideString());
        return true;
    }
    Value.SetDataAsVariant(source);
    if (type != bftUnknown && type != Value.GetDataType()) Value.Cast(type);
    return true;
}

// The value of Param as the engine stores it (see PassParamsToProcessor); whether it
// differs from what Value held, or true where that is not worked out.
bool ParamToValue(const vcl::TParam& Param, TACRVariant& Value) {
    if (Param.IsNull() || IsBlobParam(Param.DataType)) return OtherParamToValue(Param, Value);
    const TACRBaseFieldType type = Param.DataType == vcl::ftUnknown ? bftUnknown : ParamBaseType(Param.DataType);
    const vcl::Variant& source = Param.Value();
    // The usual pairs, written in place as OtherParamToValue would write them, and
    // compared on the way.
    switch (type) {
        case bftSignedInt32:
            if (source.VarType() == vcl::varInteger) return PutFixed<std::int32_t>(Value, type, source.AsInteger());
            break;
        case bftSignedInt64:
            if (source.VarType() == vcl::varInt64) return PutFixed<std::int64_t>(Value, type, source.AsInt64());
            break;
        case bftDouble:
            if (source.VarType() == vcl::varDouble) return PutFixed<double>(Value, type, source.AsDouble());
            break;
        case bftVarchar:
            if (const std::string* text = source.StringValue(); text && !text->empty()) return PutText(Value, *text);
            break;
        default: break;
    }
    return OtherParamToValue(Param, Value);
}

}  // namespace

// ---- The parameter link ---------------------------------------------------------------------

vcl::TDataSet* TACRQueryDataLink::GetDetailDataSet() const { return query_; }

void TACRQueryDataLink::ActiveChanged() {
    if (query_->Active()) query_->RefreshParams();
}

void TACRQueryDataLink::RecordChanged(vcl::TField* Field) {
    if (Field == nullptr && query_->Active()) query_->RefreshParams();
}

void TACRQueryDataLink::CheckBrowseMode() {
    if (query_->Active()) query_->CheckBrowseMode();
}

// ---- Construction ----------------------------------------------------------------------------

TACRQuery::TACRQuery(vcl::TComponent* AOwner)
    : TACRDataSet(AOwner),
      sql_(std::make_unique<vcl::TStringList>()),
      params_(std::make_unique<vcl::TParams>(this)),
      dataLink_(std::make_unique<TACRQueryDataLink>(this)),
      context_(std::make_unique<TACRQueryContext>(*this)) {
    isTable_ = false;
    sql_->OnChange = [this](vcl::TObject* Sender) { QueryChanged(Sender); };
}

TACRQuery::~TACRQuery() {
    // The query's own hooks (DestroyHandle, SetDBFlag) must run while it is whole.
    Destroying();
    try {
        Disconnect();
    } catch (...) {
        // A destructor cannot report; what is left is released below.
    }
    // The cursor belongs to the processor's tree, never to the query.
    cursor_ = nullptr;
    borrowedCursor_ = nullptr;
    processor_.reset();
    sql_->OnChange = nullptr;
    dataLink_->SetDataSource(nullptr);
}

// ---- Text and parameters ---------------------------------------------------------------------

void TACRQuery::SetSQL(const vcl::TStrings& Value) {
    if (sql_->Text() == Value.Text()) return;
    Disconnect();
    sql_->BeginUpdate();
    try {
        sql_->Assign(&Value);
    } catch (...) {
        sql_->EndUpdate();
        throw;
    }
    sql_->EndUpdate();
}

// Text change: while read from a form only the parsed text is made; otherwise the query
// disconnects, rewrites "?" (unless this change is the rewrite), and, with ParamCheck or
// while designed, derives Params anew keeping the values of surviving names.
void TACRQuery::QueryChanged(vcl::TObject*) {
    if (ComponentState().Contains(vcl::csReading)) {
        if (!rewriting_ && RewritePlaceholders()) return;
        vcl::TParams scratch(this);
        text_ = scratch.ParseSQL(sql_->Text(), false);
        return;
    }
    Disconnect();
    data_.clear();
    hasData_ = false;
    // A rewrite changes the lines, and the handler has then run again for the new text.
    if (!rewriting_ && RewritePlaceholders()) return;
    if (paramCheck_ || ComponentState().Contains(vcl::csDesigning)) {
        vcl::TParams fresh(this);
        text_ = fresh.ParseSQL(sql_->Text(), true);
        fresh.AssignValues(*params_);
        params_->Assign(&fresh);
    } else {
        text_ = sql_->Text();
    }
    DataEvent(vcl::dePropertyChange, 0);
}

bool TACRQuery::RewritePlaceholders() {
    const std::string text = sql_->Text();
    if (text.find('?') == std::string::npos) return false;
    const std::string fixed = GetFixedParamsInQuery(text);
    if (fixed == text) return false;
    rewriting_ = true;
    try {
        sql_->SetText(fixed);
    } catch (...) {
        rewriting_ = false;
        throw;
    }
    rewriting_ = false;
    return true;
}

void TACRQuery::SetParamsList(const vcl::TParams& List) { params_->AssignValues(List); }

std::uint16_t TACRQuery::GetParamsCount() const {
    const int count = params_->Count();
    if (count > std::numeric_limits<std::uint16_t>::max()) throw vcl::ERangeError("Range check error");
    return static_cast<std::uint16_t>(count);
}

void TACRQuery::RefreshParams() {
    DisableControls();
    try {
        vcl::TDataSet* master = dataLink_->DataSource() ? dataLink_->DataSource()->DataSet() : nullptr;
        if (master && master->Active() && master->State() != vcl::dsSetKey) {
            Close();
            Open();
        }
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

void TACRQuery::SetParamsFromCursor() {
    vcl::TDataSet* master = dataLink_->DataSet();
    if (!master) return;
    master->FieldDefs().Update();
    for (int i = 0; i < params_->Count(); ++i) {
        vcl::TParam* param = params_->Items(i);
        if (param->Bound) continue;
        param->AssignField(master->FieldByName(param->Name));
        param->Bound = false;
    }
}

void TACRQuery::GetDetailLinkFields(std::vector<vcl::TField*>& MasterFields, std::vector<vcl::TField*>& DetailFields) {
    MasterFields.clear();
    DetailFields.clear();
    vcl::TDataSet* master = dataLink_->DataSet();
    if (!master) return;
    for (int i = 0; i < params_->Count(); ++i) {
        const std::string& name = params_->Items(i)->Name;
        vcl::TField* field = master->FindField(name);
        if (!field) continue;
        MasterFields.push_back(field);
        if (vcl::TField* own = FindField(name)) DetailFields.push_back(own);
    }
}

vcl::TDataSource* TACRQuery::GetDataSource() const { return dataLink_->DataSource(); }

void TACRQuery::SetDataSource(vcl::TDataSource* Value) {
    if (Value && IsLinkedTo(Value)) vcl::DatabaseError(ErrorACircularDatalinksAreNot, this);
    dataLink_->SetDataSource(Value);
}

// ---- Preparation -----------------------------------------------------------------------------

void TACRQuery::Prepare() {
    SetDBFlag(VODDBFlagPrepared, true);
    try {
        SetPrepared(true);
    } catch (...) {
        // A failed preparation does not keep the database held.
        SetDBFlag(VODDBFlagPrepared, false);
        throw;
    }
}

void TACRQuery::UnPrepare() {
    SetPrepared(false);
    SetDBFlag(VODDBFlagPrepared, false);
}

void TACRQuery::SetPrepare(bool Value) {
    if (Value)
        Prepare();
    else
        UnPrepare();
}

// Preparing makes a processor for the text; a query that counts as prepared but whose
// processor went with its last close (no parameters) makes a new one.
void TACRQuery::SetPrepared(bool Value) {
    if (Value) {
        if (Active()) throw EACRException(30141, ErorrGDataSetOpen);
        if (prepared_ && processor_) return;
        rowsAffected_ = -1;
        keepCount_ = true;
        const std::string text = sql_->Text();
        if (text.size() < 2) throw EACRException(30142, ErorrGEmptySQLStatement);
        if (database_ && !database_->LocalDatabase && !inMemory_)
            vcl::DatabaseError(ErrorAErrorSQLProcessorIsSwitched);
        auto processor = std::make_unique<TACRLocalSQLProcessor>(*context_);
        processor->RequestLive = requestLive_;
        processor->InMemory = inMemory_;
        processor->PrepareStatement(text);
        processor_ = std::move(processor);
        prepared_ = true;
        return;
    }
    // The result cursor belongs to the processor's tree: an open query lets it go first.
    if (Active()) Close();
    if (keepCount_ && processor_) rowsAffected_ = ClampedProcessorCount();
    processor_.reset();
    if (cursor_ && cursor_ != borrowedCursor_) cursor_ = nullptr;
    prepared_ = false;
}

std::int32_t TACRQuery::ClampedProcessorCount() const {
    const std::int64_t count = processor_->RowsAffected;
    if (count > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (count < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(count);
}

std::int32_t TACRQuery::GetRowsAffected() const {
    if (!prepared_ || !processor_) return rowsAffected_;
    const std::int64_t count = processor_->RowsAffected;
    if (count > std::numeric_limits<std::int32_t>::max() || count < std::numeric_limits<std::int32_t>::min())
        throw vcl::ERangeError("Range check error");
    return static_cast<std::int32_t>(count);
}

// ---- Running -----------------------------------------------------------------------------------

void TACRQuery::PassParamsToProcessor() {
    TACRSQLParams& target = *processor_->Params;
    const int count = params_->Count();
    try {
        // A statement run again with the same parameters (by name, in order) takes their
        // new values into the entries it has: making the list anew costs more than a
        // prepared INSERT's row. Each value is compared as it is written, so that the
        // processor need not compare them all again.
        if (target.GetCount() == count) {
            bool changed = false;
            int i = 0;
            for (; i < count; ++i) {
                const vcl::TParam& param = *params_->Items(i);
                TACRSQLParam& value = *target.GetValue(i);
                if (value.Name != param.Name) break;
                changed |= ParamToValue(param, value);
            }
            if (i == count) {
                processor_->NoteParamsWritten(changed);
                return;
            }
        }
        target.Clear();
        for (int i = 0; i < count; ++i) {
            const vcl::TParam& param = *params_->Items(i);
            TACRSQLParam* value = target.AddCreated();
            value->SetName(param.Name);
            ParamToValue(param, *value);
        }
        processor_->NoteParamsWritten(true);
    } catch (...) {
        // The statements still hold the last run's values while some of the new ones are
        // written; they go, and with them the table a kept INSERT holds, as after any
        // failed run.
        processor_->ParamsWriteFailed();
        throw;
    }
}

// The steps: no lines 20034; BeforeExecuteSQL may refuse; prepare; unbound parameters
// from the master; the parameter values to the processor; run (with a result: OpenQuery,
// taking ReadOnly and the projection flag); the engine's design-mode flag to the cursor;
// AfterExecuteSQL; the count is kept exactly when no cursor resulted.
TACRCursor* TACRQuery::CreateCursor(bool WithResult) {
    if (sql_->Count() == 0) throw EACRException(20034, ErorrGEmptySQLStatement);
    if (database_ && database_->BeforeExecuteSQL) {
        bool abort = false;
        database_->DoBeforeExecuteSQL(this, abort);
        if (abort) vcl::DatabaseError(ErrorAExecuteSQLScriptIsBlocked, this);
    }
    SetPrepared(true);
    if (GetDataSource()) SetParamsFromCursor();
    if (params_->Count() > 0) PassParamsToProcessor();
    TACRCursor* cursor = nullptr;
    if (WithResult) {
        cursor = processor_->OpenQuery();
        readOnly_ = processor_->ReadOnly || (database_ && database_->ReadOnly);
        TACRLocalCursor* local = dynamic_cast<TACRLocalCursor*>(cursor);
        projected_ = local && local->ProjectionInForce;
        if (local) local->DesignMode = IsDesignMode;
    } else {
        processor_->ExecuteQuery();
    }
    if (database_ && database_->AfterExecuteSQL) database_->DoAfterExecuteSQL(this);
    keepCount_ = cursor == nullptr;
    return cursor;
}

TACRCursor* TACRQuery::CreateHandle() {
    TACRCursor* cursor = CreateCursor(true);
    if (cursor) cursorOwner_ = cursor->DataSet;
    return cursor;
}

void TACRQuery::DestroyHandle() {
    const bool onLoan = borrowedCursor_ != nullptr && cursor_ == borrowedCursor_;
    if (cursor_ && !onLoan && cursor_->DataSet == this) cursor_->DataSet = cursorOwner_;
    cursor_ = nullptr;
    if (onLoan) return;
    cursorOwner_ = nullptr;
    if (params_->Count() > 0 || !processor_) return;
    if (keepCount_) rowsAffected_ = ClampedProcessorCount();
    processor_.reset();
}

void TACRQuery::ExecSQL() {
    CheckInactive();
    SetDBFlag(VODDBFlagExecSQL, true);
    try {
        CreateCursor(false);
    } catch (...) {
        SetDBFlag(VODDBFlagExecSQL, false);
        throw;
    }
    SetDBFlag(VODDBFlagExecSQL, false);
}

// ---- Flags -----------------------------------------------------------------------------------

void TACRQuery::SetDBFlag(int Flag, bool Value) {
    if (!Value && Flag >= 0 && Flag <= 15) {
        const std::uint32_t bit = 1u << Flag;
        // A re-open of the same result (a cursor on loan) keeps the statement that owns it.
        if ((dbFlags_ & ~bit) == 0 && borrowedCursor_ == nullptr) SetPrepared(false);
    }
    TACRDataSet::SetDBFlag(Flag, Value);
}

void TACRQuery::Disconnect() {
    Close();
    SetPrepared(false);
    TACRDataSet::SetDBFlag(VODDBFlagPrepared, false);
}
