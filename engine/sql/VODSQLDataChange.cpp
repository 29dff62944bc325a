// INSERT, UPDATE, DELETE and SetVODVariantIntoField (see the header).
#include "VODSQLDataChange.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Collation.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODCursor.h"
#include "VODExcept.h"
#include "VODExpressionNodes.h"
#include "VODRelationalAlgebra.h"
#include "VODRecordBuffer.h"

namespace {

// Writes `value` whole into a BLOB field through the dataset's BLOB stream. A BLOB value
// gives its bytes, a text its characters; a memo takes any other value as its text, a
// binary BLOB as the value's bytes.
void WriteBlobField(const TACRVariant& value, vcl::TField& field) {
    const bool memo = field.DataType() == vcl::ftMemo || field.DataType() == vcl::ftFmtMemo;
    std::string text;
    const void* data = value.GetDataBuffer();
    std::int32_t size = value.GetDataSize();
    if (value.IsBlobDataType()) {
        // The data size counts the bytes of the value only.
    } else if (value.IsStringDataType() || memo) {
        text = value.GetDataAsString();
        data = text.data();
        size = static_cast<std::int32_t>(text.size());
    }
    std::unique_ptr<vcl::TStream> stream(field.DataSet()->CreateBlobStream(&field, vcl::bmWrite));
    if (size > 0) stream->WriteBuffer(data, size);
}

}  // namespace

void SetVODVariantIntoField(const TACRVariant* value, vcl::TField* field) {
    if (!value) throw EACRException(30359, ErrorGValueIsNull);
    if (value->GetIsNull()) {
        field->Clear();
        return;
    }
    switch (field->DataType()) {
        case vcl::ftDate:
        case vcl::ftTime:
        case vcl::ftDateTime:
        case vcl::ftTimeStamp:
            field->SetAsDateTime(value->GetDataAsTDateTime());
            break;
        case vcl::ftBytes: {
            // The field takes exactly its size; a shorter value is padded with zeros.
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(field->DataSize(), 0)), 0);
            const std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(std::max(value->GetDataSize(), 0)));
            if (n > 0) std::memcpy(bytes.data(), value->GetDataBuffer(), n);
            field->SetData(bytes.data());
            break;
        }
        case vcl::ftBlob:
        case vcl::ftMemo:
        case vcl::ftGraphic:
        case vcl::ftFmtMemo:
            WriteBlobField(*value, *field);
            break;
        case vcl::ftLargeint:
            field->SetAsLargeInt(value->GetDataAsSignedInt64());
            break;
        // A value already of the field's kind goes in directly, as its variant would (an
        // integer field checks its range either way): the variant's round trip costs more
        // than the rest of the field's write.
        case vcl::ftSmallint:
        case vcl::ftInteger:
        case vcl::ftWord:
        case vcl::ftAutoInc:
            if (value->GetDataType() >= bftSignedInt8 && value->GetDataType() <= bftUnsignedInt32)
                field->SetAsLargeInt(value->GetDataAsSignedInt64());
            else
                field->SetValue(value->GetDataAsVariant());
            break;
        case vcl::ftFloat:
            if (value->GetDataType() == bftDouble) field->SetAsFloat(value->GetDataAsDouble());
            else field->SetValue(value->GetDataAsVariant());
            break;
        case vcl::ftString:
            if (value->GetDataType() == bftVarchar) field->SetAsString(value->GetDataAsString());
            else field->SetValue(value->GetDataAsVariant());
            break;
        default:
            field->SetValue(value->GetDataAsVariant());
            break;
    }
}

// ---- Shared parts of the three statements ----

namespace {

// Native codes of refusals this unit adds to those of the grammar.
constexpr std::int32_t kInsertTokenLeft = 30225;
constexpr std::int32_t kInsertValueCountDiffers = 30360;
constexpr std::int32_t kInsertSelectCountDiffers = 30363;
constexpr std::int32_t kUpdateTokenLeft = 30368;
constexpr std::int32_t kDeleteTokenLeft = 30369;
constexpr std::int32_t kUpdateValueMissing = 30375;
constexpr std::int32_t kInsertValueSeparator = 30380;
constexpr std::int32_t kInsertColumnMissing = 11592;
constexpr std::int32_t kCopiedResult = 11593;

bool IsNameToken(const TToken& token) { return NameTokenTypes.Contains(token.TokenType); }
bool IsNameOrWord(const TToken& token) { return IsNameToken(token) || token.TokenType == tktReservedWord; }

// A new expression reading the query's parameters, database, session and memory flag.
std::unique_ptr<TACRSQLExpression> NewExpression(TACRSQLQueryContext& context) {
    auto e = std::make_unique<TACRSQLExpression>();
    e->Params = context.GetParams();
    e->DatabaseName = context.GetDatabaseName();
    e->SessionName = context.GetSessionName();
    e->InMemory = context.GetInMemory();
    return e;
}

// A token made by a statement's rewrite, placed where `at` stands in the text.
TToken MadeToken(TTokenType type, TReservedWord word, const std::string& text, const TToken& at) {
    TToken token;
    token.TokenType = type;
    token.ReservedWord = word;
    token.Text = text;
    token.LineNo = at.LineNo;
    token.ColumnNo = at.ColumnNo;
    return token;
}

// Parses a SELECT from the lexer's first token (the rewritten command) and refuses a token
// left after it with `leftCode`.
std::unique_ptr<TACRSQLSelect> ParseRewrittenSelect(TACRSQLCommand& command, std::int32_t leftCode) {
    TACRLexer& lexer = *command.Lexer;
    lexer.SetCurrentTokenNo(0, command.Token);
    auto select = std::make_unique<TACRSQLSelect>(lexer, *command.DataSet);
    select->Parse();
    select->Lexer = nullptr;
    command.CheckNoTokenLeft(leftCode);
    return select;
}

// Runs `select` with a live result and answers the result, which must be the table itself:
// a copied result (a temporary table) would take the changes and lose them (11593).
TACRAODataset& RunLiveSelect(TACRSQLSelect& select, bool reopening, const std::string& tableName) {
    select.Reopening = reopening;
    bool readOnly = false;
    select.ExecSQL(true, true, readOnly);
    TACRAODataset* result = select.GetResultDataset();
    if (!result || !select.GetResultCursor()) throw EACRException(11300, ErrorLNilPointerOccured);
    if (readOnly) throw EACRException(kCopiedResult, ErrorLCannotChangeCopiedResult, {tableName});
    return *result;
}

// Holds the result table's IRW lock (taken with `lockCode`) and gives it back with
// `unlockCode` when it goes, also on failure.
class TIRWLock {
public:
    TIRWLock(TACRCursor& cursor, std::int32_t lockCode, std::int32_t unlockCode)
        : cursor_(cursor), unlockCode_(unlockCode) {
        cursor_.LockTableIRW(lockCode);
    }
    ~TIRWLock() noexcept(false) {
        if (std::uncaught_exceptions() > 0) {
            try {
                cursor_.UnlockTableIRW(unlockCode_);
            } catch (...) {
                // The failure already on its way is the one to report.
            }
        } else {
            cursor_.UnlockTableIRW(unlockCode_);
        }
    }
    TIRWLock(const TIRWLock&) = delete;
    TIRWLock& operator=(const TIRWLock&) = delete;

private:
    TACRCursor& cursor_;
    std::int32_t unlockCode_;
};

// Cancels the edit or insert of `dataset` and lets the failure that caused it pass on.
void CancelQuietly(TACRAODataset& dataset) {
    try {
        dataset.Cancel();
    } catch (...) {
        // The dataset's own failure is not the one to report.
    }
}

// One copied row: per column pair the value read from the source, kept in the form the
// destination field takes (64-bit integers and raw bytes apart from the Variant route).
using TRowValues = std::vector<vcl::Variant>;

struct TFieldPair {
    vcl::TField* Source;
    vcl::TField* Destination;
};

TRowValues ReadRow(const std::vector<TFieldPair>& pairs) {
    TRowValues row;
    row.reserve(pairs.size());
    for (const TFieldPair& pair : pairs) {
        if (pair.Source->IsNull()) {
            row.push_back(vcl::Variant::Null());
            continue;
        }
        switch (pair.Destination->DataType()) {
            case vcl::ftLargeint: row.emplace_back(pair.Source->AsLargeInt()); break;
            case vcl::ftBytes:
            case vcl::ftVarBytes: row.emplace_back(pair.Source->AsString()); break;
            default: row.push_back(pair.Source->Value()); break;
        }
    }
    return row;
}

// The engine IDs of every row the live result shows, in its order. The row-by-row paths
// visit these rows and only these, each once: a changed row may move within the order the
// result walks (a new key of the index it follows) or leave the result, and a walk by
// position would then skip rows or meet one again.
std::vector<TACRRecordID> VisibleRecordIDs(TACRAODataset& result) {
    std::vector<TACRRecordID> ids;
    ids.reserve(static_cast<std::size_t>(std::max<std::int64_t>(result.GetRecordCount(), 0)));
    for (result.First(); !result.Eof(); result.Next()) ids.push_back(result.GetRecordID());
    return ids;
}

void WriteValue(const vcl::Variant& value, vcl::TField& field) {
    if (value.IsNull()) {
        field.Clear();
        return;
    }
    switch (field.DataType()) {
        case vcl::ftLargeint: field.SetAsLargeInt(value.AsInt64()); break;
        case vcl::ftBytes:
        case vcl::ftVarBytes: field.SetAsString(value.AsString()); break;
        default: field.SetValue(value); break;
    }
}

}  // namespace

// ---- INSERT ----

TACRSQLInsert::TACRSQLInsert(TACRLexer& lexer, TACRSQLQueryContext& context) : TACRSQLCommand(lexer, context) {}

TACRSQLInsert::~TACRSQLInsert() { CloseTarget(); }

void TACRSQLInsert::Parse() {
    if (!GetCurrentToken()) throw EACRException(30204, ErrorLBlankSQLCommand);
    // Moves on, naming `code` when the command ends here.
    auto advance = [this](std::int32_t code) {
        const TToken last = Token;
        if (!GetNextToken()) throw EACRException(code, ErrorLUnexpectedEndOfSQLCommand, {last.LineNo, last.ColumnNo});
    };
    auto found = [this](std::int32_t code, const char* message) {
        return EACRException(code, message, {Token.Text, Token.LineNo, Token.ColumnNo});
    };
    auto expected = [this](std::int32_t code, const char* word) {
        return EACRException(code, ErrorLTokenExpectedButFoundAt, {word, Token.Text, Token.LineNo, Token.ColumnNo});
    };

    advance(30205);
    if (!IsReservedWord(Token, rwINTO)) throw expected(30206, "INTO");
    advance(30205);
    if (!IsNameOrWord(Token)) throw found(30207, ErrorLTableNameExpectedButFound);
    if (IsReservedWord(Token, rwMEMORY)) {
        IntoMemory = true;
        advance(30205);
        if (!IsNameOrWord(Token)) throw found(30208, ErrorLTableNameExpectedButFound);
    }
    TableName = Token.Text;
    advance(30209);
    if (IsReservedWord(Token, rwPASSWORD)) {
        advance(30209);
        if (Token.TokenType != tktQuotedString) throw found(30210, ErrorGQuotedPasswordExpected);
        Password = Token.Text;
        advance(30211);
    }
    if (Token.TokenType == tktLeftParenthesis) {
        for (;;) {
            advance(30213);
            if (!IsNameOrWord(Token)) throw found(2156, ErrorLFieldNameExpectedButFound);
            ColumnNames.push_back(Token.Text);
            advance(30213);
            if (Token.TokenType == tktRightParenthesis) break;
            if (Token.TokenType != tktComma) throw found(30212, ErrorLOrSymbolExpectedButFound);
        }
        advance(30213);
    }

    if (DataSet->HasParams()) ParamNodes.emplace();
    if (IsReservedWord(Token, rwVALUES)) {
        advance(30213);
        if (Token.TokenType != tktLeftParenthesis) throw found(30214, ErrorLSymbolExpectedButFound);
        for (;;) {
            advance(30203);
            auto value = NewExpression(*DataSet);
            value->ParseForValueExpression(Lexer);
            value->Lexer = nullptr;
            if (value->IsEmpty()) throw found(30357, ErrorGErrorParsingParameterAt);
            if (ParamNodes) value->ExtractAllParameterNodes(*ParamNodes);
            Values.push_back(std::move(value));
            if (!GetCurrentToken()) {
                Lexer->SetCurrentTokenNo(Lexer->Command.TokenCount - 1, Token);
                throw EACRException(30203, ErrorLUnexpectedEndOfSQLCommand, {Token.LineNo, Token.ColumnNo});
            }
            if (Token.TokenType == tktRightParenthesis) break;
            if (Token.TokenType != tktComma) throw found(kInsertValueSeparator, ErrorLOrSymbolExpectedButFound);
        }
        GetNextToken();
        CheckNoTokenLeft(kInsertTokenLeft);
        if (!ColumnNames.empty() && ColumnNames.size() != Values.size())
            throw EACRException(kInsertValueCountDiffers, ErrorLInsertColumnsAndValuesDiffer,
                                {static_cast<std::int32_t>(ColumnNames.size()), static_cast<std::int32_t>(Values.size())});
    } else if (IsReservedWord(Token, rwSELECT)) {
        SelectCmd = std::make_unique<TACRSQLSelect>(*Lexer, *DataSet);
        SelectCmd->Parse();
        SelectCmd->Lexer = nullptr;
        CheckNoTokenLeft(kInsertTokenLeft);
    } else {
        // Anything but VALUES or SELECT here would insert a row of no values: refused.
        throw found(kInsertTokenLeft, ErrorLUnexpectedTokenFoundAt);
    }
    Lexer = nullptr;
}

void TACRSQLInsert::UpdateParams(const TACRSQLParams& params) {
    const std::size_t nodeCount = ParamNodes ? ParamNodes->size() : 0;
    if (plannedValues_ != Values.size() || plannedNodes_ != nodeCount) PlanParams();
    paramsInPlace_ = &params;
    // A value alone without a parameter of its name keeps its node's value, as it would.
    for (const TValueParam& value : valueParams_) paramOfValue_[value.Value] = params.FindByNameCRC(value.NameCRC);
    for (TACRExprNode* node : copiedNodes_) UpdateParamNode(*node, params);
    if (SelectCmd) SelectCmd->UpdateParams(params);
}

// Which values are parameters alone, read in place, and which parameter nodes still take a
// copy: the values are fixed once parsed, and the nodes only grow (a SELECT's join them on
// its first run), so this is worked out again only when their counts change.
void TACRSQLInsert::PlanParams() {
    paramOfValue_.assign(Values.size(), -1);
    valueParams_.clear();
    copiedNodes_.clear();
    for (std::size_t i = 0; i < Values.size(); ++i) {
        TACRExprNode* root = Values[i]->Root;
        if (root && root->IsParameter && root->AsConstant()) valueParams_.push_back({i, root->ParamNameCRC});
    }
    if (ParamNodes) {
        for (TACRExprNode* node : *ParamNodes) {
            bool inPlace = false;
            for (const TValueParam& value : valueParams_) inPlace |= Values[value.Value]->Root == node;
            if (!inPlace) copiedNodes_.push_back(node);
        }
    }
    plannedValues_ = Values.size();
    plannedNodes_ = ParamNodes ? ParamNodes->size() : 0;
}

void TACRSQLInsert::ExecSQL(bool, bool, bool&) {
    if (spent_) throw EACRException(11300, ErrorLNilPointerOccured);
    RowsAffected = 0;
    const bool kept = DataSet->HasParams();
    // The target stays open between the executions of a statement kept for them: opening
    // a table costs far more than inserting a row. Any failure closes it, and the next
    // execution opens it anew.
    try {
        if (!TargetTable || !TargetTable->GetCursor()) OpenTarget();
        if (SelectCmd)
            InsertFromSelect();
        else
            InsertValues();
    } catch (...) {
        CloseTarget();
        throw;
    }
    if (!kept) {
        CloseTarget();
        Values.clear();
        plannedValues_ = kNotPlanned;
        SelectCmd.reset();
        spent_ = true;
    }
}

void TACRSQLInsert::OpenTarget() {
    CloseTarget();
    targetFields_.assign(Values.size(), nullptr);
    cursorPlaces_.assign(Values.size(), TCursorPlace());
    TACRAODatasetFactory* factory = GetAODatasetFactory();
    if (!factory) throw EACRException(11300, ErrorLNilPointerOccured);
    TargetTable = factory->CreateTable();
    TargetTable->SetDatabaseName(DataSet->GetDatabaseName());
    TargetTable->SetSessionName(DataSet->GetSessionName());
    TargetTable->SetTableName(TableName);
    if (IntoMemory || DataSet->GetInMemory()) TargetTable->SetInMemory(true);
    TargetTable->SetEventSender(DataSet->GetDataSet());
    TargetTable->Open();
}

void TACRSQLInsert::CloseTarget() noexcept {
    targetFields_.clear();
    cursorPlaces_.clear();
    placesCursor_ = nullptr;
    if (!TargetTable) return;
    try {
        TargetTable->Close();
    } catch (...) {
        // Closing a table that failed to open or to take a row adds nothing to report.
    }
    TargetTable.reset();
}

namespace {

// Whether `field` is exactly of class T: a derived field class may convert otherwise.
template <class T>
T* FieldOfClass(vcl::TField& field) {
    return typeid(field) == typeid(T) ? static_cast<T*>(&field) : nullptr;
}

bool IsPlainIntegerField(vcl::TField& field) {
    return FieldOfClass<vcl::TIntegerField>(field) || FieldOfClass<vcl::TSmallintField>(field) ||
           FieldOfClass<vcl::TWordField>(field) || FieldOfClass<vcl::TAutoIncField>(field) ||
           FieldOfClass<vcl::TLargeintField>(field);
}

}  // namespace

void TACRSQLInsert::InsertValues() {
    if (targetFields_.size() != Values.size()) targetFields_.assign(Values.size(), nullptr);
    if (InsertThroughCursor()) {
        RowsAffected = 1;
        return;
    }
    TACRAODataset& target = *TargetTable;
    target.Insert();
    try {
        for (std::size_t i = 0; i < Values.size(); ++i) {
            vcl::TField*& field = targetFields_[i];
            if (!field) {
                if (ColumnNames.empty()) {
                    field = target.GetField(static_cast<std::int32_t>(i));
                } else {
                    field = target.FindField(ColumnNames[i]);
                    if (!field)
                        throw EACRException(kInsertColumnMissing, ErrorLCannotFindFieldInTable, {ColumnNames[i], TableName});
                }
            }
            TACRVariant* value = ValueOf(i);
            if (!value)
                throw EACRException(30356, ErrorGParameterValueUndefined,
                                    {field->FieldName(), vcl::FieldTypeName(field->DataType())});
            SetVODVariantIntoField(value, field);
        }
        target.Post();
    } catch (...) {
        CancelQuietly(target);
        throw;
    }
    RowsAffected = 1;
}

// The row goes through the cursor only when everything that could make it differ from the
// row through the fields is known before it begins: the fields were found (by an earlier
// row), and every value is a constant (a literal or a parameter: reading it has no effect
// and cannot fail) whose kind WriteThroughCursor converts for its field. Beginning the row
// applies the defaults and takes the next auto-increment value, so a row begun must not be
// given up for the fields' way.
bool TACRSQLInsert::InsertThroughCursor() {
    TACRAODataset& target = *TargetTable;
    TACRCursor* cursor = target.GetCursor();
    if (!cursor) return false;
    const std::size_t count = Values.size();
    if (placesCursor_ != cursor || cursorPlaces_.size() != count) {
        placesCursor_ = cursor;
        cursorPlaces_.assign(count, TCursorPlace());
    }
    rowValues_.resize(count);
    TCursorPlace* const places = cursorPlaces_.data();
    vcl::TField* const* const fields = targetFields_.data();
    TACRVariant** const values = rowValues_.data();
    for (std::size_t i = 0; i < count; ++i) {
        if (!fields[i]) return false;
        TCursorPlace& place = places[i];
        if (place.Kind == TCursorWrite::Unknown) {
            // A value that is no constant never goes through the cursor: its expression
            // stays what it was parsed as.
            TACRExprNode* root = Values[i]->Root;
            place = root && root->AsConstant() ? PlaceInCursor(*fields[i], *cursor) : TCursorPlace{TCursorWrite::None};
        }
        values[i] = ValueOf(i);
        if (!TakesThroughCursor(place.Kind, *values[i])) return false;
    }
    // The target's cursor is the one its record is begun in.
    TACRCursor* rowCursor = nullptr;
    std::uint8_t* record = target.InsertThroughCursor(rowCursor);
    if (!record) return false;
    try {
        for (std::size_t i = 0; i < count; ++i) WriteThroughCursor(places[i], *fields[i], *values[i], record);
        target.Post();
    } catch (...) {
        CancelQuietly(target);
        throw;
    }
    return true;
}

// As SetVODVariantIntoField chooses the field's setter: a null value clears any field, a
// Largeint field takes any value as a 64-bit integer, the narrower integer fields integer
// values, a float field a double and a string field a text.
bool TACRSQLInsert::TakesThroughCursor(TCursorWrite kind, const TACRVariant& value) {
    if (kind == TCursorWrite::None || kind == TCursorWrite::Unknown) return false;
    if (value.GetIsNull()) return true;
    const TACRBaseFieldType type = value.GetDataType();
    switch (kind) {
        case TCursorWrite::Integer: return type >= bftSignedInt8 && type <= bftUnsignedInt32;
        case TCursorWrite::LargeInteger: return true;
        case TCursorWrite::Float: return type == bftDouble;
        case TCursorWrite::String: return type == bftVarchar;
        default: return false;
    }
}

TACRSQLInsert::TCursorPlace TACRSQLInsert::PlaceInCursor(vcl::TField& field, TACRCursor& cursor) {
    // The dataset hands a field's value to the cursor unchanged unless the engine keeps it
    // in another form (single or extended floats, time stamps, dates and times, an integer
    // of another width): those go through the field.
    TCursorPlace place;
    place.Kind = TCursorWrite::None;
    const std::int32_t fieldNo = field.FieldNo() - 1;
    if (fieldNo < 0 || fieldNo >= cursor.VisibleFieldDefs.GetCount()) return place;
    const TACRFieldDef& def = *cursor.VisibleFieldDefs.GetDef(fieldNo);
    const std::int32_t tableNo = def.FieldNoReference;
    if (tableNo < 0 || tableNo >= cursor.FieldDefs.GetRecordFieldCount()) return place;
    const TACRRecordField stored = cursor.FieldDefs.GetRecordField(tableNo);
    const TACRBaseFieldType base = stored.BaseFieldType;
    TCursorWrite kind = TCursorWrite::None;
    switch (field.DataType()) {
        case vcl::ftSmallint:
        case vcl::ftInteger:
        case vcl::ftWord:
        case vcl::ftAutoInc:
        case vcl::ftLargeint:
            if (IsPlainIntegerField(field) && def.BaseFieldType == base &&
                (IsIntegerFieldType(base) || base == bftSignedInt64) && def.MemorySize == field.DataSize() &&
                stored.MemorySize == field.DataSize())
                kind = field.DataType() == vcl::ftLargeint ? TCursorWrite::LargeInteger : TCursorWrite::Integer;
            break;
        case vcl::ftFloat:
            if (FieldOfClass<vcl::TFloatField>(field) && def.AdvancedFieldType == aftDouble && def.BaseFieldType == base &&
                base == bftDouble && stored.MemorySize == static_cast<std::int32_t>(sizeof(double)))
                kind = TCursorWrite::Float;
            break;
        case vcl::ftString:
            if (FieldOfClass<vcl::TStringField>(field) && def.BaseFieldType == base &&
                (base == bftVarchar || base == bftChar))
                kind = TCursorWrite::String;
            break;
        default:
            break;
    }
    if (kind == TCursorWrite::None) return place;
    place.Kind = kind;
    place.NullBit = tableNo;
    place.Offset = stored.MemoryOffset;
    place.Size = stored.MemorySize;
    return place;
}

namespace {

// SetNullFlag inline: the record's null flags are a bit array at its start, bit n set for a
// null field n. Written for every value of every row.
inline void SetRecordNull(bool value, std::int32_t n, std::uint8_t* record) {
    const auto mask = static_cast<std::uint8_t>(1u << (n % 8));
    if (value) record[n / 8] |= mask;
    else record[n / 8] &= static_cast<std::uint8_t>(~mask);
}

}  // namespace

// Each kind stores what the field's setter, the dataset and the cursor would store: the
// field's range checked (its error raised), then the value in the record as SetFieldData
// puts it there (see VODRecordBuffer.h).
void TACRSQLInsert::WriteThroughCursor(const TCursorPlace& place, vcl::TField& field, const TACRVariant& value,
                                       std::uint8_t* record) {
    // The field's Clear: a null value.
    if (value.GetIsNull()) {
        SetRecordNull(true, place.NullBit, record);
        return;
    }
    const TACRBaseFieldType type = value.GetDataType();
    const void* data = value.GetDataBuffer();
    const std::int32_t dataSize = value.GetDataSize();
    std::uint8_t* stored = record + place.Offset;
    switch (place.Kind) {
        case TCursorWrite::Integer:
        case TCursorWrite::LargeInteger: {
            std::int64_t whole = 0;
            if (type == bftSignedInt64 && dataSize >= 8) {
                std::memcpy(&whole, data, 8);
            } else if (type == bftSignedInt32 && dataSize >= 4) {
                std::int32_t narrow = 0;
                std::memcpy(&narrow, data, 4);
                whole = narrow;
            } else {
                whole = value.GetDataAsSignedInt64();
            }
            unsigned char native[8];
            static_cast<vcl::TIntegerField&>(field).ToNative(whole, native);
            SetRecordNull(false, place.NullBit, record);
            switch (place.Size) {
                case 2: std::memcpy(stored, native, 2); break;
                case 4: std::memcpy(stored, native, 4); break;
                case 8: std::memcpy(stored, native, 8); break;
                default: std::memcpy(stored, native, static_cast<std::size_t>(place.Size)); break;
            }
            return;
        }
        case TCursorWrite::Float: {
            double number = 0;
            if (dataSize >= 8) std::memcpy(&number, data, 8);
            else number = value.GetDataAsDouble();
            static_cast<vcl::TFloatField&>(field).CheckRange(number);
            SetRecordNull(false, place.NullBit, record);
            std::memcpy(stored, &number, sizeof number);
            return;
        }
        case TCursorWrite::String: {
            // The string field cuts the text (up to its first zero byte, else all its data)
            // to its size; the record keeps it in its room before the terminator, and an
            // empty text is null.
            const std::size_t size = static_cast<std::size_t>(std::max(dataSize, 0));
            const void* zero = size ? std::memchr(data, 0, size) : nullptr;
            std::size_t length =
                zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - static_cast<const char*>(data)) : size;
            length = std::min(length, static_cast<std::size_t>(std::max(field.Size(), 0)));
            const std::size_t room = place.Size > 0 ? static_cast<std::size_t>(place.Size) : 0;
            if (length == 0 || room < 1) {
                SetRecordNull(true, place.NullBit, record);
                return;
            }
            length = std::min(length, room - 1);
            SetRecordNull(false, place.NullBit, record);
            std::memcpy(stored, data, length);
            stored[length] = 0;
            return;
        }
        default:
            throw EACRException(11300, ErrorLNilPointerOccured);
    }
}

void TACRSQLInsert::InsertFromSelect() {
    SelectCmd->Reopening = Reopening;
    bool readOnly = true;
    SelectCmd->ExecSQL(true, false, readOnly);
    TACRAODataset* source = SelectCmd->GetResultDataset();
    if (!source) throw EACRException(11300, ErrorLNilPointerOccured);
    TACRAODataset& target = *TargetTable;

    // Without a column list the columns whose names the table has; with one, the SELECT's
    // columns by position onto the listed ones.
    const std::int32_t sourceCount = source->GetFieldCount();
    std::vector<TFieldPair> pairs;
    if (ColumnNames.empty()) {
        for (std::int32_t i = 0; i < sourceCount; ++i) {
            vcl::TField* from = source->GetField(i);
            if (vcl::TField* to = target.FindField(from->FieldName())) pairs.push_back({from, to});
        }
    } else {
        if (static_cast<std::int32_t>(ColumnNames.size()) != sourceCount)
            throw EACRException(kInsertSelectCountDiffers, ErrorLInsertColumnsAndSelectDiffer,
                                {static_cast<std::int32_t>(ColumnNames.size()), sourceCount});
        for (std::int32_t i = 0; i < sourceCount; ++i) {
            vcl::TField* to = target.FindField(ColumnNames[static_cast<std::size_t>(i)]);
            if (!to)
                throw EACRException(kInsertColumnMissing, ErrorLCannotFindFieldInTable,
                                    {ColumnNames[static_cast<std::size_t>(i)], TableName});
            pairs.push_back({source->GetField(i), to});
        }
    }

    const std::int64_t before = target.GetRecordCount();
    std::string log;
    std::int32_t recordNo = 0;
    auto insertRow = [&](const TRowValues& row) {
        ++recordNo;
        std::string failedStep;
        try {
            target.Insert();
        } catch (const std::exception& e) {
            log += vcl::Format(ErrorLErrorCopyingTableRecordWas, {recordNo, std::string(e.what())}) + "\r\n";
            return;
        }
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            try {
                WriteValue(row[i], *pairs[i].Destination);
            } catch (const std::exception& e) {
                log += vcl::Format(ErrorLErrorCopyingTableRecord,
                                   {recordNo, pairs[i].Source->FieldName(), std::string(e.what())}) +
                       "\r\n";
                try {
                    pairs[i].Destination->Clear();
                } catch (const std::exception&) {
                }
            }
        }
        try {
            target.Post();
        } catch (const std::exception& e) {
            log += vcl::Format(ErrorLErrorCopyingTableRecordWas, {recordNo, std::string(e.what())}) + "\r\n";
            CancelQuietly(target);
        }
    };

    // A SELECT that reads the target table itself is read whole first: rows added while it
    // is read would be read again, without end.
    const bool readsTarget = os::CompareText(source->GetTableName(), TableName, true) == 0;
    if (readsTarget) {
        std::vector<TRowValues> rows;
        for (source->First(); !source->Eof(); source->Next()) rows.push_back(ReadRow(pairs));
        for (const TRowValues& row : rows) insertRow(row);
    } else {
        for (source->First(); !source->Eof(); source->Next()) insertRow(ReadRow(pairs));
    }
    RowsAffected = static_cast<std::int32_t>(target.GetRecordCount() - before);
    if (!log.empty()) throw EACRException(11350, ErrorLErrorINSERTFromSELECTFailed, {TableName, log});
}

// ---- UPDATE ----

TACRSQLUpdate::TACRSQLUpdate(TACRLexer& lexer, TACRSQLQueryContext& context) : TACRSQLCommand(lexer, context) {}

TACRSQLUpdate::~TACRSQLUpdate() = default;

void TACRSQLUpdate::Clear() {
    Values.clear();
    ColumnNames.clear();
    SelectCmd.reset();
}

void TACRSQLUpdate::Parse() {
    if (!GetCurrentToken()) throw EACRException(30216, ErrorLBlankSQLCommand);
    const TToken updateToken = Token;
    const TTokenTypes tableKinds{tktString, tktQuotedString, tktBracketedString, tktBackQuotedString, tktReservedWord};
    GetNextToken(tableKinds, 30217, ErrorLTableNameExpectedButFound);
    if (IsReservedWord(Token, rwMEMORY)) {
        IntoMemory = true;
        GetNextToken(tableKinds, 30218, ErrorLTableNameExpectedButFound);
    }
    TableName = Token.Text;
    TToken tableToken = Token;
    tableToken.ParamValue = nullptr;
    GetNextToken({}, 0, nullptr);
    if (IsReservedWord(Token, rwPASSWORD)) {
        GetNextToken({tktQuotedString}, 30219, ErrorGQuotedPasswordExpected);
        Password = Token.Text;
        GetNextToken({}, 0, nullptr);
    }
    if (!IsReservedWord(Token, rwSET))
        throw EACRException(30220, ErrorLTokenExpectedButFoundAt, {"SET", Token.Text, Token.LineNo, Token.ColumnNo});

    if (DataSet->HasParams()) ParamNodes.emplace();
    for (;;) {
        GetNextToken({}, 0, nullptr);
        const std::string column = Token.Text;
        GetNextToken({}, 0, nullptr);
        if (Token.TokenType != tktString || Token.Text != "=")
            throw EACRException(30221, ErrorLTokenExpectedButFoundAt, {"=", Token.Text, Token.LineNo, Token.ColumnNo});
        GetNextToken({}, 0, nullptr);
        auto value = NewExpression(*DataSet);
        value->ParseForValueExpression(Lexer);
        value->Lexer = nullptr;
        if (value->IsEmpty())
            throw EACRException(kUpdateValueMissing, ErrorGExpressionExpectedButFound,
                                {Token.Text, Token.LineNo, Token.ColumnNo});
        // The SET values' parameters are re-bound on re-execution as the WHERE's are.
        if (ParamNodes) value->ExtractAllParameterNodes(*ParamNodes);
        ColumnNames.push_back(column);
        Values.push_back(std::move(value));
        if (!GetCurrentToken() || IsReservedWord(Token, rwWHERE)) break;
        if (Token.TokenType != tktComma)
            throw EACRException(30222, ErrorLTokenExpectedButFoundAt, {",", Token.Text, Token.LineNo, Token.ColumnNo});
        TToken next;
        if (!Lexer->LookNextToken(next))
            throw EACRException(30223, ErrorLUnexpectedEndOfSQLCommand, {Token.LineNo, Token.ColumnNo});
    }

    // «select * from [MEMORY] table» followed by the WHERE clause, if any.
    std::vector<TToken>& tokens = Lexer->Command.Tokens;
    const std::size_t where = std::min(static_cast<std::size_t>(std::max(Lexer->GetCurrentTokenNo(), 0)),
                                       static_cast<std::size_t>(Lexer->Command.TokenCount));
    for (std::size_t i = 0; i < where; ++i) {
        delete tokens[i].ParamValue;
        tokens[i].ParamValue = nullptr;
    }
    std::vector<TToken> rewritten{MadeToken(tktReservedWord, rwSELECT, "select", updateToken),
                                  MadeToken(tktString, rwNone, "*", updateToken),
                                  MadeToken(tktReservedWord, rwFROM, "from", updateToken)};
    if (IntoMemory) rewritten.push_back(MadeToken(tktReservedWord, rwMEMORY, "MEMORY", tableToken));
    rewritten.push_back(tableToken);
    rewritten.insert(rewritten.end(), std::make_move_iterator(tokens.begin() + static_cast<std::ptrdiff_t>(where)),
                     std::make_move_iterator(tokens.begin() + Lexer->Command.TokenCount));
    tokens = std::move(rewritten);
    Lexer->Command.TokenCount = static_cast<std::int32_t>(tokens.size());
    SelectCmd = ParseRewrittenSelect(*this, kUpdateTokenLeft);
    Lexer = nullptr;
}

void TACRSQLUpdate::UpdateParams(const TACRSQLParams& params) {
    TACRSQLCommand::UpdateParams(params);
    if (SelectCmd) SelectCmd->UpdateParams(params);
}

void TACRSQLUpdate::ExecSQL(bool, bool, bool&) {
    if (!SelectCmd) throw EACRException(11300, ErrorLNilPointerOccured);
    RowsAffected = 0;
    TACRAODataset& result = RunLiveSelect(*SelectCmd, Reopening, TableName);
    TACRCursor& cursor = *SelectCmd->GetResultCursor();
    result.SetEventSender(DataSet->GetDataSet());
    {
        TIRWLock lock(cursor, 10677, 10678);

        std::vector<vcl::TField*> fields;
        bool bulk = !result.IsBeforeUpdateRecordAssigned() && !result.IsAfterUpdateRecordAssigned();
        for (std::size_t i = 0; i < ColumnNames.size(); ++i) {
            vcl::TField* field = result.FindField(ColumnNames[i]);
            if (!field) throw EACRException(11590, ErrorLCannotFindFieldInTable, {ColumnNames[i], TableName});
            fields.push_back(field);
            TACRSQLExpression& value = *Values[i];
            value.AssignCursor(&cursor);
            const bool blob = field->DataType() == vcl::ftBlob || field->DataType() == vcl::ftMemo ||
                              field->DataType() == vcl::ftGraphic || field->DataType() == vcl::ftFmtMemo;
            if (!value.IsConst() || (blob && !value.IsNullConst())) bulk = false;
        }

        if (bulk) {
            std::vector<TACRVariant*> values;
            for (std::size_t i = 0; i < Values.size(); ++i) {
                TACRVariant* value = Values[i]->GetValue(true);
                if (!value)
                    throw EACRException(30356, ErrorGParameterValueUndefined,
                                        {ColumnNames[i], vcl::FieldTypeName(fields[i]->DataType())});
                values.push_back(value);
            }
            RowsAffected += static_cast<std::int32_t>(result.GetRecordCount());
            result.UpdateVisibleRecords(ColumnNames, values);
        } else {
            UpdateRowByRow(result, fields);
        }
    }
    if (!DataSet->HasParams()) Clear();
}

void TACRSQLUpdate::UpdateRowByRow(TACRAODataset& result, const std::vector<vcl::TField*>& fields) {
    std::vector<std::unique_ptr<TACRVariant>> newValues;
    for (std::size_t i = 0; i < Values.size(); ++i) newValues.push_back(std::make_unique<TACRVariant>());
    for (const TACRRecordID& id : VisibleRecordIDs(result)) {
        // A row that a foreign-key action of an earlier row removed is no longer there.
        if (!result.GotoRecordID(id)) continue;
        result.Edit();
        try {
            // Every value from the row as it stands before any column of it is set.
            std::uint8_t* row = result.GetActiveRecordBuffer();
            for (std::size_t i = 0; i < Values.size(); ++i) {
                Values[i]->AssignCursorBuffer(row);
                TACRVariant* value = Values[i]->GetValue(true);
                if (!value)
                    throw EACRException(30356, ErrorGParameterValueUndefined,
                                        {ColumnNames[i], vcl::FieldTypeName(fields[i]->DataType())});
                newValues[i]->Assign(*value, true);
            }
            for (std::size_t i = 0; i < fields.size(); ++i) SetVODVariantIntoField(newValues[i].get(), fields[i]);
            result.Post();
        } catch (...) {
            CancelQuietly(result);
            throw;
        }
        ++RowsAffected;
    }
}

// ---- DELETE ----

TACRSQLDelete::TACRSQLDelete(TACRLexer& lexer, TACRSQLQueryContext& context) : TACRSQLCommand(lexer, context) {}

TACRSQLDelete::~TACRSQLDelete() = default;

void TACRSQLDelete::Parse() {
    const bool any = GetCurrentToken();
    TToken next;
    if (!any || !Lexer->LookNextToken(next))
        throw EACRException(30224, ErrorLUnexpectedEndOfSQLCommand, {Token.LineNo, Token.ColumnNo});
    // «DELETE FROM t WHERE c» reads «select * FROM t WHERE c».
    std::vector<TToken>& tokens = Lexer->Command.Tokens;
    const TToken deleteToken = Token;
    delete tokens[0].ParamValue;
    tokens[0] = MadeToken(tktReservedWord, rwSELECT, "select", deleteToken);
    tokens.insert(tokens.begin() + 1, MadeToken(tktString, rwNone, "*", deleteToken));
    ++Lexer->Command.TokenCount;
    if (DataSet->HasParams()) ParamNodes.emplace();
    SelectCmd = ParseRewrittenSelect(*this, kDeleteTokenLeft);
    Lexer = nullptr;
}

void TACRSQLDelete::UpdateParams(const TACRSQLParams& params) {
    TACRSQLCommand::UpdateParams(params);
    if (SelectCmd) SelectCmd->UpdateParams(params);
}

void TACRSQLDelete::ExecSQL(bool, bool, bool&) {
    if (!SelectCmd) throw EACRException(11300, ErrorLNilPointerOccured);
    RowsAffected = 0;
    std::string tableName;
    if (!SelectCmd->TableRefs.empty()) tableName = SelectCmd->TableRefs.front()->TableName;
    TACRAODataset& result = RunLiveSelect(*SelectCmd, Reopening, tableName);
    if (result.IsBeforeDeleteRecordAssigned() || result.IsAfterDeleteRecordAssigned()) {
        result.SetEventSender(DataSet->GetDataSet());
        TIRWLock lock(*SelectCmd->GetResultCursor(), 10679, 10680);
        for (const TACRRecordID& id : VisibleRecordIDs(result)) {
            // A row that a cascade of an earlier row removed is no longer there.
            if (!result.GotoRecordID(id)) continue;
            result.Delete();
            ++RowsAffected;
        }
    } else {
        RowsAffected = static_cast<std::int32_t>(result.GetRecordCount());
        result.DeleteVisibleRecords();
    }
    if (!DataSet->HasParams()) SelectCmd.reset();
}

// ---- Factories ----

namespace {

template <class Statement>
std::unique_ptr<TACRSQLCommand> NewParsed(TACRLexer& lexer, TACRSQLQueryContext& context) {
    auto statement = std::make_unique<Statement>(lexer, context);
    statement->Parse();
    return statement;
}

}  // namespace

std::unique_ptr<TACRSQLCommand> VODNewInsertCommand(TACRLexer& lexer, TACRSQLQueryContext& context) {
    return NewParsed<TACRSQLInsert>(lexer, context);
}

std::unique_ptr<TACRSQLCommand> VODNewUpdateCommand(TACRLexer& lexer, TACRSQLQueryContext& context) {
    return NewParsed<TACRSQLUpdate>(lexer, context);
}

std::unique_ptr<TACRSQLCommand> VODNewDeleteCommand(TACRLexer& lexer, TACRSQLQueryContext& context) {
    return NewParsed<TACRSQLDelete>(lexer, context);
}
