// The database components' side of the SQL definition and transaction statements: a table
// component as their table object and a database component as their database, made by the
// factory this unit registers with the SQL engine.
#pragma once

// Registers the components' factory with the SQL engine (SetSQLTableObjectFactory). The
// local engine calls it at start-up, beside the query operators' datasets.
void VODInstallSQLTableObjects();
