#include "VODSQLProcessor.h"

TACRSQLProcessor::TACRSQLProcessor(vcl::TDataSet* DataSet)
    : DataSet(DataSet), Params(std::make_unique<TACRSQLParams>()) {}

TACRSQLProcessor::~TACRSQLProcessor() = default;

void TACRSQLProcessor::PrepareStatement(const std::string& Text) { SQLText = Text; }

TACRCursor* TACRSQLProcessor::OpenQuery() {
    ParamsChanged = false;
    if (Params->GetCount() > 0) {
        Params->GetValuesKey(NextParamsKey);
        if (!NeedsParsing && NextParamsKey != ParamsKey) UpdateParams();
        ParamsKey.swap(NextParamsKey);
    }
    RowsAffected = 0;
    return nullptr;
}

void TACRSQLProcessor::ExecuteQuery() {
    ResultRead = false;
    try {
        OpenQuery();
    } catch (...) {
        ResultRead = true;
        throw;
    }
    ResultRead = true;
}

void TACRSQLProcessor::UpdateParams() { ParamsChanged = true; }
