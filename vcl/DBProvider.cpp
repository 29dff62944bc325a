// The provider operations' defaults: a dataset that runs no SQL and knows no keys.
#include "DB.h"

namespace vcl {

int TDataSet::PSExecuteStatement(const std::string&, TParams*, std::unique_ptr<TDataSet>*) {
    DatabaseError("Operation not supported", this);
}

void TDataSet::PSExecute() { DatabaseError("Operation not supported", this); }

void TDataSet::PSSetParams(TParams*) { PSReset(); }

void TDataSet::PSReset() {
    if (Active()) First();
}

}  // namespace vcl
