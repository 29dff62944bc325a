// The database components' side of the query operators' datasets: the table component
// behind the SQL engine's TACRAODataset interface, and the factory that makes them. The
// local engine registers the factory at start-up, so every query operator reads and writes
// its tables through table components.
#pragma once

#include <memory>

#include "VODRelationalAlgebraDataset.h"

class TACRTable;

// A table component seen as an operator dataset; owns the component.
std::unique_ptr<TACRAODataset> VODNewTableAODataset();

// Registers the components' factory with the SQL engine (SetAODatasetFactory); the query
// component is not built yet, so the factory refuses sub-queries with 11300.
void VODInstallSQLDatasets();
