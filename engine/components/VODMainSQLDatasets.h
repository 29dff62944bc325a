// The database components' side of the SQL engine: the table and query components behind
// the query operators' TACRAODataset interface, the factory that makes them, and the
// expression services (sub-queries, LASTAUTOINC) over the same components. Every engine
// dataset registers them when it is made (VODInstallSQLServices), so SQL text and filters
// run through components exactly in the programs that use components, and a program that
// only starts the local engine does not carry them.
#pragma once

#include <memory>
#include <string>

#include "VODRelationalAlgebraDataset.h"

class TACRTable;
class TACRExpressionServices;
class TACRFieldDef;
class TACRIndexDef;

// A table component seen as an operator dataset; owns the component.
std::unique_ptr<TACRAODataset> VODNewTableAODataset();
// A query component over `sqlText` seen as an operator dataset (a sub-query in FROM);
// owns the component.
std::unique_ptr<TACRAODataset> VODNewQueryAODataset(const std::string& sqlText);
// The expression services over query and table components (one for the process).
TACRExpressionServices& VODComponentExpressionServices();

// What both adapters tell the operators of a cursor's field and of an index's columns: the
// field as an operator column; the index's columns joined by ";", the case-insensitive ones
// likewise (all empty for no index).
TACRAOFieldDesc VODAOFieldDescOf(const TACRFieldDef& def);
void VODAOIndexColumnsOf(const TACRIndexDef* def, std::string& fields, std::string& caseInsFields);

// Registers the components' dataset factory (SetAODatasetFactory) and expression services
// (SetExpressionServices) with the SQL engine, each unless one is registered already.
// Cheap; every engine dataset calls it when it is made.
void VODInstallSQLServices();
