// Helpers of the INSERT, UPDATE and DELETE tests over real tables: a query context on the
// process-wide in-memory database (as a query component on "MEMORY" would be), running SQL
// text through the local processor, and reading a table's rows back as "a|b" texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DB.h"
#include "VODLocalSQLProcessor.h"
#include "VODMainTable.h"

namespace dmltest {

using Rows = std::vector<std::string>;

class TMemoryContext : public TACRSQLQueryContext {
public:
    std::string GetDatabaseName() override { return "MEMORY"; }
    std::string GetSessionName() override { return ""; }
    bool GetInMemory() override { return true; }
    bool GetRequestLive() override { return false; }
    const vcl::TParams* GetParams() override { return Params.Count() > 0 ? &Params : nullptr; }
    vcl::TDataSet* GetDataSet() override { return Sender; }

    vcl::TParams Params;
    // The dataset named as the sender of record events (null: none).
    vcl::TDataSet* Sender = nullptr;
};

// Runs `sql` (one or more commands) on a fresh processor; answers RowsAffected.
inline std::int64_t Exec(TMemoryContext& context, const std::string& sql) {
    TACRLocalSQLProcessor processor(context);
    processor.PrepareStatement(sql);
    processor.OpenQuery();
    return processor.RowsAffected;
}

// Every row of in-memory table `name` in storage order, "a|b" with "NULL" for null fields.
inline Rows TableRows(const std::string& name) {
    TACRTable table(nullptr);
    table.SetDatabaseName("MEMORY");
    table.SetTableName(name);
    table.Open();
    Rows rows;
    for (table.First(); !table.Eof(); table.Next()) {
        std::string row;
        for (int i = 0; i < table.FieldCount(); ++i) {
            vcl::TField* f = table.Fields()[i];
            row += (i ? "|" : "") + (f->IsNull() ? std::string("NULL") : f->AsString());
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace dmltest
