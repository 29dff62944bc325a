// A table's structure as the database components hand it to the engine: advanced field
// definitions (the engine's field type, default value, value range, automatic increment and
// BLOB settings, one per field) and foreign-key definitions. Tables are created and
// restructured from these lists, the database maintenance collects foreign keys in them and
// the record copy reads the autoincrement settings from them; VODMain.h translates them to
// and from the engine's metadata definitions.
//
// Invariants. Each list owns its definitions: a definition is freed when it is deleted,
// replaced or cleared, and Assign makes independent copies (values included), never shared
// objects. Names are found without regard to letter case.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "VODMain.h"
#include "VODVariant.h"

// One field of a table at the engine's level.
class TACRAdvFieldDef : public vcl::TObject {
public:
    TACRAdvFieldDef() = default;
    TACRAdvFieldDef(const TACRAdvFieldDef&) = delete;
    TACRAdvFieldDef& operator=(const TACRAdvFieldDef&) = delete;

    // Copies every field of Source; the three values become copies of Source's.
    void Assign(const TACRAdvFieldDef& Source);

    std::string Name;
    TACRAdvancedFieldType DataType = aftUnknown;
    // Becomes a NOT NULL constraint of the table.
    bool Required = false;
    std::int32_t Size = 0;
    TACRVariant DefaultValue;
    // Either not null: a CHECK constraint with this range.
    TACRVariant MinValue;
    TACRVariant MaxValue;
    std::int64_t AutoincIncrement = 1;
    std::int64_t AutoincInitialValue = 0;
    // 0 means no lowest value, the largest int64 no highest one.
    std::int64_t AutoincMinValue = 0;
    std::int64_t AutoincMaxValue = std::numeric_limits<std::int64_t>::max();
    bool AutoincCycled = false;
    TCompressionAlgorithm BlobCompressionAlgorithm = caNone;
    std::uint8_t BlobCompressionMode = 0;
    std::int32_t BlobBlockSize = DefaultBLOBBlockSize;
};

// The advanced field definitions of a table, in field order.
class TACRAdvFieldDefs : public vcl::TObject {
public:
    TACRAdvFieldDefs() = default;
    TACRAdvFieldDefs(const TACRAdvFieldDefs&) = delete;
    TACRAdvFieldDefs& operator=(const TACRAdvFieldDefs&) = delete;

    std::int32_t GetCount() const { return static_cast<std::int32_t>(items_.size()); }
    // The definition at Index; outside the list the class library's list-index error.
    // Read per field value, so inline.
    TACRAdvFieldDef* GetDef(std::int32_t Index) const {
        if (Index < 0 || Index >= GetCount()) CheckIndex(Index);
        return items_[static_cast<std::size_t>(Index)].get();
    }
    // Frees the definition at Index and puts Def (owned from now on) in its place; outside
    // the list the list-index error, and Def is freed.
    void SetDef(std::int32_t Index, std::unique_ptr<TACRAdvFieldDef> Def);
    // Appends a definition with the initial values and returns it (owned by the list).
    TACRAdvFieldDef* AddFieldDef();
    // Appends a definition with these four values, the rest initial.
    TACRAdvFieldDef* Add(const std::string& Name, TACRAdvancedFieldType DataType, std::int32_t Size,
                         bool Required);
    // Frees and removes the first definition named Name (case ignored); none raises
    // EACRException 30349 "Field '%s' not found".
    void DeleteFieldDef(const std::string& Name);
    // The first definition named Name (case ignored), or null.
    TACRAdvFieldDef* Find(const std::string& Name) const;
    // Whether a definition has a variable-length string type (aftString, aftWideString).
    bool IsVarcharExists() const;
    void Clear() { items_.clear(); }
    // Clears the list, then appends a copy of every definition of Source in order.
    void Assign(const TACRAdvFieldDefs& Source);

private:
    void CheckIndex(std::int32_t Index) const;

    std::vector<std::unique_ptr<TACRAdvFieldDef>> items_;
};

// One foreign key of a table: the referencing fields (names separated by ";") and the
// table they refer to, with the match type and the actions on delete and update.
class TACRForeignKeyDef : public vcl::TPersistent {
public:
    TACRForeignKeyDef() = default;
    TACRForeignKeyDef(const TACRForeignKeyDef&) = delete;
    TACRForeignKeyDef& operator=(const TACRForeignKeyDef&) = delete;

    // Copies all six fields from another foreign-key definition; any other source raises the
    // class library's assign error.
    void Assign(const vcl::TPersistent* Source) override;

    std::string Name;
    TACRForeignKeyMatchType MatchType = fkmtDefault;
    TACRForeignKeyAction OnDelete = fkaDefault;
    TACRForeignKeyAction OnUpdate = fkaDefault;
    std::string ReferencedTableName;
    std::string Fields;
};

// The foreign keys of a table.
class TACRForeignKeyDefs : public vcl::TPersistent {
public:
    TACRForeignKeyDefs() = default;
    TACRForeignKeyDefs(const TACRForeignKeyDefs&) = delete;
    TACRForeignKeyDefs& operator=(const TACRForeignKeyDefs&) = delete;

    std::int32_t GetCount() const { return static_cast<std::int32_t>(items_.size()); }
    // The definition at Index, or null outside the list.
    TACRForeignKeyDef* GetDef(std::int32_t Index) const;
    // Frees the definition at Index and puts Def in its place; outside the list raises 11397.
    void SetDef(std::int32_t Index, std::unique_ptr<TACRForeignKeyDef> Def);
    // Appends a new definition with the initial values and returns it.
    TACRForeignKeyDef* AddForeignKeyDef();
    TACRForeignKeyDef* Add(const std::string& Name, const std::string& Fields, const std::string& ReferencedTableName,
                           TACRForeignKeyMatchType MatchType, TACRForeignKeyAction OnDelete,
                           TACRForeignKeyAction OnUpdate);
    // Position of the first definition whose name equals Name once both are upper-cased; -1.
    std::int32_t IndexOf(const std::string& Name) const;
    TACRForeignKeyDef* Find(const std::string& Name) const;
    // Removes the definition named Name; none raises 11396 "Cannot find foreign key '%s'".
    void DeleteForeignKeyDef(const std::string& Name);
    // Frees and removes the definition at Index; outside the list raises 11397 "Invalid item
    // number - ItemNo = %d, ItemCount = %d".
    void Delete(std::int32_t Index);
    void Clear() { items_.clear(); }
    // Clears the list, then appends a copy of every definition of Source; a source that is
    // no foreign-key list raises the class library's assign error.
    void Assign(const vcl::TPersistent* Source) override;

private:
    std::vector<std::unique_ptr<TACRForeignKeyDef>> items_;
};
