// The engine datasets as a data provider's source: transactions on the dataset's database
// held by flag 10, statements run through a short-lived query with the provider's marked
// names turned into bracketed ones, the table's default order and key fields from its
// index definitions, and ranges set from provider parameters.
#include <memory>
#include <string>
#include <vector>

#include "Collation.h"
#include "VODConst.h"
#include "VODExcept.h"
#include "VODLexer.h"
#include "VODLocalEngine.h"
#include "VODMainDataSet.h"
#include "VODMainDatabase.h"
#include "VODMainQuery.h"
#include "VODMainSession.h"
#include "VODMainTable.h"

namespace {

// `text` between `open` and `close`, each `close` inside doubled.
std::string Enclosed(const std::string& text, char open, char close) {
    // Only `close` needs doubling, since a lone one would end the name early: "a]b" in brackets
    // becomes "[a]]b]", while "a[b" becomes "[a[b]".
    std::string r(1, open);
    for (char c : text) {
        r += c;
        if (c == close) r += c;
    }
    return r + close;
}

// One token as FixNames writes it, without the blank after it.
std::string TokenText(const TToken& token) {
    switch (token.TokenType) {
        case tktNone: return std::string();
        case tktQuotedString: return Enclosed(token.Text, '"', '"');
        // A back-quoted name is a name: the engine's form of it is bracketed.
        case tktBracketedString:
        case tktBackQuotedString: return Enclosed(token.Text, '[', ']');
        // The colon is put back here because the token's text is used without it.
        case tktParameter: return ":" + token.Text;
        default: return token.Text;
    }
}

// The names of a ";"-separated field list.
std::vector<std::string> FieldNamesOf(const std::string& Fields) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // The `<=` lets a trailing separator end normally: for "A;" the second pass starts at 2, takes
    // an empty piece, skips it and stops. "A;;B" gives A and B.
    while (start <= Fields.size()) {
        const std::size_t end = Fields.find(';', start);
        const std::string name = Fields.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!name.empty()) names.push_back(name);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return names;
}

// True for an index with no field names, as there is nothing to miss. FindField is used because an
// absent field is an ordinary answer here, not an error.
bool AllFieldsExist(vcl::TDataSet& DataSet, const vcl::TIndexDef& Index) {
    for (const std::string& name : FieldNamesOf(Index.Fields))
        if (DataSet.FindField(name) == nullptr) return false;
    return true;
}

// The copy belongs to no collection and is the caller's to keep, so a later update of the table's
// index definitions does not touch it.
std::unique_ptr<vcl::TIndexDef> CopyOf(const vcl::TIndexDef& Index) {
    auto copy = std::make_unique<vcl::TIndexDef>(nullptr);
    copy->Assign(&Index);
    return copy;
}

}  // namespace

// ---- TACRDataSet ----

bool TACRDataSet::PSInTransaction() {
    // The first source found answers, even with false: the open cursor's session, then the
    // attached database, then the default session's database of the same name. A closed dataset
    // can thus still report a transaction.
    if (TACRLocalCursor* cursor = GetLocalCursor())
        if (TACRLocalSession* session = cursor->GetLocalSession()) return session->GetInTransaction();
    if (database_) return database_->GetInTransaction();
    if (TACRSession* session = DefaultSession())
        if (TACRDatabase* database = session->FindDatabase(databaseName_)) return database->GetInTransaction();
    return false;
}

void TACRDataSet::PSStartTransaction() {
    // The flag comes first because it is what attaches `database_`. After a successful start it
    // stays set, holding the database until PSEndTransaction; a failed start drops it at once.
    SetDBFlag(VODDBFlagProvider, true);
    try {
        if (!database_) throw EACRException(11245, ErrorLCannotOpenDatabase, {databaseName_});
        database_->StartTransaction();
    } catch (...) {
        SetDBFlag(VODDBFlagProvider, false);
        throw;
    }
}

void TACRDataSet::PSEndTransaction(bool Commit) {
    try {
        if (!database_) throw EACRException(11245, ErrorLCannotOpenDatabase, {databaseName_});
        if (Commit)
            database_->Commit(true);
        else
            database_->Rollback();
    } catch (...) {
        // The hold taken by PSStartTransaction ends even when the commit or rollback raises, and
        // the caller still gets the exception.
        SetDBFlag(VODDBFlagProvider, false);
        throw;
    }
    SetDBFlag(VODDBFlagProvider, false);
}

bool TACRDataSet::PSUpdateRecord(vcl::TUpdateKind UpdateKind, vcl::TDataSet* Delta) {
    if (!OnUpdateRecord) return false;
    // Starting from uaFail means a handler that leaves the action alone reports the record as not
    // applied. Any result but uaApplied returns false as well.
    vcl::TUpdateAction action = vcl::uaFail;
    OnUpdateRecord(Delta, UpdateKind, action);
    return action == vcl::uaApplied;
}

int TACRDataSet::PSExecuteStatement(const std::string& ASQL, vcl::TParams* AParams,
                                    std::unique_ptr<vcl::TDataSet>* ResultSet) {
    // If PSStartTransaction already set the flag, clearing it at the end would let the database go
    // in the middle of the transaction. Only a flag set by this call is cleared by it, on both
    // ways out.
    const bool held = (dbFlags_ & (1u << VODDBFlagProvider)) != 0;
    SetDBFlag(VODDBFlagProvider, true);
    try {
        auto query = std::make_unique<TACRQuery>(nullptr);
        query->SetInMemory(inMemory_);
        query->SetDatabaseName(databaseName_);
        query->SetSessionName(sessionName_);
        const std::string text = FixNames(ASQL);
        // The text must be set before the parameters: its change handler may derive Params anew,
        // which decides between the branches below.
        query->SQL().SetText(text);
        if (AParams && AParams->Count() > 0) {
            vcl::TParams& own = query->Params();
            if (own.Count() == 0) {
                own.Assign(AParams);
            } else {
                // Values are matched by position, and the names found in the text stay. With two
                // parameters in the text and three given, the first two take type and value, and
                // the third is appended whole.
                for (int i = 0; i < AParams->Count(); ++i) {
                    const vcl::TParam* given = AParams->Items(i);
                    if (i < own.Count()) {
                        vcl::TParam* param = own.Items(i);
                        param->DataType = given->DataType;
                        param->SetValue(given->Value());
                    } else {
                        own.AddParam()->Assign(given);
                    }
                }
            }
        }
        // One command that begins with SELECT is enough, wherever it stands in the script. Without
        // a ResultSet the question is not asked, and even a SELECT goes through ExecSQL.
        bool yieldsRows = false;
        if (ResultSet) {
            TACRLexer lexer(text, nullptr);
            TToken first;
            while (lexer.GetNextCommand())
                if (lexer.GetCurrentToken(first) && IsReservedWord(first, rwSELECT)) yieldsRows = true;
        }
        int rows;
        if (yieldsRows) {
            query->Open();
            // Read before the query is moved to the caller, who then owns it open. In the other
            // branch ResultSet is left as it was.
            rows = query->GetRowsAffected();
            *ResultSet = std::move(query);
        } else {
            query->ExecSQL();
            // ExecSQL has by now dropped its flag, the only one on this query, and with it the
            // processor; the count comes from the value kept at that moment.
            rows = query->GetRowsAffected();
        }
        if (!held) SetDBFlag(VODDBFlagProvider, false);
        return rows;
    } catch (...) {
        if (!held) SetDBFlag(VODDBFlagProvider, false);
        throw;
    }
}

std::string TACRDataSet::FixNames(const std::string& SQL) {
    // The text is rebuilt token by token, so the original spacing is lost. The tokens "@", Name,
    // "@" come out as "[Name] ", and each command ends with a semicolon and a line break.
    TACRLexer lexer(SQL, nullptr);
    std::string result;
    while (lexer.GetNextCommand()) {
        TToken token;
        for (std::int32_t i = 0; lexer.SetCurrentTokenNo(i, token); ++i) {
            if (token.TokenType == tktString && token.Text == "@") {
                // A marked name: the token after the marker is the name, the next the
                // closing marker.
                TToken name;
                if (!lexer.SetCurrentTokenNo(i + 1, name)) break;
                const bool enclosed = name.TokenType == tktBracketedString ||
                                      name.TokenType == tktBackQuotedString || name.TokenType == tktQuotedString;
                // An already enclosed name is bracketed from its bare text, because TokenText
                // would add its own quotes or brackets inside these.
                result += (enclosed ? Enclosed(name.Text, '[', ']') : "[" + TokenText(name) + "]") + " ";
                // With the loop's own step this passes three tokens: a marker at 4 continues at 7.
                i += 2;
                continue;
            }
            result += TokenText(token) + " ";
        }
        result += ";\r\n";
    }
    return result;
}

// ---- TACRTable ----

std::unique_ptr<vcl::TIndexDef> TACRTable::PSGetDefaultOrder() {
    IndexDefs().Update();
    const vcl::TIndexDef* chosen = nullptr;
    try {
        // The index the table is set to use wins, by name before by fields. A lookup that raises,
        // or an index with a field the dataset lacks, falls through to the search below.
        if (!GetIndexName().empty())
            chosen = IndexDefs().Find(GetIndexName());
        else if (!GetIndexFieldNames().empty())
            chosen = IndexDefs().FindIndexForFields(GetIndexFieldNames());
        if (chosen && !AllFieldsExist(*this, *chosen)) chosen = nullptr;
    } catch (const vcl::Exception&) {
        chosen = nullptr;
    }
    // Two full passes, so a primary index beats a unique one listed before it: unique at 0 and
    // primary at 2 gives 2.
    for (vcl::TIndexOption option : {vcl::ixPrimary, vcl::ixUnique}) {
        for (int i = 0; !chosen && i < IndexDefs().Count(); ++i) {
            const vcl::TIndexDef* index = IndexDefs()[i];
            if (index->Options.Contains(option) && AllFieldsExist(*this, *index)) chosen = index;
        }
    }
    return chosen ? CopyOf(*chosen) : nullptr;
}

std::string TACRTable::PSGetKeyFields() {
    std::string keys = TACRDataSet::PSGetKeyFields();
    // Inherited keys take precedence, and a table that does not exist is not asked for its
    // indexes.
    if (!keys.empty() || !Exists()) return keys;
    IndexDefs().Update();
    for (int i = 0; i < IndexDefs().Count(); ++i) {
        const vcl::TIndexDef* index = IndexDefs()[i];
        // A primary index is unique whether or not its options say so.
        if (!index->Options.Contains(vcl::ixUnique) && !index->Options.Contains(vcl::ixPrimary)) continue;
        // With no fields created yet, every name would fail the check, so the index is taken
        // unchecked. The first match in definition order wins, primary or unique.
        if (FieldCount() == 0 || AllFieldsExist(*this, *index)) return index->Fields;
    }
    return std::string();
}

std::unique_ptr<vcl::TIndexDefs> TACRTable::PSGetIndexDefs(vcl::TIndexOptions IndexTypes) {
    IndexDefs().Update();
    auto selected = std::make_unique<vcl::TIndexDefs>(nullptr);
    for (int i = 0; i < IndexDefs().Count(); ++i) {
        const vcl::TIndexDef* index = IndexDefs()[i];
        // An empty set selects every index; otherwise one shared option is enough. The entries are
        // copies in a list that the caller owns.
        if (IndexTypes.Empty() || !(IndexTypes * index->Options).Empty()) selected->AddIndexDef()->Assign(index);
    }
    return selected;
}

void TACRTable::PSSetCommandText(const std::string& CommandText) {
    if (!CommandText.empty()) SetTableName(CommandText);
}

void TACRTable::PSSetParams(vcl::TParams* AParams) {
    if (AParams && AParams->Count() > 0) {
        // The table must be open before its index fields can take range values.
        Open();
        // Run once for each bound with the same values, so the range holds just the rows equal to
        // them: a single value 5 gives 5 to 5. A parameter without a name goes to the index field
        // at its own position.
        auto assign = [&] {
            for (int i = 0; i < AParams->Count(); ++i) {
                const vcl::TParam* param = AParams->Items(i);
                vcl::TField* field = param->Name.empty() ? IndexFields(i) : FieldByName(param->Name);
                param->AssignTo(field);
            }
        };
        SetRangeStart();
        assign();
        SetRangeEnd();
        assign();
        ApplyRange();
    } else if (Active()) {
        // An empty list lifts an earlier range, but does not open a closed table.
        CancelRange();
    }
    PSReset();
}

// ---- TACRQuery ----

std::unique_ptr<vcl::TIndexDef> TACRQuery::PSGetDefaultOrder() {
    if (auto inherited = TACRDataSet::PSGetDefaultOrder()) return inherited;
    TACRLexer lexer(sql_->Text(), nullptr);
    std::string fields, descFields;
    while (lexer.GetNextCommand()) {
        TToken token;
        for (std::int32_t i = 0; lexer.SetCurrentTokenNo(i, token); ++i) {
            TToken next;
            if (!IsReservedWord(token, rwORDER) || !lexer.SetCurrentTokenNo(i + 1, next) || !IsReservedWord(next, rwBY))
                continue;
            // A later command's ORDER BY replaces an earlier one's; within a command only the
            // first is read.
            fields.clear();
            descFields.clear();
            // Names (a table prefix dropped), each with an optional ASC or DESC, by commas.
            std::string name;
            // Traced for "T.A DESC, B": T is skipped for the dot after it, A is added, DESC marks
            // A, the comma clears the name, B is added. Fields becomes "A;B" and DescFields "A".
            for (std::int32_t j = i + 2; lexer.SetCurrentTokenNo(j, token); ++j) {
                if (token.TokenType == tktDot) continue;
                if (token.TokenType == tktComma) {
                    name.clear();
                    continue;
                }
                if (IsReservedWord(token, rwDESC) && !name.empty()) {
                    descFields += (descFields.empty() ? "" : ";") + name;
                    continue;
                }
                // Any reserved word but ASC and DESC ends the list, keeping the names gathered so
                // far.
                if (token.TokenType == tktReservedWord && !IsReservedWord(token, rwASC)) break;
                if (token.TokenType == tktReservedWord) continue;
                if (token.TokenType != tktString && token.TokenType != tktBracketedString &&
                    token.TokenType != tktQuotedString && token.TokenType != tktBackQuotedString)
                    break;
                TToken after;
                if (lexer.SetCurrentTokenNo(j + 1, after) && after.TokenType == tktDot) continue;
                name = token.Text;
                fields += (fields.empty() ? "" : ";") + name;
            }
            break;
        }
    }
    if (fields.empty()) return nullptr;
    auto index = std::make_unique<vcl::TIndexDef>(nullptr);
    index->Fields = fields;
    index->DescFields = descFields;
    return index;
}

std::string TACRQuery::PSGetTableName() {
    TACRLexer lexer(sql_->Text(), nullptr);
    while (lexer.GetNextCommand()) {
        TToken token;
        for (std::int32_t i = 0; lexer.SetCurrentTokenNo(i, token); ++i) {
            if (!IsReservedWord(token, rwFROM)) continue;
            TToken name;
            // Just the token after the first FROM counts, returned without its quotes or brackets.
            // If it is no name, such as an opening parenthesis, the result is empty and later
            // commands are not searched.
            if (lexer.SetCurrentTokenNo(i + 1, name) &&
                (name.TokenType == tktString || name.TokenType == tktBracketedString ||
                 name.TokenType == tktQuotedString || name.TokenType == tktBackQuotedString))
                return name.Text;
            return std::string();
        }
    }
    return std::string();
}

void TACRQuery::PSSetCommandText(const std::string& CommandText) {
    // Setting the lines runs QueryChanged, which disconnects the query and may derive Params anew,
    // so parameters belong after the command text.
    if (!CommandText.empty()) sql_->SetText(CommandText);
}

void TACRQuery::PSSetParams(vcl::TParams* AParams) {
    // Assign replaces the whole list, names and types included. The query is closed in either
    // case, so the next opening runs with the current values.
    if (AParams && AParams->Count() > 0) params_->Assign(AParams);
    Close();
}
