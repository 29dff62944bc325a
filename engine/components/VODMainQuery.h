// The query component: a dataset that runs SQL text against a database of the engine. It
// keeps the text as a string list, derives its parameters from the text whenever the text
// changes (keeping the values of the parameters whose names survive), hands the text to an
// SQL statement processor and, when the text yields rows, shows the processor's result
// cursor through the engine dataset. A text without result rows runs through ExecSQL. A
// master dataset can supply the values of unbound parameters through DataSource.
//
// Life cycle: unprepared -> prepared (Prepare, or implicitly by opening and ExecSQL) ->
// open. The reasons for holding the database are the dataset flags 0 (open), 1 (prepared
// by Prepare) and 2 (running ExecSQL); when the last of them is cleared the query
// unprepares, so a query that was not prepared explicitly frees its statement after
// ExecSQL and after Close, and its stored count then answers RowsAffected.
//
// Invariants.
// - The processor exists only while the query is prepared. It owns the operator tree that
//   owns the result cursor, so the query never frees the cursor it shows: closing only
//   drops the reference, and the processor goes after the cursor is let go.
// - A query without parameters frees its processor when it closes (each opening parses
//   again); a query with parameters keeps it, so that a later opening only re-binds the
//   values.
// - The parsed text (Text) is the SQL with the parameter markers replaced by "?"; the
//   processor always receives the SQL text itself, whose ":name" markers it resolves
//   against the parameter values handed over before each run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "DB.h"
#include "VODMainDataSet.h"

class TACRQuery;
class TACRSQLProcessor;
class TACRSQLQueryContext;

// The reasons for holding the database that only a query uses (bits of the database flags).
inline constexpr int VODDBFlagPrepared = 1;
inline constexpr int VODDBFlagExecSQL = 2;

// The link through which a query follows the dataset that supplies its parameter values.
class TACRQueryDataLink : public vcl::TDetailDataLink {
public:
    explicit TACRQueryDataLink(TACRQuery* Query) : query_(Query) {}
    // The query the link serves.
    vcl::TDataSet* GetDetailDataSet() const override;

protected:
    // The master opened or closed: an open query takes its parameters again.
    void ActiveChanged() override;
    // The master's whole record changed (no single field named): an open query takes its
    // parameters again.
    void RecordChanged(vcl::TField* Field) override;
    // Posts a pending edit of an open query.
    void CheckBrowseMode() override;

private:
    TACRQuery* query_;
};

class TACRQuery : public TACRDataSet {
public:
    // Closed and unprepared, empty SQL, no parameters, RequestLive false, ParamCheck true,
    // RowsAffected -1; not a table for the dataset core.
    explicit TACRQuery(vcl::TComponent* AOwner);
    // Disconnects (closes and unprepares), then frees the text, parameters and link.
    ~TACRQuery() override;

    // ---- Published properties ----

    // The SQL text, one or more statements separated by ";". Changing the lines through the
    // list runs the text-change handler (see the .cpp): the query disconnects, "?"
    // placeholders become ":VOD_MS_Param<n>" and Params is derived again.
    vcl::TStringList& SQL() { return *sql_; }
    // Replaces the lines when Value's text differs: disconnects first, then one update.
    void SetSQL(const vcl::TStrings& Value);
    vcl::TParams& Params() { return *params_; }
    const vcl::TParams& Params() const { return *params_; }
    // Copies the values of List's parameters into Params by name.
    void SetParamsList(const vcl::TParams& List);
    bool GetParamCheck() const { return paramCheck_; }
    // Whether Params is derived from the text when it changes (a name after a colon
    // creates a parameter).
    void SetParamCheck(bool Value) { paramCheck_ = Value; }
    bool GetRequestLive() const { return requestLive_; }
    // Asks the processor for an editable result at the next preparation.
    void SetRequestLive(bool Value) { requestLive_ = Value; }
    // The master whose current record supplies the values of unbound parameters; a value
    // that would close a circle of links raises the database error "Circular datalinks
    // are not allowed".
    vcl::TDataSource* GetDataSource() const override;
    void SetDataSource(vcl::TDataSource* Value);

    // ---- Preparation and running ----

    // Sets flag 1 and prepares: 30141 while open, 30142 without SQL lines, the database
    // error "Error - SQL processor is switched off by compiler directives" for a remote
    // database outside memory. A failure leaves the query unprepared and flag 1 clear.
    void Prepare();
    // Unprepares (closing an open query first) and clears flag 1.
    void UnPrepare();
    bool GetPrepared() const { return prepared_; }
    void SetPrepare(bool Value);
    // Runs the text without a result: the query must be closed; flag 2 is held while it
    // runs. 20034 without SQL lines; errors of the processor pass on.
    void ExecSQL();
    // While the processor lives, its count of affected rows (a count beyond 32 bits raises
    // vcl::ERangeError); otherwise the count stored when the last processor was freed
    // after a run without result; -1 before any.
    std::int32_t GetRowsAffected() const;
    std::int32_t RowsAffected() const { return GetRowsAffected(); }
    // The text with the parameter markers replaced by "?".
    const std::string& Text() const { return text_; }

    // ---- Parameters ----

    // The class library's lookup in Params (an absent name raises its database error).
    vcl::TParam* ParamByName(const std::string& Name) const { return params_->ParamByName(Name); }
    // The number of parameters; more than 65535 raises vcl::ERangeError.
    std::uint16_t GetParamsCount() const;
    std::uint16_t ParamCount() const { return GetParamsCount(); }
    // With controls disabled: when the master exists, is open and not entering a key, the
    // query is closed and opened again.
    void RefreshParams();
    // Every parameter not marked Bound takes the value of the master's field of the same
    // name (a missing field raises the class library's field-not-found error) and stays
    // unbound. Nothing without a master.
    void SetParamsFromCursor();
    // Both lists cleared; for every parameter in order: the master's field of that name
    // into MasterFields (when the master has one), and then the query's own field of that
    // name, if any, into DetailFields.
    void GetDetailLinkFields(std::vector<vcl::TField*>& MasterFields, std::vector<vcl::TField*>& DetailFields);

    // ---- Provider operations ----
    void PSExecute() override { ExecSQL(); }
    // The order of the ORDER BY clause's leading columns (DESC kept), as a new definition
    // the caller owns; nil without one.
    std::unique_ptr<vcl::TIndexDef> PSGetDefaultOrder() override;
    vcl::TParams* PSGetParams() override { return params_.get(); }
    // The name after the first FROM of the text (empty when there is none).
    std::string PSGetTableName() override;
    // A non-empty text becomes the SQL text.
    void PSSetCommandText(const std::string& CommandText) override;
    // Params takes a non-empty list (Assign); then the query closes.
    void PSSetParams(vcl::TParams* AParams) override;

    // ---- Dataset flags ----

    // Clearing the last flag unprepares the query first; then the dataset core's operation.
    void SetDBFlag(int Flag, bool Value) override;
    // Closes and unprepares.
    void Disconnect() override;

protected:
    // Opening: the cursor of a re-open handed over by the dataset, else CreateCursor(true).
    TACRCursor* CreateHandle() override;
    // Lets the result cursor go (it belongs to the processor's operator tree); a query
    // without parameters also frees its processor, unless the cursor is on loan for a
    // re-open of the same result.
    void DestroyHandle() override;
    // Prepares the query and runs the text (see the .cpp for the steps); the result cursor
    // with WithResult, else nil. 20034 without SQL lines; the database error "Execute SQL
    // script is blocked by database event" when BeforeExecuteSQL refuses.
    TACRCursor* CreateCursor(bool WithResult);
    // True: prepare (see Prepare, without flag 1); False: store the count when the
    // keep-count flag is set, free the processor, drop the cursor reference.
    void SetPrepared(bool Value);
    // Form files: SQL when it has lines, RequestLive when true, ParamCheck when false, and
    // DataSource by its name when set (read back from the owner's components: a name the
    // owner does not hold as a data source raises vcl::EReadError; an unnamed data source
    // cannot be written, vcl::EWriteError).
    void DefinePublishedProperties(vcl::TFiler* Filer) override;
    // Form files: "Data", the data block kept as read (written only when present), and
    // "ParamData", the parameters (written when they differ from the ancestor's or, without
    // an ancestor, when there is at least one).
    void DefineProperties(vcl::TFiler* Filer) override;

private:
    // The handler of the SQL list's change event.
    void QueryChanged(vcl::TObject* Sender);
    // Replaces the "?" placeholders of the text by named parameters (guarded against the
    // change event the replacement fires); whether the text changed.
    bool RewritePlaceholders();
    // Copies Params into the processor's parameter list under the parameters' names and
    // tells it whether any value changed; a failure part-way lets the processor's statements
    // go (ParamsWriteFailed), and the error passes on.
    void PassParamsToProcessor();
    // The processor's count narrowed to 32 bits (clamped; used when it is stored).
    std::int32_t ClampedProcessorCount() const;

    std::unique_ptr<vcl::TStringList> sql_;
    std::unique_ptr<vcl::TParams> params_;
    std::unique_ptr<TACRQueryDataLink> dataLink_;
    std::unique_ptr<TACRSQLQueryContext> context_;
    std::unique_ptr<TACRSQLProcessor> processor_;
    std::string text_;
    bool prepared_ = false;
    bool paramCheck_ = true;
    bool requestLive_ = false;
    std::int32_t rowsAffected_ = -1;
    // The processor's count is stored when the processor is freed.
    bool keepCount_ = false;
    // Set while the component rewrites its own text.
    bool rewriting_ = false;
    // The "Data" block read with a form file; dropped when the text changes.
    std::vector<std::uint8_t> data_;
    bool hasData_ = false;
    // The dataset the result cursor served before the query took it over.
    TACRCursorDataSet* cursorOwner_ = nullptr;
};
