// The data-changing statements INSERT, UPDATE and DELETE, and the one routine by which they
// store a typed value into a dataset field.
//
// INSERT writes through a short-lived table component, one row from a VALUES list or every
// row of a SELECT. A VALUES row goes straight into the record buffer of the table's cursor
// when the component offers it (nothing watches the insert) and every value is of a kind
// whose conversion it repeats exactly; otherwise through the component's fields. UPDATE and DELETE rewrite their own tokens into a SELECT over the target
// table («UPDATE t SET ... WHERE c» and «DELETE FROM t WHERE c» both read «select * from t
// WHERE c»), run it with a live result (the table itself, filtered by its cursor) and then
// change or delete the rows that result shows: in one cursor call when nothing forbids it,
// row by row otherwise. Every dataset is reached through TACRAODataset; the query that runs
// a statement through TACRSQLQueryContext.
//
// Invariants: a NULL value is stored as NULL; UPDATE computes every SET value of a row from
// the row as it was before any column is set; a statement with tokens its grammar does not
// take is refused before it changes anything; UPDATE and DELETE refuse to work on a copied
// result, which would change nothing in the table. With query parameters a statement keeps
// what it parsed and re-executes with new values; without, it frees it after executing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DB.h"
#include "VODExpressionObject.h"
#include "VODRelationalAlgebraDataset.h"
#include "VODSQLCommands.h"
#include "VODSQLSelect.h"
#include "VODVariant.h"

// INSERT INTO [MEMORY] table [PASSWORD 'text'] [(column {, column})]
//     (VALUES (expression {, expression}) | SELECT ...)
class TACRSQLInsert : public TACRSQLCommand {
public:
    TACRSQLInsert(TACRLexer& lexer, TACRSQLQueryContext& context);
    ~TACRSQLInsert() override;

    // Reads the statement from INSERT on. A column list and a value list of different
    // lengths (30360) and any token after the VALUES list or the SELECT (30225) are refused.
    void Parse() override;
    // Opens the target, inserts the row or the SELECT's rows, and closes the target. With
    // query parameters the target stays open for the next execution, holding the table as
    // any open table does (a DROP or ALTER elsewhere is refused meanwhile), and closes with
    // the statement or on any failure. RowsAffected: 1 for VALUES, the rows added for
    // SELECT. A failing VALUES row is cancelled; a SELECT copy that logged failures raises
    // 11350 with the log. Without query parameters it then frees what it parsed (see spent_).
    void ExecSQL(bool wantCursor, bool requestLive, bool& readOnly) override;
    // Also passes the values to the SELECT's operator tree. A value that is a parameter
    // alone is read from `params` where it stands (see ValueOf) rather than copied into its
    // node: the copy cost about as much as storing the value.
    void UpdateParams(const TACRSQLParams& params) override;

    std::string TableName;
    // Read and kept; the table is not opened with it.
    std::string Password;
    std::vector<std::string> ColumnNames;
    std::vector<std::unique_ptr<TACRSQLExpression>> Values;
    std::unique_ptr<TACRSQLSelect> SelectCmd;
    // Open while ExecSQL runs, and between executions of a statement with parameters.
    std::unique_ptr<TACRAODataset> TargetTable;

private:
    void OpenTarget();
    void CloseTarget() noexcept;
    void InsertValues();
    void InsertFromSelect();
    // Set once a statement without parameters has run and freed what it parsed: running it
    // again raises 11300 instead of inserting a row of no values.
    bool spent_ = false;
    // The target's field for each value, found on first use after the target opened and
    // kept while it stays open (its fields live as long): looking a column up by name for
    // every row cost more than storing its value.
    std::vector<vcl::TField*> targetFields_;
    // For each value, how the row is written through the target's cursor (see
    // InsertThroughCursor), found with its field for `placesCursor_` and kept as long: the
    // kind of the field's native value and where the record keeps it.
    enum class TCursorWrite : std::uint8_t { Unknown, None, Integer, LargeInteger, Float, String };
    struct TCursorPlace {
        TCursorWrite Kind = TCursorWrite::Unknown;
        std::int32_t NullBit = 0;
        std::int32_t Offset = 0;
        std::int32_t Size = 0;
    };
    // Inserts the row straight into a record of the target's cursor when that stores what
    // the fields would store and raises what they would raise; false, nothing begun, when
    // the row must go through the fields.
    bool InsertThroughCursor();
    static TCursorPlace PlaceInCursor(vcl::TField& field, TACRCursor& cursor);
    // Whether a field of `kind` takes `value` through the cursor.
    static bool TakesThroughCursor(TCursorWrite kind, const TACRVariant& value);
    // Stores `value` into `record` as `field` would have the cursor store it, with the
    // field's refusals.
    static void WriteThroughCursor(const TCursorPlace& place, vcl::TField& field, const TACRVariant& value,
                                   std::uint8_t* record);
    std::vector<TCursorPlace> cursorPlaces_;
    const TACRCursor* placesCursor_ = nullptr;
    // The row's values as InsertThroughCursor checked them, for writing them.
    std::vector<TACRVariant*> rowValues_;
    // Value i of the row: the parameter paramOfValue_[i] of paramsInPlace_ when it has one
    // (set by UpdateParams, which the processor calls whenever the parameter values
    // change), else what the value's expression gives.
    TACRVariant* ValueOf(std::size_t i) {
        if (i < paramOfValue_.size() && paramOfValue_[i] >= 0) return paramsInPlace_->GetValue(paramOfValue_[i]);
        return Values[i]->GetValue(true);
    }
    const TACRSQLParams* paramsInPlace_ = nullptr;
    std::vector<std::int32_t> paramOfValue_;
    // The values that are a parameter alone, by the CRC of its name, and the nodes of
    // ParamNodes that are not such a value (their parameters are copied into them), as
    // PlanParams found them for plannedValues_ values and plannedNodes_ nodes.
    struct TValueParam {
        std::size_t Value;
        std::uint32_t NameCRC;
    };
    void PlanParams();
    static constexpr std::size_t kNotPlanned = static_cast<std::size_t>(-1);
    std::vector<TValueParam> valueParams_;
    std::vector<TACRExprNode*> copiedNodes_;
    std::size_t plannedValues_ = kNotPlanned;
    std::size_t plannedNodes_ = 0;
};

// UPDATE [MEMORY] table [PASSWORD 'text'] SET column = expression {, column = expression}
//     [WHERE condition]
class TACRSQLUpdate : public TACRSQLCommand {
public:
    TACRSQLUpdate(TACRLexer& lexer, TACRSQLQueryContext& context);
    ~TACRSQLUpdate() override;

    // Reads the statement from UPDATE on, then rewrites the command's tokens into the SELECT
    // of the rows to change and parses that; a token left after the WHERE condition: 30368.
    void Parse() override;
    // Runs the SELECT live and changes its rows: in one cursor call when the table has no
    // update record event and every value is a constant (no non-NULL one into a BLOB), else
    // row by row over the record IDs the result showed before the first change, each row
    // once. An unknown column: 11590. RowsAffected: the rows changed. Without query
    // parameters it then frees what it parsed; running it again raises 11300.
    void ExecSQL(bool wantCursor, bool requestLive, bool& readOnly) override;
    // The SET values' parameters, and the SELECT's.
    void UpdateParams(const TACRSQLParams& params) override;
    // Frees the value expressions, the column names and the SELECT.
    void Clear();

    std::string TableName;
    // Read and kept; the table is not opened with it.
    std::string Password;
    std::vector<std::string> ColumnNames;
    // One per column, in the same order.
    std::vector<std::unique_ptr<TACRSQLExpression>> Values;
    std::unique_ptr<TACRSQLSelect> SelectCmd;

private:
    void UpdateRowByRow(TACRAODataset& result, const std::vector<vcl::TField*>& fields);
};

// DELETE FROM table [WHERE condition]
class TACRSQLDelete : public TACRSQLCommand {
public:
    TACRSQLDelete(TACRLexer& lexer, TACRSQLQueryContext& context);
    ~TACRSQLDelete() override;

    // Rewrites the command into «select * FROM ...» and parses that (so FROM is required);
    // DELETE alone: 30224; a token left after the WHERE condition: 30369.
    void Parse() override;
    // Runs the SELECT live and deletes its rows: row by row (over the record IDs the result
    // showed before the first delete) when the table has a delete record event, else in one
    // cursor call. RowsAffected: the rows deleted. Without query
    // parameters it then frees its SELECT; running it again raises 11300.
    void ExecSQL(bool wantCursor, bool requestLive, bool& readOnly) override;
    // Passes the values to the SELECT's operator tree.
    void UpdateParams(const TACRSQLParams& params) override;

    std::unique_ptr<TACRSQLSelect> SelectCmd;
};

// Stores `value` into `field` of the record being edited or inserted. No value (null
// pointer): 30359 "Value is Null". A null value clears the field. Otherwise by the field's
// type: dates and times as a date-time, fixed bytes from the raw buffer (cut or zero-padded
// to the field's size), BLOBs written whole through a BLOB stream (memos take non-text
// values as their text), large integers as 64-bit, every other type as a Variant.
void SetVODVariantIntoField(const TACRVariant* value, vcl::TField* field);
