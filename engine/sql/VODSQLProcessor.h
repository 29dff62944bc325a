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
    // hash alike would otherwise run the statement with the old ones.
    virtual TACRCursor* OpenQuery();
    // Runs OpenQuery and does not keep its result (ResultRead is false meanwhile).
    void ExecuteQuery();
    // Takes new parameter values. An implementation hands them to its prepared statements
    // first, then calls this base part, which sets ParamsChanged.
    virtual void UpdateParams();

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
};
