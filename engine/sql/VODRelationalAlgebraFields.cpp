// The result fields of the query operators and their ordering: resolving column names
// against an operator tree (FieldExists), choosing the result columns of a select list
// (SetResultFields), reading a column of the current row (GetFieldValue), the names, types
// and sizes of columns, and ORDER BY, which becomes an index on the materialised result.
//
// Names compare without regard to case. The order lists hold upper-cased names; before an
// index is defined on the result they are matched against the result's own column names,
// which are the display names made unique.
#include "VODRelationalAlgebra.h"

#include <algorithm>

#include "Collation.h"
#include "VODCompression.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODEngineHelpers.h"
#include "VODExcept.h"

namespace {

bool SameName(const std::string& a, const std::string& b) { return os::CompareText(a, b, true) == 0; }

std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ";" : "") + names[i];
    return text;
}

bool ListContains(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (SameName(n, name)) return true;
    return false;
}

}  // namespace

// ---- List conversions ----

void ConvertIndexFieldNamesToLists(const std::string& fieldNames, const std::string& descFields,
                                   const std::string& caseInsFields, TACRResultIndexLists& lists) {
    std::vector<std::string> desc, caseIns;
    FillFieldNames(lists.Names, fieldNames);
    FillFieldNames(desc, descFields);
    FillFieldNames(caseIns, caseInsFields);
    lists.Directions.clear();
    lists.CaseModes.clear();
    for (const std::string& name : lists.Names) {
        lists.Directions.push_back(ListContains(desc, name) ? "DESC" : "ASC");
        lists.CaseModes.push_back(ListContains(caseIns, name) ? "NO_CASE" : "CASE");
    }
}

void ConvertListsToIndexFieldNames(std::string& fieldNames, std::string& descFields, std::string& caseInsFields,
                                   const TACRResultIndexLists& lists) {
    std::vector<std::string> desc, caseIns;
    for (std::size_t i = 0; i < lists.Names.size(); ++i) {
        if (i < lists.Directions.size() && lists.Directions[i] == "DESC") desc.push_back(lists.Names[i]);
        if (i < lists.CaseModes.size() && lists.CaseModes[i] == "NO_CASE") caseIns.push_back(lists.Names[i]);
    }
    fieldNames = JoinNames(lists.Names);
    descFields = JoinNames(desc);
    caseInsFields = JoinNames(caseIns);
}

// ---- Name resolution ----

// FieldExists: the children are asked first (with the caller's unhide flag, never
// noUnhide), and each of their matches brings the links of this operator that read it;
// then this operator's own first link of that name. "*" takes every link of a table scan,
// the expression links of an unqualified star, and the links of the children's matches.
std::int32_t TACRAO::FieldExists(const std::string& fieldName, const std::string& tableName, bool unhide,
                                 TACRIntegerArray* numbers, bool noUnhide) {
    if (IsTableScan && !tableName.empty() && !SameName(tableName, TableName) && !SameName(tableName, TableAlias))
        return 0;
    const bool unhideOwn = unhide && !noUnhide;
    std::int32_t count = 0;
    auto take = [&](std::int32_t j, bool mayUnhide) {
        if (numbers) numbers->Append(j);
        if (mayUnhide) FieldLinks[static_cast<std::size_t>(j)].Hidden = false;
    };
    if (fieldName != "*") {
        for (TACRAO* child : {Left.get(), Right.get()}) {
            if (!child) continue;
            TACRIntegerArray matches(0, 10, 1000);
            count += child->FieldExists(fieldName, tableName, unhide, numbers ? &matches : nullptr, false);
            // Each match once, as its first link: a column selected twice has a second link
            // to the same child field, and a name must still find that column exactly once.
            for (std::int32_t m = 0; m < matches.ItemCount(); ++m)
                for (std::int32_t j = 0; j < FieldCount(); ++j) {
                    const TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(j)];
                    if (link.SourceAO == child && link.FieldNo == matches[m]) {
                        take(j, unhideOwn);
                        break;
                    }
                }
        }
        for (std::int32_t j = 0; j < FieldCount(); ++j) {
            TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(j)];
            if (!SameName(link.Name, fieldName) && !SameName(link.DisplayName, fieldName)) continue;
            if (!tableName.empty() && !SameName(link.TableName, tableName) && !SameName(link.TableAlias, tableName))
                continue;
            if (numbers && !numbers->IsValueExists(j)) {
                numbers->Append(j);
                ++count;
            }
            if (unhideOwn) link.Hidden = false;
            break;
        }
        return count;
    }
    const bool unhideStar = unhideOwn && !StarKeepsHidden;
    TACRIntegerArray leftMatches(0, 10, 1000);
    if (Left) Left->FieldExists("*", tableName, unhide, &leftMatches, false);
    // A table scan's star is its source's columns, each once: not the copies made for a
    // column selected twice, nor the select list's expressions.
    auto isSourceColumn = [&](std::int32_t j) {
        const TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(j)];
        if (link.IsExpression || !link.Dataset) return false;
        for (std::int32_t k = 0; k < j; ++k) {
            const TACRFieldLink& earlier = FieldLinks[static_cast<std::size_t>(k)];
            if (earlier.Dataset == link.Dataset && earlier.FieldNo == link.FieldNo) return false;
        }
        return true;
    };
    for (std::int32_t j = 0; j < FieldCount(); ++j) {
        const TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(j)];
        const bool match = IsTableScan ? isSourceColumn(j)
                                       : (link.IsExpression && SameName(tableName, TableName)) ||
                                             (Left && link.SourceAO == Left.get() &&
                                              leftMatches.IsValueExists(link.FieldNo));
        if (!match) continue;
        take(j, unhideStar);
        ++count;
    }
    if (Right) {
        TACRIntegerArray rightMatches(0, 10, 1000);
        Right->FieldExists("*", tableName, unhide, &rightMatches, false);
        for (std::int32_t j = 0; j < FieldCount(); ++j) {
            const TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(j)];
            if (link.SourceAO != Right.get() || !rightMatches.IsValueExists(link.FieldNo)) continue;
            take(j, unhideStar);
            ++count;
        }
    }
    return count;
}

void TACRAO::FieldExists(const std::string& fieldName, const std::string& tableName, bool unhide,
                         std::vector<std::int32_t>& numbers, bool noUnhide) {
    TACRIntegerArray found(0, 10, 1000);
    FieldExists(fieldName, tableName, unhide, &found, noUnhide);
    for (std::int32_t i = 0; i < found.ItemCount(); ++i) numbers.push_back(found[i]);
}

bool TACRAO::IsSourceFieldExists(const std::string&) { return false; }

// ---- The select list ----

void TACRAO::SetResultFields(TACRFields& items, std::int32_t highIndex, bool distinct) {
    for (std::int32_t i = 0; i <= highIndex && i < items.Count(); ++i) {
        TACRSelectListItem& item = items.Items[static_cast<std::size_t>(i)];
        const std::string column = item.AllColumns ? "*" : item.ColumnName;
        if (item.IsExpression) {
            std::unique_ptr<TACRSQLExpression> expression(item.Expression);
            item.Expression = nullptr;
            if (!expression) throw EACRException(11300, ErrorLNilPointerOccured);
            expression->AssignAO(this);
            TACRFieldLink link;
            link.Name = item.Pseudonym.empty() ? GetTemporaryName("Expr") : item.Pseudonym;
            link.DisplayName = link.Name;
            link.BaseName = link.Name;
            link.DataType = expression->GetDataType();
            link.Size = expression->GetDataSize();
            link.Precision = expression->GetPrecision();
            if (IsBLOBFieldType(link.DataType)) link.BLOBBlockSize = DefaultBLOBBlockSize;
            link.SourceAO = this;
            link.Hidden = false;
            link.IsExpression = true;
            link.IsAggregated = expression->IsAggregated();
            link.Expression = expression.get();
            OwnedExpressions.push_back(std::move(expression));
            HasExpressions = true;
            if (link.IsAggregated) HasAggregates = true;
            FieldLinks.push_back(link);
            ResultFieldNos.Append(FieldCount() - 1);
            continue;
        }
        TACRIntegerArray matches(0, 10, 1000);
        if (FieldExists(column, item.TableName, true, &matches, false) == 0 || matches.ItemCount() == 0)
            throw EACRException(10305, ErrorLCannotFindField, {column});
        const std::int32_t taken = column == "*" ? matches.ItemCount() : 1;
        for (std::int32_t m = 0; m < taken; ++m) {
            std::int32_t n = matches[m];
            if (ResultFieldNos.IsValueExists(n)) {
                // The column is selected twice: the second is a copy of the link.
                TACRFieldLink copy = FieldLinks[static_cast<std::size_t>(n)];
                // A star shows the column under its own name, not under another item's.
                if (column == "*") copy.DisplayName.clear();
                FieldLinks.push_back(copy);
                n = FieldCount() - 1;
            }
            ResultFieldNos.Append(n);
            TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(n)];
            if (!item.Pseudonym.empty()) link.DisplayName = item.Pseudonym;
            else if (column != "*") link.DisplayName = SameName(link.Name, column) ? column : link.Name;
        }
    }
    if (highIndex < 0) FieldExists("*", "", true, &ResultFieldNos, false);
    for (std::int32_t i = 0; i < ResultFieldNos.ItemCount(); ++i) {
        TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(ResultFieldNos[i])];
        if (link.DisplayName.empty()) link.DisplayName = link.Name;
    }
    if (distinct) ApplyDistinct();
    SelectedFieldCount = ResultFieldNos.ItemCount();
}

// ---- Values, names, types ----

void TACRAO::GetFieldValue(TACRVariant& value, std::int32_t fieldNo, bool allowHidden, bool copy) {
    if (fieldNo < 0 || fieldNo >= FieldCount())
        throw EACRException(10307, ErrorLInvalidFieldNumberFieldNo, {fieldNo, FieldCount()});
    TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(fieldNo)];
    value.SetNull();
    if (NullRowForEmptyInput && !link.IsAggregated) return;
    if (!link.Dataset && !link.SourceAO)
        throw EACRException(10309, ErrorLInvalidFieldLinkTableName, {TableName, fieldNo});
    if (!allowHidden && link.Hidden)
        throw EACRException(10310, ErrorLCannotAccessHiddenField, {TableName, link.Name, link.DisplayName, fieldNo});
    if (link.IsExpression) {
        if (link.Expression)
            if (TACRVariant* result = link.Expression->GetValue(true)) value.Assign(*result, copy);
        return;
    }
    if (link.Dataset) {
        link.Dataset->GetFieldValue(value, link.FieldNo, copy);
        return;
    }
    if ((LeftNull && link.SourceAO == Left.get()) || (RightNull && link.SourceAO == Right.get())) return;
    link.SourceAO->GetFieldValue(value, link.FieldNo, allowHidden, copy);
}

bool TACRAO::IsValueLeftOut(std::int32_t fieldNo) {
    if (fieldNo < 0 || fieldNo >= FieldCount()) return false;
    const TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(fieldNo)];
    return !link.IsExpression && !link.Dataset && link.SourceAO && link.SourceAO->IsValueLeftOut(link.FieldNo);
}

std::string TACRAO::GetFieldName(std::int32_t n, bool display) {
    if (n < 0 || n >= FieldCount()) throw EACRException(10306, ErrorLInvalidFieldNumberFieldNo, {n, FieldCount()});
    const TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(n)];
    if (link.Dataset) return link.Dataset == ResultDataset.get() ? link.Name : link.Dataset->GetFieldDesc(link.FieldNo).Name;
    if (display || !link.SourceAO) return link.Name;
    return link.SourceAO->GetFieldName(link.FieldNo, false);
}

TACRAdvancedFieldType TACRAO::GetFieldType(std::int32_t n) {
    if (n < 0 || n >= FieldCount()) throw EACRException(10376, ErrorLInvalidFieldNumberFieldNo, {n, FieldCount()});
    return FieldLinks[static_cast<std::size_t>(n)].DataType;
}

std::int32_t TACRAO::GetFieldSize(std::int32_t n) {
    if (n < 0 || n >= FieldCount()) throw EACRException(10377, ErrorLInvalidFieldNumberFieldNo, {n, FieldCount()});
    return FieldLinks[static_cast<std::size_t>(n)].Size;
}

std::int32_t TACRAO::GetFieldPrecision(std::int32_t n) {
    if (n < 0 || n >= FieldCount()) throw EACRException(10378, ErrorLInvalidFieldNumberFieldNo, {n, FieldCount()});
    return FieldLinks[static_cast<std::size_t>(n)].Precision;
}

void TACRAO::SetFieldNames() {
    for (std::int32_t i = 0; i < FieldCount(); ++i) {
        std::string name = GetFieldName(i, false);
        FieldLinks[static_cast<std::size_t>(i)].Name = name.empty() ? GetTemporaryName("Expr") : name;
    }
    for (std::size_t i = 1; i < FieldLinks.size(); ++i) {
        auto collides = [&](const std::string& candidate) {
            for (std::size_t j = 0; j < i; ++j)
                if (SameName(FieldLinks[j].Name, candidate)) return true;
            return false;
        };
        std::string name = FieldLinks[i].Name;
        if (!collides(name)) continue;
        name += "_1";
        for (std::int32_t k = 2; collides(name); ++k) name += std::to_string(k);
        FieldLinks[i].Name = name;
    }
}

// ---- ORDER BY ----

std::string TACRAO::OrderByName(std::int32_t n) {
    const TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(n)];
    if (link.Dataset && link.Dataset != ResultDataset.get()) return link.Dataset->GetFieldDesc(link.FieldNo).Name;
    return link.DisplayName.empty() ? link.Name : link.DisplayName;
}

void TACRAO::SetOrderBy(const std::vector<TACRSortSpecification>& items, std::int32_t, std::int32_t count,
                        const std::string& indexName) {
    if (!indexName.empty()) {
        SetIndex("", "", "", indexName, true);
        return;
    }
    std::vector<std::string> names, desc, caseIns;
    std::vector<std::int32_t> fieldNos;
    for (std::int32_t i = 0; i < count && i < static_cast<std::int32_t>(items.size()); ++i) {
        const TACRSortSpecification& item = items[static_cast<std::size_t>(i)];
        std::int32_t n;
        if (item.ColumnNo >= 1) {
            const std::int32_t k = item.ColumnNo - 1;
            if (k >= ResultFieldNos.ItemCount())
                throw EACRException(11666, ErrorLInvalidFieldNumberInORDER, {k, ResultFieldNos.ItemCount()});
            n = ResultFieldNos[k];
        } else {
            TACRIntegerArray matches(0, 10, 1000);
            if (FieldExists(item.ColumnName, item.TableName, !IsGroupBy(), &matches, false) == 0 ||
                matches.ItemCount() == 0)
                throw EACRException(30195, ErrorGColumnFromORDERBYClause, {item.ColumnName});
            n = matches[0];
        }
        CheckIfProjectionNeededToHideOrderByField(n);
        // A column sorted again cannot change the order, and the index's direction lists go
        // by name, so it would turn the first direction around.
        if (std::find(fieldNos.begin(), fieldNos.end(), n) != fieldNos.end()) continue;
        // Another column of the same name (m.id after g.id) gets a name of its own in the
        // lists; the link number says which column it is.
        const std::string plain = OrderByName(n);
        std::string name = plain;
        for (std::int32_t k = 1; ListContains(names, name); ++k) name = plain + "_" + std::to_string(k);
        names.push_back(name);
        fieldNos.push_back(n);
        if (item.Descending) desc.push_back(name);
        if (item.CaseInsensitive) caseIns.push_back(name);
    }
    SetIndex(JoinNames(names), JoinNames(desc), JoinNames(caseIns), "", true);
    if (ResultIndexLists && ResultIndexLists->Names.size() == fieldNos.size()) ResultIndexLists->FieldNos = fieldNos;
}

void TACRAO::SetIndex(const std::string& fieldNames, const std::string& descFields, const std::string& caseInsFields,
                      const std::string& indexName, bool apply) {
    IndexFieldNames = fieldNames;
    IndexDescFields = descFields;
    IndexCaseInsFields = caseInsFields;
    FreeResultIndexLists();
    IndexName = indexName;
    IndexApply = apply;
    if (indexName.empty()) {
        CreateResultIndexLists(true);
        ConvertIndexFieldNamesToLists(fieldNames, descFields, caseInsFields, *ResultIndexLists);
    }
    if (Distinct) ApplyDistinct();
}

void TACRAO::CreateResultIndexLists(bool clear) {
    if (!ResultIndexLists) ResultIndexLists = std::make_unique<TACRResultIndexLists>();
    else if (clear) *ResultIndexLists = TACRResultIndexLists{};
}

void TACRAO::SetResultIndexByAllFields() {
    FreeResultIndexLists();
    std::vector<std::string> names;
    for (const TACRFieldLink& link : FieldLinks)
        if (!link.Hidden) names.push_back(link.Name);
    SetIndex(JoinNames(names), "", "", "", true);
}

void TACRAO::CheckIfProjectionNeededToHideOrderByField(std::int32_t n) {
    if (ResultFieldNos.IsValueExists(n)) return;
    FieldLinks[static_cast<std::size_t>(n)].Hidden = false;
    ResultFieldNos.Append(n);
}

// ResultOrderColumns: each ordered column is found among the result's columns by its field
// link when ORDER BY named it; otherwise its name is looked up, by the column's own name first, then by the names its link is known under (display
// name, name, source field name); the order (an index, or a sort of the filled result) is
// over the columns found, so that a column renamed by the select list ("a AS x") or made
// unique ("A_1") is still ordered.
void TACRAO::ResultOrderColumns(std::string& fields, std::string& descFields, std::string& caseInsFields) {
    const std::vector<std::string> columns = ResultColumnNames();
    auto columnOf = [&](const std::string& name) -> std::string {
        for (const std::string& column : columns)
            if (SameName(column, name)) return column;
        for (std::int32_t i = 0; i < ResultFieldNos.ItemCount(); ++i) {
            const std::int32_t n = ResultFieldNos[i];
            const TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(n)];
            if (SameName(link.DisplayName, name) || SameName(link.Name, name) || SameName(OrderByName(n), name))
                return columns[static_cast<std::size_t>(i)];
        }
        return name;
    };
    auto columnOfLink = [&](std::int32_t n) -> std::string {
        for (std::int32_t i = 0; i < ResultFieldNos.ItemCount(); ++i)
            if (ResultFieldNos[i] == n) return columns[static_cast<std::size_t>(i)];
        return std::string();
    };
    std::vector<std::string> names, descNames, caseNames;
    const TACRResultIndexLists& lists = *ResultIndexLists;
    for (std::size_t i = 0; i < lists.Names.size(); ++i) {
        std::string column = i < lists.FieldNos.size() ? columnOfLink(lists.FieldNos[i]) : std::string();
        if (column.empty()) column = columnOf(lists.Names[i]);
        names.push_back(column);
        if (i < lists.Directions.size() && lists.Directions[i] == "DESC") descNames.push_back(column);
        if (i < lists.CaseModes.size() && lists.CaseModes[i] == "NO_CASE") caseNames.push_back(column);
    }
    fields = JoinNames(names);
    descFields = JoinNames(descNames);
    caseInsFields = JoinNames(caseNames);
}

void TACRAO::CreateIndexForMaterialize() {
    std::string fields, descFields, caseInsFields;
    ResultOrderColumns(fields, descFields, caseInsFields);
    TACRAODataset& result = *ResultDataset;
    std::string indexName;
    auto exists = [&](const std::string& candidate) {
        for (std::int32_t i = 0; i < result.GetIndexDefCount(); ++i)
            if (SameName(result.GetIndexDefName(i), candidate)) return true;
        return false;
    };
    do indexName = GetTemporaryName("TEMPORARY_TABLE_INDEX_");
    while (exists(indexName));
    result.AddIndexDef(indexName, fields, descFields, caseInsFields);
}
