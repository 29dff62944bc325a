// A query context for statement tests over the operator test driver: database "DB", session
// "S", parameters kept twice as the query component keeps them (by name for the expressions,
// as typed values for the lexer and the processor), and helpers that run an SQL text through
// the local processor or parse it into a statement, answering rows as "a|b" texts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DB.h"
#include "OperatorTestDriver.h"
#include "VODLocalSQLProcessor.h"
#include "VODSQLSelect.h"

namespace stmttest {

using TRows = std::vector<std::string>;

class TTestContext : public TACRSQLQueryContext {
public:
    std::string GetDatabaseName() override { return "DB"; }
    std::string GetSessionName() override { return "S"; }
    bool GetInMemory() override { return InMemory; }
    bool GetRequestLive() override { return RequestLive; }
    const vcl::TParams* GetParams() override { return Params.Count() > 0 ? &Params : nullptr; }
    vcl::TDataSet* GetDataSet() override { return nullptr; }

    bool InMemory = false;
    bool RequestLive = false;
    vcl::TParams Params;
};

// T(A Integer, B String 10, C Integer), five rows, an index on A; U(A Integer, D String 10)
// with a NULL key; E like U and empty; N(I Integer) holding 1..40. The same tables as
// ref/make_statement_reference.py.
struct TStatementFixture {
    TStatementFixture() {
        const std::vector<TACRAOFieldDesc> t = {{"A", aftInteger, 0}, {"B", aftString, 10}, {"C", aftInteger, 0}};
        db().AddTable("T", t,
                      {{3LL, std::string("c"), 1LL},
                       {1LL, std::string("A"), 2LL},
                       {5LL, std::string("e"), 1LL},
                       {2LL, std::string("b"), 2LL},
                       {4LL, std::string("D"), 1LL}},
                      {{"IDX_A", "A", "", ""}});
        db().AddTable("U", {{"A", aftInteger, 0}, {"D", aftString, 10}},
                      {{1LL, std::string("one")}, {3LL, std::string("three")}, {3LL, std::string("drei")},
                       {9LL, std::string("nine")}, {nullptr, std::string("nul")}});
        db().AddTable("E", {{"A", aftInteger, 0}, {"D", aftString, 10}}, {});
        std::vector<opdriver::TRow> n;
        for (long long i = 1; i <= 40; ++i) n.push_back({i});
        db().AddTable("N", {{"I", aftInteger, 0}}, n);
    }
    opdriver::TDatabase& db() { return scope.db; }

    // Sets parameter `name` in both of the query's lists (adding it when missing).
    void SetParam(TACRLocalSQLProcessor& processor, const std::string& name, int value) {
        vcl::TParam* p = context.Params.FindParam(name);
        if (!p) p = context.Params.AddParam(name);
        p->SetAsInteger(value);
        TACRSQLParam* q = processor.Params->GetParamByName(name);
        if (!q) {
            q = processor.Params->AddCreated();
            q->SetName(name);
        }
        q->SetDataAsSignedInt32(value);
    }

    // The rows of the processor's last result.
    static TRows ResultRows(TACRLocalSQLProcessor& processor) {
        TACRSQLCommand* command = processor.ResultCommand;
        if (!command || !command->GetResultDataset()) return {"<no result>"};
        return opdriver::Driver(command->GetResultDataset()).Rows();
    }

    // Opens `sql` on a fresh processor and answers the result's rows.
    TRows Query(const std::string& sql) {
        TACRLocalSQLProcessor processor(context);
        processor.PrepareStatement(sql);
        processor.RequestLive = context.RequestLive;
        processor.OpenQuery();
        return ResultRows(processor);
    }

    // The SELECT command `sql` parsed (not executed).
    std::unique_ptr<TACRSQLUnion> Parse(const std::string& sql) {
        TACRLexer lexer(sql, nullptr);
        if (!lexer.GetNextCommand()) return nullptr;
        std::unique_ptr<TACRSQLCommand> command = VODNewSelectCommand(lexer, context);
        return std::unique_ptr<TACRSQLUnion>(static_cast<TACRSQLUnion*>(command.release()));
    }

    opdriver::TFactoryScope scope;
    TTestContext context;
};

}  // namespace stmttest
