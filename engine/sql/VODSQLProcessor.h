// The abstract processor of one SQL query dataset. It keeps the statement text, the query
// parameters and the result flags, and decides when the parameters have changed, so that a
// query opened again with the same parameter values reuses its prepared statements while a
// changed value makes the implementation push the new values into them first. The SQL
// engine implements the processor; the query dataset drives it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Classes.h"
#include "VODLexer.h"

class TACRCursor;

namespace vcl {
class TDataSet;
}

class TACRSQLProcessor : public vcl::TObject {
public:
    // Serves DataSet (not owned): empty SQLText, an empty Params list, NeedsParsing true,
    // ParamsChanged false.
    explicit TACRSQLProcessor(vcl::TDataSet* DataSet);
    ~TACRSQLProcessor() override;
    TACRSQLProcessor(const TACRSQLProcessor&) = delete;
    TACRSQLProcessor& operator=(const TACRSQLProcessor&) = delete;

    // Keeps Text as the statement text.
    void PrepareStatement(const std::string& Text);

    // Runs the statements and answers the result cursor, or null for statements without a
    // result. An implementation calls this base part first: it clears ParamsChanged, calls
    // UpdateParams when the parameter values differ from those of the last open (not
    // before the text has been parsed), keeps them and sets RowsAffected to 0. The base
    // part answers null. Values are compared exactly, not by their hash: two values that
    // hash alike would otherwise run the statement with the old ones. After
    // NoteParamsWritten its answer stands for the comparison, and the kept values are
    // forgotten, so that a later open without that answer counts its values as changed.
    virtual TACRCursor* OpenQuery();
    // Runs OpenQuery and does not keep its result (ResultRead is false meanwhile).
    void ExecuteQuery();
    // Takes new parameter values. An implementation hands them to its prepared statements
    // first, then calls this base part, which sets ParamsChanged.
    virtual void UpdateParams();
    // Whoever has just written the next open's values into Params and knows whether any
    // differs from what the last open took says so here, sparing OpenQuery the comparison of
    // every value. The answer holds for the next OpenQuery only.
    void NoteParamsWritten(bool Changed) {
        paramsWritten_ = true;
        paramsWrittenChanged_ = Changed;
    }
    // Writing the next open's values into Params failed part-way, so Params now matches
    // neither the last open's values nor the new ones. An implementation lets its prepared
    // statements go, with any table they hold, and the next opening parses afresh from
    // Params; the base part marks the text for parsing and forgets the last open's values.
    virtual void ParamsWriteFailed();

    vcl::TDataSet* DataSet;
    // Set by the implementation when the result cannot be edited.
    bool ReadOnly = false;
    // Copied from the query dataset before preparing.
    bool RequestLive = false;
    bool InMemory = false;
    // Rows touched by the statements run; 0 at the start of each open.
    std::int64_t RowsAffected = 0;
    std::string SQLText;
    std::unique_ptr<TACRSQLParams> Params;
    // Cleared by the implementation once it has parsed SQLText, set again when preparing
    // fails.
    bool NeedsParsing = true;
    // The parameters' values at the last open (TACRSQLParams::GetValuesKey), and the buffer
    // the next open's are built in, both kept to spare an allocation per execution.
    std::string ParamsKey;
    std::string NextParamsKey;
    bool ParamsChanged = false;
    // Whether the caller of OpenQuery reads the result it answers.
    bool ResultRead = true;

private:
    // Set by NoteParamsWritten until the next OpenQuery.
    bool paramsWritten_ = false;
    bool paramsWrittenChanged_ = false;
};
