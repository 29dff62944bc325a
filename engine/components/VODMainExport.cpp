// The SQL scripts of the components: a table component's script is its cursor's, written
// from definitions brought up to date; a database's script joins those of all its tables.
#include <memory>
#include <string>

#include "VODLocalEngine.h"
#include "VODMainDatabase.h"
#include "VODMainTable.h"

// Produces SQL scripts at two levels: the table method has its cursor write the script, and the
// database method calls it for one table after another and joins the results. Both open what was
// closed and close it again on success or failure, while a component that was already open stays
// open. An already active table has its cursor's definitions updated before the script is written.
std::string TACRTable::ExportTableToSQL(bool Structure, bool DropTable, bool Indexes, bool DropIndexes, bool Data,
                                        bool Blobs, bool Brackets) {
    const bool wasActive = Active();
    if (!wasActive) Open();
    try {
        TACRCursor* cursor = GetCursor();
        if (wasActive) cursor->UpdateTableDefinitions();
        std::string script = cursor->ExportTableToSQL(Structure, DropTable, Indexes, DropIndexes, Data, Blobs, Brackets);
        if (!wasActive) Close();
        return script;
    } catch (...) {
        if (!wasActive) Close();
        throw;
    }
}

std::string TACRDatabase::ExportDatabaseToSQL(bool Structure, bool DropTable, bool Indexes, bool DropIndexes,
                                              bool Data, bool Blobs, bool Brackets) {
    const bool wasConnected = GetConnected();
    if (!wasConnected) Open();
    // Declared outside the try block so that the finished text outlives it and can be returned
    // after closing.
    std::string script;
    try {
        vcl::TStringList tables;
        GetTablesList(&tables);
        for (int i = 0; i < tables.Count(); ++i) {
            // Each name gets a local table component, bound to this database by session and
            // database name.
            TACRTable table(nullptr);
            table.SetSessionName(sessionName_);
            table.SetDatabaseName(databaseName_);
            table.SetTableName(tables[i]);
            // The line break goes between scripts: three tables give two breaks, and no tables
            // give an empty script.
            if (i > 0) script += "\r\n";
            script += table.ExportTableToSQL(Structure, DropTable, Indexes, DropIndexes, Data, Blobs, Brackets);
        }
    } catch (...) {
        if (!wasConnected) Close();
        throw;
    }
    if (!wasConnected) Close();
    return script;
}
