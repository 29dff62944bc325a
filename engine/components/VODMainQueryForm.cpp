// The engine datasets in form files: the published properties of the dataset and of the
// query (its master data source by name), and the query's two stored blocks, its
// parameters ("ParamData") and the data block kept as read ("Data"). While a query is read,
// its text change only rewrites the "?" markers and parses the text; the parameters then
// come from "ParamData".
#include <string>
#include <vector>

#include "Filer.h"
#include "VODMainDataSet.h"
#include "VODMainQuery.h"

void TACRDataSet::DefinePublishedProperties(vcl::TFiler* Filer) {
    TPersistent::DefinePublishedProperties(Filer);
    Filer->DefineProperty(
        "DatabaseName", [this](vcl::TReader& R) { SetDatabaseName(R.ReadString()); },
        [this](vcl::TWriter& W) { W.WriteString(databaseName_); }, !databaseName_.empty());
    Filer->DefineProperty(
        "SessionName", [this](vcl::TReader& R) { SetSessionName(R.ReadString()); },
        [this](vcl::TWriter& W) { W.WriteString(sessionName_); }, !sessionName_.empty());
    Filer->DefineProperty(
        "InMemory", [this](vcl::TReader& R) { SetInMemory(R.ReadBoolean()); },
        [this](vcl::TWriter& W) { W.WriteBoolean(inMemory_); }, inMemory_);
    Filer->DefineProperty(
        "ReadOnly", [this](vcl::TReader& R) { SetReadOnly(R.ReadBoolean()); },
        [this](vcl::TWriter& W) { W.WriteBoolean(readOnly_); }, readOnly_);
}

void TACRQuery::DefinePublishedProperties(vcl::TFiler* Filer) {
    TACRDataSet::DefinePublishedProperties(Filer);
    Filer->DefineProperty(
        "SQL",
        [this](vcl::TReader& R) {
            std::vector<std::string> lines;
            R.ReadListBegin();
            while (!R.EndOfList()) lines.push_back(R.ReadString());
            R.ReadListEnd();
            vcl::TStringList text;
            for (const std::string& line : lines) text.Add(line);
            SetSQL(text);
        },
        [this](vcl::TWriter& W) {
            W.WriteListBegin();
            for (int i = 0; i < sql_->Count(); ++i) W.WriteString(sql_->Get(i));
            W.WriteListEnd();
        },
        sql_->Count() > 0);
    Filer->DefineProperty(
        "RequestLive", [this](vcl::TReader& R) { SetRequestLive(R.ReadBoolean()); },
        [this](vcl::TWriter& W) { W.WriteBoolean(requestLive_); }, requestLive_);
    Filer->DefineProperty(
        "ParamCheck", [this](vcl::TReader& R) { SetParamCheck(R.ReadBoolean()); },
        [this](vcl::TWriter& W) { W.WriteBoolean(paramCheck_); }, !paramCheck_);
    // The master is stored by its name and found again among the components of the query's
    // owner, where the form keeps it.
    Filer->DefineProperty(
        "DataSource",
        [this](vcl::TReader& R) {
            const std::string name = R.ReadString();
            auto* source = Owner() ? dynamic_cast<vcl::TDataSource*>(Owner()->FindComponent(name)) : nullptr;
            if (!source) throw vcl::EReadError("Invalid form file: no data source '" + name + "' beside " + Name());
            SetDataSource(source);
        },
        [this](vcl::TWriter& W) {
            const std::string& name = GetDataSource()->Name();
            if (name.empty()) throw vcl::EWriteError("The data source of " + Name() + " has no name to be stored by");
            W.WriteString(name);
        },
        GetDataSource() != nullptr);
}

namespace {

// Whether two parameter lists store alike: same names, types, kinds and values, in order.
bool SameParams(const vcl::TParams& A, const vcl::TParams& B) {
    if (A.Count() != B.Count()) return false;
    for (int i = 0; i < A.Count(); ++i) {
        const vcl::TParam& a = *A[i];
        const vcl::TParam& b = *B[i];
        if (a.Name != b.Name || a.DataType != b.DataType || a.ParamType != b.ParamType) return false;
        if (a.Value().VarType() != b.Value().VarType() || a.Value() != b.Value()) return false;
    }
    return true;
}

}  // namespace

void TACRQuery::DefineProperties(vcl::TFiler* Filer) {
    TACRDataSet::DefineProperties(Filer);
    Filer->DefineBinaryProperty(
        "Data",
        [this](vcl::TStream& Stream) {
            data_.assign(static_cast<std::size_t>(Stream.Size()), 0);
            if (!data_.empty()) Stream.ReadBuffer(data_.data(), static_cast<std::int32_t>(data_.size()));
            hasData_ = true;
        },
        [this](vcl::TStream& Stream) {
            if (!data_.empty()) Stream.WriteBuffer(data_.data(), static_cast<std::int32_t>(data_.size()));
        },
        hasData_);

    bool writeParams = params_->Count() > 0;
    if (auto* ancestor = dynamic_cast<TACRQuery*>(Filer->Ancestor())) writeParams = !SameParams(*params_, *ancestor->params_);
    Filer->DefineProperty(
        "ParamData",
        [this](vcl::TReader& R) {
            if (R.ReadValue() != vcl::TValueType::vaCollection)
                throw vcl::EReadError("Invalid form file: ParamData is not a collection");
            params_->Clear();
            R.ReadCollection([this]() -> vcl::TPersistent* { return params_->AddParam(); });
        },
        [this](vcl::TWriter& W) {
            std::vector<const vcl::TPersistent*> items;
            for (int i = 0; i < params_->Count(); ++i) items.push_back(params_->Items(i));
            W.WriteCollection(items);
        },
        writeParams);
}
