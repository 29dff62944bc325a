// The two sides of the differential SQL test and the statement generator that feeds them.
// One side is SQLite (Debian's libsqlite3 through its C API), the outside reference; the
// other is the engine, reached only as the program reaches it: SQL text in a query component
// on a disk database. Both sides turn every result into rows of canonical texts (NULL as
// "<null>", integral numbers without a fraction whatever their column type), so that a
// difference in the texts is a difference in the data. The generator draws from a fixed-seed
// generator of its own, so the statements are the same on every machine and every run; it
// stays inside the part of SQL that both dialects read the same way (integer and lower-case
// text columns without NULLs in compared columns, no division, no empty strings, no TOP).
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cctype>

#include "LocalEngineTestSupport.h"
#include "VODExcept.h"
#include "VODLocalEngine.h"
#include "VODMainDatabase.h"
#include "VODMainQuery.h"

namespace sqldiff {

using Row = std::vector<std::string>;

// What one statement gave: its rows (a query), its affected-row count (a change), or the text
// of the error it raised.
struct Outcome {
    bool Ok = true;
    std::string Error;
    std::vector<Row> Rows;
    std::int64_t Affected = -1;
};

// A number as both sides print it: integral values as integers, others with 12 digits.
inline std::string NumberText(double Value) {
    if (std::isfinite(Value) && Value == std::floor(Value) && std::fabs(Value) < 1e15)
        return std::to_string(static_cast<std::int64_t>(Value));
    char text[32];
    std::snprintf(text, sizeof text, "%.12g", Value);
    return text;
}

// True for a statement that yields rows.
inline bool IsQuery(const std::string& Sql) {
    std::size_t i = Sql.find_first_not_of(" \t\r\n(");
    if (i == std::string::npos) return false;
    std::string head = Sql.substr(i, 6);
    for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return head == "SELECT";
}

// SQLite on a database file of its own.
class SqliteSide {
public:
    explicit SqliteSide(const std::string& Path) {
        if (sqlite3_open(Path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "sqlite3_open " << Path;
        Run("PRAGMA journal_mode=MEMORY");
        Run("PRAGMA synchronous=OFF");
    }
    ~SqliteSide() { sqlite3_close(db_); }
    sqlite3* Handle() const { return db_; }
    SqliteSide(const SqliteSide&) = delete;
    SqliteSide& operator=(const SqliteSide&) = delete;

    // Runs one statement: a query's rows, or a change's sqlite3_changes.
    Outcome Run(const std::string& Sql) {
        Outcome out;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, Sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            out.Ok = false;
            out.Error = sqlite3_errmsg(db_);
            return out;
        }
        const int columns = sqlite3_column_count(stmt);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            Row row;
            for (int i = 0; i < columns; ++i) row.push_back(Text(stmt, i));
            out.Rows.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE) {
            out.Ok = false;
            out.Error = sqlite3_errmsg(db_);
        } else if (columns == 0) {
            out.Affected = sqlite3_changes(db_);
        }
        sqlite3_finalize(stmt);
        return out;
    }

private:
    static std::string Text(sqlite3_stmt* Stmt, int Column) {
        switch (sqlite3_column_type(Stmt, Column)) {
            case SQLITE_NULL: return "<null>";
            case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(Stmt, Column));
            case SQLITE_FLOAT: return NumberText(sqlite3_column_double(Stmt, Column));
            default: return reinterpret_cast<const char*>(sqlite3_column_text(Stmt, Column));
        }
    }
    sqlite3* db_ = nullptr;
};

// A field as both sides print it (see Outcome).
inline std::string FieldText(const vcl::TField& Field) {
    if (Field.IsNull()) return "<null>";
    switch (Field.DataType()) {
        case vcl::ftSmallint:
        case vcl::ftInteger:
        case vcl::ftWord:
        case vcl::ftAutoInc:
        case vcl::ftLargeint: return std::to_string(Field.AsLargeInt());
        case vcl::ftFloat:
        case vcl::ftCurrency:
        case vcl::ftBCD:
        case vcl::ftFMTBcd: return NumberText(Field.AsFloat());
        case vcl::ftBoolean: return Field.AsBoolean() ? "1" : "0";
        default: return Field.AsString();
    }
}

// Runs one statement on the engine's database DatabaseName through a fresh query component:
// Open for a query (its rows), ExecSQL otherwise (its RowsAffected).
inline Outcome RunOnEngine(const std::string& DatabaseName, const std::string& Sql) {
    Outcome out;
    try {
        TACRQuery query(nullptr);
        query.SetDatabaseName(DatabaseName);
        query.SQL().SetText(Sql);
        if (IsQuery(Sql)) {
            query.Open();
            for (query.First(); !query.Eof(); query.Next()) {
                Row row;
                for (int i = 0; i < query.FieldCount(); ++i) row.push_back(FieldText(*query.Fields()[i]));
                out.Rows.push_back(std::move(row));
            }
            query.Close();
        } else {
            query.ExecSQL();
            out.Affected = query.GetRowsAffected();
        }
    } catch (const vcl::Exception& e) {
        out.Ok = false;
        out.Error = e.Message;
    }
    return out;
}

// The engine: a disk database made in Folder under DatabaseName, and one query component per
// statement.
class EngineSide {
public:
    EngineSide(const std::string& DatabaseName, const std::string& Folder)
        : name_(DatabaseName), database_(nullptr) {
        database_.SetDatabaseName(DatabaseName);
        database_.SetDatabaseFileName(Folder + "/" + DatabaseName + ".adb");
        database_.CreateDatabase();
        database_.Open();
    }
    ~EngineSide() { database_.Close(); }
    EngineSide(const EngineSide&) = delete;
    EngineSide& operator=(const EngineSide&) = delete;

    TACRDatabase& Database() { return database_; }

    Outcome Run(const std::string& Sql) { return RunOnEngine(name_, Sql); }

private:
    std::string name_;
    TACRDatabase database_;
};

// The rows as lines, for a failure message (at most Limit of them).
inline std::string Show(const std::vector<Row>& Rows, std::size_t Limit = 12) {
    std::ostringstream out;
    for (std::size_t i = 0; i < Rows.size() && i < Limit; ++i) {
        out << "    ";
        for (std::size_t j = 0; j < Rows[i].size(); ++j) out << (j ? " | " : "") << Rows[i][j];
        out << "\n";
    }
    if (Rows.size() > Limit) out << "    ... " << Rows.size() << " rows\n";
    return out.str();
}

// Empty when the two outcomes agree, else a description of the difference. Ordered compares
// rows in sequence; otherwise as multisets.
inline std::string Difference(const Outcome& Engine, const Outcome& Reference, bool Ordered) {
    if (!Reference.Ok) return "SQLite refused the statement: " + Reference.Error;
    if (!Engine.Ok) return "the engine raised: " + Engine.Error;
    if (Engine.Affected != Reference.Affected)
        return "rows affected: engine " + std::to_string(Engine.Affected) + ", SQLite " +
               std::to_string(Reference.Affected);
    std::vector<Row> engine = Engine.Rows;
    std::vector<Row> reference = Reference.Rows;
    if (!Ordered) {
        std::sort(engine.begin(), engine.end());
        std::sort(reference.begin(), reference.end());
    }
    if (engine == reference) return "";
    return "rows differ; engine (" + std::to_string(engine.size()) + "):\n" + Show(engine) + "  SQLite (" +
           std::to_string(reference.size()) + "):\n" + Show(reference);
}

// A small deterministic generator (splitmix64), the same sequence on every platform.
class Random {
public:
    explicit Random(std::uint64_t Seed) : state_(Seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number in [0, N).
    int Below(int N) { return static_cast<int>(Next() % static_cast<std::uint64_t>(N)); }
    // A number in [Low, High].
    int Between(int Low, int High) { return Low + Below(High - Low + 1); }
    bool Chance(int Percent) { return Below(100) < Percent; }
    template <class T>
    const T& Pick(const std::vector<T>& Items) {
        return Items[static_cast<std::size_t>(Below(static_cast<int>(Items.size())))];
    }

private:
    std::uint64_t state_;
};

// A column of a generated table: integer (values in [Low, High]) or lower-case text.
struct Column {
    std::string Name;
    bool Text = false;
    int Low = 0;
    int High = 0;
};

// A generated table: the first column is its integer key "id".
struct TableSpec {
    std::string Name;
    std::vector<Column> Columns;
    std::vector<std::string> Indexed;  // columns with an index of their own
    bool Keyed = true;                 // "id" is the primary key
    std::vector<Row> Rows;

    const Column& Get(const std::string& ColumnName) const {
        for (const Column& c : Columns)
            if (c.Name == ColumnName) return c;
        return Columns.front();
    }
    std::vector<const Column*> Ints(bool WithKey = true) const {
        std::vector<const Column*> out;
        for (const Column& c : Columns)
            if (!c.Text && (WithKey || c.Name != "id")) out.push_back(&c);
        return out;
    }
    std::vector<const Column*> Texts() const {
        std::vector<const Column*> out;
        for (const Column& c : Columns)
            if (c.Text) out.push_back(&c);
        return out;
    }
};

// The lower-case words text columns hold (never empty: the engine stores "" as NULL).
inline const std::vector<std::string>& Words() {
    static const std::vector<std::string> words = {"alpha", "bravo",  "charlie", "delta", "echo", "fox",
                                                   "golf",  "hotel",  "india",   "kilo",  "lima", "mike"};
    return words;
}

// The SQL of a table as both dialects read it: CREATE TABLE with the key as a table
// constraint, then one CREATE INDEX per indexed column.
inline std::vector<std::string> CreateStatements(const TableSpec& Table) {
    std::string create = "CREATE TABLE " + Table.Name + " (";
    for (std::size_t i = 0; i < Table.Columns.size(); ++i) {
        const Column& c = Table.Columns[i];
        create += (i ? ", " : "") + c.Name + (c.Text ? " VARCHAR(12)" : " INTEGER");
    }
    if (Table.Keyed) create += ", PRIMARY KEY (id)";
    create += ")";
    std::vector<std::string> out = {create};
    for (const std::string& column : Table.Indexed)
        out.push_back("CREATE INDEX ix_" + Table.Name + "_" + column + " ON " + Table.Name + " (" + column + ")");
    return out;
}

inline std::string Literal(const Column& C, const std::string& Value) {
    return C.Text ? "'" + Value + "'" : Value;
}

inline std::string InsertStatement(const TableSpec& Table, const Row& Values) {
    std::string sql = "INSERT INTO " + Table.Name + " VALUES (";
    for (std::size_t i = 0; i < Values.size(); ++i) sql += (i ? ", " : "") + Literal(Table.Columns[i], Values[i]);
    return sql + ")";
}

// A row of fresh values for Table with key Id.
inline Row NewRow(Random& R, const TableSpec& Table, int Id) {
    Row row;
    for (const Column& c : Table.Columns) {
        if (c.Name == "id")
            row.push_back(std::to_string(Id));
        else if (c.Text)
            row.push_back(R.Pick(Words()));
        else
            row.push_back(std::to_string(R.Between(c.Low, c.High)));
    }
    return row;
}

// The schema every generated statement works on: employees, departments (some employees'
// department does not exist), projects (some projects' employee does not exist) and a
// history table without key that INSERT ... SELECT fills.
inline std::vector<TableSpec> Schema(Random& R) {
    TableSpec emp{"emp",
                  {{"id", false, 1, 40}, {"dept", false, 1, 10}, {"salary", false, 10, 99},
                   {"name", true}, {"grade", false, 1, 4}},
                  {"dept"},
                  true,
                  {}};
    TableSpec dept{"dept", {{"id", false, 1, 8}, {"name", true}, {"region", false, 1, 3}}, {}, true, {}};
    TableSpec proj{"proj",
                   {{"id", false, 1, 60}, {"emp_id", false, 1, 45}, {"hours", false, 0, 20}, {"tag", true}},
                   {"emp_id"},
                   true,
                   {}};
    TableSpec hist{"hist",
                   {{"id", false, 1, 40}, {"dept", false, 1, 10}, {"salary", false, 10, 99},
                    {"name", true}, {"grade", false, 1, 4}},
                   {},
                   false,
                   {}};
    for (TableSpec* t : {&emp, &dept, &proj})
        for (int id = 1; id <= t->Columns.front().High; ++id) t->Rows.push_back(NewRow(R, *t, id));
    return {emp, dept, proj, hist};
}

// The statement generator over a schema. Each Next* draws one statement of its kind and
// says whether its rows come in a defined order (ORDER BY a unique key).
struct Statement {
    std::string Sql;
    bool Ordered = false;
};

class Generator {
public:
    Generator(std::uint64_t Seed, const std::vector<TableSpec>& Tables) : r_(Seed), tables_(Tables) {}

    const TableSpec& Table(const std::string& Name) const {
        for (const TableSpec& t : tables_)
            if (t.Name == Name) return t;
        return tables_.front();
    }

    // A search condition over Table's columns, each qualified by Alias when given.
    std::string Condition(const TableSpec& Table, const std::string& Alias = "", int Depth = 0) {
        const int choice = r_.Below(Depth < 2 ? 10 : 7);
        if (choice == 7) return Condition(Table, Alias, Depth + 1) + " AND " + Condition(Table, Alias, Depth + 1);
        if (choice == 8) return Condition(Table, Alias, Depth + 1) + " OR " + Condition(Table, Alias, Depth + 1);
        if (choice == 9)
            return "(" + Condition(Table, Alias, Depth + 1) + " OR " + Condition(Table, Alias, Depth + 1) + ") AND " +
                   Condition(Table, Alias, Depth + 1);
        return Atom(Table, Alias);
    }

    // A comparison, BETWEEN, IN list, LIKE or negation on one or two columns.
    std::string Atom(const TableSpec& Table, const std::string& Alias) {
        const std::string prefix = Alias.empty() ? "" : Alias + ".";
        static const std::vector<std::string> ops = {"=", "<>", "<", "<=", ">", ">="};
        if (r_.Chance(25) && !Table.Texts().empty()) {
            const Column& c = *r_.Pick(Table.Texts());
            const std::string word = r_.Pick(Words());
            switch (r_.Below(4)) {
                case 0: return prefix + c.Name + " " + r_.Pick(ops) + " '" + word + "'";
                case 1: return prefix + c.Name + " LIKE '" + word.substr(0, 1) + "%'";
                case 2: return prefix + c.Name + " IN ('" + word + "', '" + r_.Pick(Words()) + "')";
                default: return prefix + c.Name + " NOT LIKE '%" + word.substr(1, 1) + "%'";
            }
        }
        const Column& c = *r_.Pick(Table.Ints());
        const int span = c.High - c.Low;
        auto value = [&] { return std::to_string(r_.Between(c.Low, c.High + span / 5 + 1)); };
        switch (r_.Below(7)) {
            case 0: {
                int low = r_.Between(c.Low, c.High);
                return prefix + c.Name + " BETWEEN " + std::to_string(low) + " AND " +
                       std::to_string(low + r_.Between(0, span / 2 + 1));
            }
            case 1: return prefix + c.Name + " IN (" + value() + ", " + value() + ", " + value() + ")";
            case 2: return prefix + c.Name + " NOT IN (" + value() + ", " + value() + ")";
            case 3: {
                const Column& d = *r_.Pick(Table.Ints());
                return prefix + c.Name + " " + r_.Pick(ops) + " " + prefix + d.Name;
            }
            case 4: return "NOT " + prefix + c.Name + " " + r_.Pick(ops) + " " + value();
            case 5: {
                const Column& d = *r_.Pick(Table.Ints());
                return prefix + c.Name + " + " + prefix + d.Name + " " + r_.Pick(ops) + " " + value();
            }
            default: return prefix + c.Name + " " + r_.Pick(ops) + " " + value();
        }
    }

    // One select-list item of Table: a column or an expression over its columns.
    std::string Item(const TableSpec& Table, const std::string& Alias = "") {
        const std::string prefix = Alias.empty() ? "" : Alias + ".";
        const Column& c = r_.Pick(Table.Columns);
        if (r_.Chance(50)) return prefix + c.Name;
        if (c.Text) {
            switch (r_.Below(4)) {
                case 0: return "UPPER(" + prefix + c.Name + ")";
                case 1: return "LENGTH(" + prefix + c.Name + ")";
                case 2: return "SUBSTRING(" + prefix + c.Name + ", 2, " + std::to_string(r_.Between(1, 3)) + ")";
                default: return prefix + c.Name + " || '-' || " + prefix + c.Name;
            }
        }
        const Column& d = *r_.Pick(Table.Ints());
        if (r_.Chance(20)) return prefix + c.Name + " % " + std::to_string(r_.Between(2, 7));
        switch (r_.Below(3)) {
            case 0: return prefix + c.Name + " + " + prefix + d.Name;
            case 1: return prefix + c.Name + " * " + std::to_string(r_.Between(2, 5));
            default: return prefix + c.Name + " - " + std::to_string(r_.Between(1, 9)) + " AS d" + std::to_string(r_.Below(9));
        }
    }

    std::string Items(const TableSpec& Table, const std::string& Alias = "", int Most = 3) {
        std::string out;
        const int n = r_.Between(1, Most);
        for (int i = 0; i < n; ++i) out += (i ? ", " : "") + Item(Table, Alias);
        return out;
    }

    const TableSpec& Keyed() { return Table(r_.Pick(std::vector<std::string>{"emp", "dept", "proj"})); }

    // SELECT items FROM t WHERE ... ORDER BY id, or by a column then id.
    Statement Filter() {
        const TableSpec& t = Keyed();
        std::string sql = "SELECT " + (r_.Chance(20) ? std::string("*") : "id, " + Items(t)) + " FROM " + t.Name;
        if (r_.Chance(85)) sql += " WHERE " + Condition(t);
        if (r_.Chance(15)) {
            sql += " ORDER BY 2" + std::string(r_.Chance(50) ? " DESC" : "") + ", 1";
        } else if (r_.Chance(40)) {
            // The key as tie-breaker after another column (never after itself: the engine
            // sorts "ORDER BY id, id DESC" by the later entry, a fault left to its owner).
            const Column& c = t.Columns[static_cast<std::size_t>(r_.Between(1, static_cast<int>(t.Columns.size()) - 1))];
            sql += " ORDER BY " + c.Name + (r_.Chance(50) ? " DESC" : "") + ", id" + (r_.Chance(30) ? " DESC" : "");
        } else {
            sql += " ORDER BY id" + std::string(r_.Chance(30) ? " DESC" : "");
        }
        return {sql, true};
    }

    // SELECT DISTINCT over one or two columns.
    Statement Distinct() {
        const TableSpec& t = Keyed();
        std::string items = t.Columns[static_cast<std::size_t>(r_.Between(1, static_cast<int>(t.Columns.size()) - 1))].Name;
        if (r_.Chance(40)) items += ", " + t.Columns[static_cast<std::size_t>(r_.Between(1, static_cast<int>(t.Columns.size()) - 1))].Name;
        std::string sql = "SELECT DISTINCT " + items + " FROM " + t.Name;
        if (r_.Chance(60)) sql += " WHERE " + Condition(t);
        return {sql, false};
    }

    // Two- and three-way joins: inner (JOIN ... ON, or a comma list joined in WHERE), left,
    // right and full outer (also with ON conditions beyond the key, which only decide what
    // matches), and cross.
    Statement Join() {
        const TableSpec& emp = Table("emp");
        const TableSpec& dept = Table("dept");
        std::string sql;
        switch (r_.Below(11)) {
            case 7:
                return {"SELECT e.id, e.salary, p.id, p.hours FROM emp e LEFT JOIN proj p ON e.id = p.emp_id AND p.hours > " +
                            std::to_string(r_.Between(0, 20)),
                        false};
            case 8:
                return {"SELECT e.id, d.id, d.name FROM emp e LEFT JOIN dept d ON e.dept = d.id AND e.salary > " +
                            std::to_string(r_.Between(10, 99)),
                        false};
            case 9:
                return {"SELECT d.id, d.region, e.id, e.name FROM emp e RIGHT JOIN dept d ON e.dept = d.id" +
                            (r_.Chance(50) ? " AND " + Atom(emp, "e") : std::string()),
                        false};
            case 10:
                return {"SELECT e.id, e.dept, d.id, d.name FROM emp e FULL OUTER JOIN dept d ON e.dept = d.id" +
                            (r_.Chance(50) ? " AND " + Atom(dept, "d") : std::string()),
                        false};
            case 0:
                sql = "SELECT e.id, " + Items(emp, "e", 2) + ", " + Items(dept, "d", 2) +
                      " FROM emp e INNER JOIN dept d ON e.dept = d.id";
                break;
            case 1:
                sql = "SELECT e.id, " + Items(emp, "e", 2) + ", d.id, d.name FROM emp e LEFT JOIN dept d ON e.dept = d.id";
                break;
            case 2:
                sql = "SELECT e.id, e.name, p.id, p.hours, p.tag FROM emp e LEFT OUTER JOIN proj p ON e.id = p.emp_id";
                break;
            case 3:
                sql = "SELECT e.id, " + Items(emp, "e", 2) + ", " + Items(dept, "d", 1) +
                      " FROM emp e, dept d WHERE e.dept = d.id";
                return {sql + (r_.Chance(70) ? " AND " + Condition(emp, "e", 1) : ""), false};
            case 4:
                sql = "SELECT d.id, d.name, p.id, p.tag FROM dept d CROSS JOIN proj p WHERE d.region = " +
                      std::to_string(r_.Between(1, 3)) + " AND p.hours < " + std::to_string(r_.Between(1, 6));
                return {sql, false};
            case 5:
                sql = "SELECT * FROM dept d JOIN emp e ON d.id = e.dept";
                break;
            default:
                sql = "SELECT e.id, d.name, p.id, p.hours FROM emp e JOIN dept d ON e.dept = d.id JOIN proj p ON p.emp_id = e.id";
                break;
        }
        if (r_.Chance(60)) sql += " WHERE " + Condition(emp, "e", 1);
        return {sql, false};
    }

    // GROUP BY with COUNT, SUM, MIN and MAX, with or without HAVING; aggregates over the
    // whole (filtered) table; DISTINCT over grouped rows; grouping over a join. The dialect
    // gives one row (NULL keys, count 0) for an aggregate over an empty input even with GROUP
    // BY columns, where SQLite gives none: a filtered grouping therefore always carries a
    // HAVING COUNT(*) that drops such a row.
    Statement Group() {
        const TableSpec& t = Keyed();
        std::vector<const Column*> ints = t.Ints(false);
        const Column& key = *r_.Pick(ints);
        const Column& measure = *r_.Pick(ints);
        const Column& any = r_.Pick(t.Columns);
        const std::string aggregates = "COUNT(*), SUM(" + measure.Name + "), MIN(" + any.Name + "), MAX(" + measure.Name + ")";
        const bool filtered = r_.Chance(50);
        const std::string where = filtered ? " WHERE " + Condition(t) : "";
        const std::string having = filtered ? " HAVING COUNT(*) >= 1" : "";
        switch (r_.Below(7)) {
            case 0: return {"SELECT " + aggregates + " FROM " + t.Name + where, false};
            case 1:
                return {"SELECT " + key.Name + ", " + aggregates + " FROM " + t.Name + where + " GROUP BY " + key.Name +
                            " HAVING COUNT(*) > " + std::to_string(r_.Between(1, 4)),
                        false};
            case 2: {
                const Column* text = t.Texts().empty() ? &key : t.Texts().front();
                return {"SELECT " + text->Name + ", COUNT(*), SUM(" + measure.Name + ") FROM " + t.Name + where +
                            " GROUP BY " + text->Name + having,
                        false};
            }
            case 3:
                return {"SELECT d.region, COUNT(*), SUM(e.salary), MAX(e.grade) FROM emp e JOIN dept d ON e.dept = d.id" +
                            (filtered ? " WHERE " + Condition(Table("emp"), "e", 1) : std::string()) +
                            " GROUP BY d.region" + having,
                        false};
            case 4:
                return {"SELECT DISTINCT COUNT(*) FROM " + t.Name + where + " GROUP BY " + key.Name + having, false};
            case 5:
                return {"SELECT " + key.Name + " FROM " + t.Name + " GROUP BY " + key.Name + " HAVING SUM(" + measure.Name +
                            ") > " + std::to_string(r_.Between(measure.Low, measure.High * 3)),
                        false};
            default:
                return {"SELECT " + key.Name + ", " + aggregates + " FROM " + t.Name + where + " GROUP BY " + key.Name +
                            having,
                        false};
        }
    }

    // Set operations on one column of emp and proj; three operands only where both
    // dialects agree on the grouping (INTERSECT first, or a left-to-right chain).
    Statement SetOperation() {
        auto operand = [&] {
            if (r_.Chance(50)) return "SELECT grade FROM emp WHERE " + Condition(Table("emp"));
            return "SELECT hours FROM proj WHERE " + Condition(Table("proj"));
        };
        static const std::vector<std::string> ops = {"UNION", "UNION ALL", "EXCEPT", "INTERSECT"};
        std::string sql = operand() + " " + r_.Pick(ops) + " " + operand();
        if (r_.Chance(30)) sql = operand() + " INTERSECT " + operand() + " UNION " + operand();
        else if (r_.Chance(20)) sql = operand() + " UNION " + operand() + " EXCEPT " + operand();
        return {sql, false};
    }

    // IN and EXISTS sub-queries (not correlated), with and without NOT.
    Statement SubQuery() {
        const TableSpec& emp = Table("emp");
        const TableSpec& proj = Table("proj");
        std::string sql;
        switch (r_.Below(4)) {
            case 0:
                sql = "SELECT id, name FROM emp WHERE id IN (SELECT emp_id FROM proj WHERE " + Condition(proj) + ")";
                break;
            case 1:
                sql = "SELECT id, name FROM emp WHERE dept NOT IN (SELECT id FROM dept WHERE region = " +
                      std::to_string(r_.Between(1, 3)) + ")";
                break;
            case 2:
                sql = "SELECT id, salary FROM emp WHERE " + Condition(emp) + " AND EXISTS (SELECT id FROM proj WHERE " +
                      Condition(proj) + ")";
                break;
            default:
                sql = "SELECT id, tag FROM proj WHERE NOT EXISTS (SELECT id FROM emp WHERE " + Condition(emp) + ")";
                break;
        }
        return {sql + " ORDER BY id", true};
    }

    // Shapes that combine the others: aggregates over a join that name few or none of its
    // columns, a sub-query in FROM joined with a table, DISTINCT and a set operation over
    // joins.
    Statement Composite() {
        const TableSpec& emp = Table("emp");
        const std::string where = r_.Chance(50) ? " WHERE " + Condition(emp, "e", 1) : "";
        switch (r_.Below(6)) {
            case 0: return {"SELECT COUNT(*) FROM emp e JOIN proj p ON e.id = p.emp_id" + where, false};
            case 1:
                // SUM of NULLs alone is 0 in the dialect and NULL in SQLite: summed is a column
                // of the preserved side.
                return {"SELECT COUNT(*), SUM(e.salary), MAX(p.tag) FROM emp e LEFT JOIN proj p ON e.id = p.emp_id" +
                            where,
                        false};
            case 2:
                return {"SELECT e.dept, COUNT(*) FROM emp e JOIN dept d ON e.dept = d.id" + where +
                            " GROUP BY e.dept HAVING COUNT(*) >= 1",
                        false};
            case 3:
                return {"SELECT s.id, d.name FROM (SELECT id, dept FROM emp WHERE " + Condition(emp) +
                            ") s JOIN dept d ON s.dept = d.id",
                        false};
            case 4: return {"SELECT DISTINCT d.region FROM dept d JOIN emp e ON d.id = e.dept" + where, false};
            default:
                return {"SELECT e.grade FROM emp e JOIN dept d ON e.dept = d.id WHERE d.region = " +
                            std::to_string(r_.Between(1, 3)) + " UNION SELECT hours FROM proj WHERE " +
                            Condition(Table("proj")),
                        false};
        }
    }

    // A read statement of any kind.
    Statement Read() {
        switch (r_.Below(12)) {
            case 11: return Composite();
            case 0:
            case 1: return Filter();
            case 2: return Distinct();
            case 3:
            case 4:
            case 5: return Join();
            case 6:
            case 7: return Group();
            case 8:
            case 9: return SetOperation();
            default: return SubQuery();
        }
    }

    // A change: INSERT (VALUES, with a column list, or from a SELECT into the history
    // table), UPDATE (constant, own columns, several columns) or DELETE. NextId hands out
    // keys no row has had yet.
    Statement Change() {
        const TableSpec& t = r_.Chance(60) ? Table("emp") : Table("proj");
        switch (r_.Below(11)) {
            case 0:
            case 7:
            case 8: return {InsertStatement(t, NewRow(r_, t, nextId_++)), false};
            case 9: {
                // The indexed column raised where it is already high: a walk in index order
                // that met a changed row again would change it twice.
                const std::string& c = t.Indexed.front();
                const Column& column = t.Get(c);
                return {"UPDATE " + t.Name + " SET " + c + " = " + c + " + " + std::to_string(r_.Between(1, 4)) +
                            " WHERE " + c + " >= " + std::to_string(r_.Between(column.Low, column.High)),
                        false};
            }
            case 10: {
                // Every SET value is computed from the row as it was: two columns swapped.
                const std::vector<const Column*> ints = t.Ints(false);
                const Column& a = *ints[0];
                const Column& b = *ints[1];
                return {"UPDATE " + t.Name + " SET " + a.Name + " = " + b.Name + ", " + b.Name + " = " + a.Name +
                            " WHERE " + Condition(t),
                        false};
            }
            case 1: {
                // Every column named (an unnamed one would be NULL, which the generated
                // conditions must never meet), in a rotated order.
                Row row = NewRow(r_, t, nextId_++);
                const std::size_t n = t.Columns.size(), shift = static_cast<std::size_t>(r_.Below(static_cast<int>(n)));
                std::string names, values;
                for (std::size_t k = 0; k < n; ++k) {
                    const std::size_t i = (k + shift) % n;
                    names += (k ? ", " : "") + t.Columns[i].Name;
                    values += (k ? ", " : "") + Literal(t.Columns[i], row[i]);
                }
                return {"INSERT INTO " + t.Name + " (" + names + ") VALUES (" + values + ")", false};
            }
            case 2:
                if (r_.Chance(50)) return {"INSERT INTO hist SELECT * FROM emp WHERE " + Condition(Table("emp")), false};
                return {"INSERT INTO hist (id, salary, name) SELECT id, salary + 1, name FROM emp WHERE " +
                            Condition(Table("emp")),
                        false};
            case 3: {
                const Column& c = *r_.Pick(t.Ints(false));
                return {"UPDATE " + t.Name + " SET " + c.Name + " = " + std::to_string(r_.Between(c.Low, c.High)) +
                            " WHERE " + Condition(t),
                        false};
            }
            case 4: {
                const Column& c = *r_.Pick(t.Ints(false));
                const Column& d = *r_.Pick(t.Ints(false));
                return {"UPDATE " + t.Name + " SET " + c.Name + " = " + d.Name + " + " + std::to_string(r_.Between(1, 3)) +
                            (r_.Chance(80) ? " WHERE " + Condition(t) : ""),
                        false};
            }
            case 5: {
                const Column& c = *r_.Pick(t.Ints(false));
                const Column& text = *t.Texts().front();
                return {"UPDATE " + t.Name + " SET " + text.Name + " = '" + r_.Pick(Words()) + "', " + c.Name + " = " +
                            std::to_string(r_.Between(c.Low, c.High)) + " WHERE " + Condition(t),
                        false};
            }
            default:
                return {"DELETE FROM " + t.Name + " WHERE " + Atom(t, "") + " AND " + Atom(t, "") + " AND " + Atom(t, ""),
                        false};
        }
    }

    // The statement that shows a table's whole content.
    static Statement Contents(const TableSpec& Table) {
        return {"SELECT * FROM " + Table.Name + (Table.Keyed ? " ORDER BY id" : ""), Table.Keyed};
    }

private:
    Random r_;
    std::vector<TableSpec> tables_;
    int nextId_ = 1000;
};

// The two sides on one fresh folder: SQLite's reference file and an engine database named
// by the test; Both runs a statement on each (the SQLite spelling, when given, on SQLite)
// and asserts that both succeed.
class PairedSidesTest : public ::testing::Test {
protected:
    void OpenSides(const std::string& DatabaseName) {
        sqlite_ = std::make_unique<SqliteSide>(dir_.Path() + "/reference.db");
        engine_ = std::make_unique<EngineSide>(DatabaseName, dir_.Path());
    }
    void Both(const std::string& EngineSql, const std::string& SqliteSql = "") {
        const Outcome engine = engine_->Run(EngineSql);
        ASSERT_TRUE(engine.Ok) << EngineSql << ": " << engine.Error;
        const std::string& reference = SqliteSql.empty() ? EngineSql : SqliteSql;
        const Outcome outcome = sqlite_->Run(reference);
        ASSERT_TRUE(outcome.Ok) << reference << ": " << outcome.Error;
    }

    localtest::TemporaryDatabasesGuard temporaryDatabases_;
    localtest::TempDir dir_;
    std::unique_ptr<SqliteSide> sqlite_;
    std::unique_ptr<EngineSide> engine_;
};

// The most differences one test reports before it stops: after that the two sides' tables
// may have drifted apart and every further difference is noise.
inline constexpr int kMostFailures = 12;

// Both sides on the generated schema, and the comparison of one statement on both.
class DifferentialTest : public ::testing::Test {
protected:
    void SetUp() override {
        Random data(20261216);
        tables_ = Schema(data);
        sqlite_ = std::make_unique<SqliteSide>(dir_.Path() + "/reference.db");
        engine_ = std::make_unique<EngineSide>("DIFFDB", dir_.Path());
    }
    void TearDown() override {
        engine_.reset();
        sqlite_.reset();
    }

    // The schema on the engine through a local cursor of the database's session (fields,
    // key index and the other indexes, then the rows), and on SQLite by SQL.
    void BuildThroughTheTableLayer() {
        for (const TableSpec& table : tables_) {
            localtest::TableShape shape;
            for (const Column& c : table.Columns) {
                if (c.Text)
                    shape.Field(c.Name, aftString, 12);
                else
                    shape.Field(c.Name, aftInteger);
            }
            if (table.Keyed) shape.Index("pk_" + table.Name, {"id"}, true, true);
            for (const std::string& column : table.Indexed) shape.Index("ix_" + table.Name + "_" + column, {column});
            TACRLocalCursor cursor;
            cursor.Session = engine_->Database().GetHandle();
            cursor.TableName = table.Name;
            cursor.CreateTable(shape.Fields, shape.Indexes, shape.Constraints);
            cursor.CloseTable();
            TACRFieldDefs fields;
            TACRIndexDefs indexes;
            TACRConstraintDefs constraints;
            cursor.OpenTableByFieldDefs(fields, indexes, constraints);
            for (const Row& row : table.Rows) {
                std::vector<std::pair<std::int32_t, std::string>> values;
                for (std::size_t i = 0; i < row.size(); ++i) values.emplace_back(static_cast<std::int32_t>(i), row[i]);
                ASSERT_EQ(localtest::InsertRecord(cursor, values), 0) << table.Name << " " << cursor.PostMessage;
            }
            cursor.CloseTable();

            for (const std::string& sql : CreateStatements(table)) ASSERT_TRUE(sqlite_->Run(sql).Ok) << sql;
            for (const Row& row : table.Rows) ASSERT_TRUE(sqlite_->Run(InsertStatement(table, row)).Ok);
        }
    }

    // Runs Sql on both sides and reports a difference; CompareCount also compares the
    // affected-row counts (not for definitions and transaction statements, where SQLite
    // keeps the count of the last change).
    bool Check(const std::string& Sql, bool Ordered, bool CompareCount = true) {
        if (failures_ >= kMostFailures) return false;
        Outcome engine = engine_->Run(Sql);
        Outcome reference = sqlite_->Run(Sql);
        return Compare(Sql, engine, reference, Ordered, CompareCount);
    }
    bool Check(const Statement& S) { return Check(S.Sql, S.Ordered); }

    // The same for a statement whose text differs between the dialects.
    bool CheckPair(const std::string& EngineSql, const std::string& SqliteSql) {
        if (failures_ >= kMostFailures) return false;
        Outcome engine = engine_->Run(EngineSql);
        Outcome reference = sqlite_->Run(SqliteSql);
        return Compare(EngineSql, engine, reference, false, false);
    }

    bool Compare(const std::string& Sql, Outcome& Engine, Outcome& Reference, bool Ordered, bool CompareCount) {
        if (!CompareCount) Engine.Affected = Reference.Affected = -1;
        const std::string difference = Difference(Engine, Reference, Ordered);
        if (difference.empty()) return true;
        ++failures_;
        ADD_FAILURE() << "statement: " << Sql << "\n  " << difference;
        return false;
    }

    // Every table's content on both sides.
    void CheckContents() {
        for (const TableSpec& table : tables_) Check(Generator::Contents(table));
    }

    localtest::TemporaryDatabasesGuard temporaryDatabases_;
    localtest::TempDir dir_;
    std::vector<TableSpec> tables_;
    std::unique_ptr<SqliteSide> sqlite_;
    std::unique_ptr<EngineSide> engine_;
    int failures_ = 0;
};

}  // namespace sqldiff
