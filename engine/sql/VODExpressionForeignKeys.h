// The foreign-key searches of the table layer, built by the SQL engine's expression object.
// The table layer sits below the SQL engine and asks for them through
// VODForeignKeyExpressions (VODBaseEngine.h); this unit fills that hook.
#pragma once

// Installs the builders of the master search (PrepareForeignKeyCheck) and of the detail
// filter (PrepareForeignKeyActionFilter). The engine start-up calls it once; calling it
// again changes nothing.
void VODInstallForeignKeyExpressions();
