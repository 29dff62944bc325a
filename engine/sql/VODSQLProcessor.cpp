/*
 * Each open decides from the writer's note, or else by comparing value keys, whether parameters
 * changed, and calls the virtual UpdateParams only if so and the text is parsed.
 */
#include "VODSQLProcessor.h"

TACRSQLProcessor::TACRSQLProcessor(vcl::TDataSet* DataSet)
    : DataSet(DataSet), Params(std::make_unique<TACRSQLParams>()) {}

TACRSQLProcessor::~TACRSQLProcessor() = default;

void TACRSQLProcessor::PrepareStatement(const std::string& Text) { SQLText = Text; }

TACRCursor* TACRSQLProcessor::OpenQuery() {
    ParamsChanged = false;
    const bool written = paramsWritten_;
    paramsWritten_ = false;
    if (Params->GetCount() > 0) {
        bool changed;
        if (written) {
            changed = paramsWrittenChanged_;
            ParamsKey.clear();
        } else {
            Params->GetValuesKey(NextParamsKey);
            changed = NextParamsKey != ParamsKey;
            ParamsKey.swap(NextParamsKey);
        }
        // The key is kept even when unparsed: open with 5, parse, reopen with 5 pushes nothing,
        // then 7 does.
        if (!NeedsParsing && changed) UpdateParams();
    }
    RowsAffected = 0;
    return nullptr;
}

void TACRSQLProcessor::ExecuteQuery() {
    ResultRead = false;
    try {
        OpenQuery();
    } catch (...) {
        // Restored on failure too, or later direct OpenQuery calls would run as if their result
        // went unread.
        ResultRead = true;
        throw;
    }
    ResultRead = true;
}

void TACRSQLProcessor::UpdateParams() { ParamsChanged = true; }

void TACRSQLProcessor::ParamsWriteFailed() {
    paramsWritten_ = false;
    NeedsParsing = true;
    ParamsKey.clear();
}
