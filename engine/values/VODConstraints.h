// The constraints of a table: primary key, unique, not null, check, foreign key, and the
// foreign-key action a referenced table keeps for each foreign key that points at it. Like
// the other metadata definitions they are stored in the table metadata, so their stored
// forms are part of the database file format.
//
// Each kind stores its names in its own way, read back exactly as written: NOT NULL and
// CHECK a byte holding length + 1 before the name's length byte; UNIQUE and PRIMARY KEY an
// int32 holding length + 1 before the length byte; the two foreign-key kinds an int32
// holding the bare length before the characters. A constraint list stores each definition
// behind its kind byte.
//
// Invariants. Saving checks every name against its stored form before the first byte is
// written, so a refused save writes nothing. Loading bounds every count and length by the
// bytes left in the stream and by the capacity of a name (255 characters) before it reads
// them, and refuses a damaged stream with the native code of the item read; a list keeps
// the definitions it appended before the failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VODMetadata.h"

enum TACRConstraintType : std::uint8_t {
    ctPK = 0,
    ctFK = 1,
    ctUnique = 2,
    ctNotNull = 3,
    ctCheck = 4,
    ctFKAction = 5,
};

enum TACRConstraintForeignKeyAction : std::uint8_t {
    cfkaDefault = 0,
    cfkaCascade = 1,
    cfkaSetNull = 2,
    cfkaSetDefault = 3,
    cfkaNoAction = 4,
};

enum TACRConstraintForeignKeyMatchType : std::uint8_t {
    cfkmtDefault = 0,
    cfkmtFull = 1,
    cfkmtPartial = 2,
};

// A table, field, index or constraint by name and object id.
struct TACRConstraintColumn {
    TACRShortName Name;
    std::int32_t ObjectId = 0;
};

// Base of every constraint: the definition head and the kind. Its stored form is the head.
class TACRConstraintDef : public TACRMetaObjectDef {
public:
    explicit TACRConstraintDef(TACRConstraintType Type) : ConstraintType(Type) {}

    // Copies the head and ConstraintType, whatever the kind of either side; each kind then
    // copies its own fields when the source is of its kind.
    void Assign(const TACRMetaObjectDef& Source) override;

    TACRConstraintType ConstraintType;
};

// NOT NULL on the field named by Target. The reserved pairs are stored and copied only.
class TACRConstraintDefNotNull : public TACRConstraintDef {
public:
    TACRConstraintDefNotNull();

    // The head, then the three pairs' object ids and names (save codes 10240 to 10248, load
    // codes 10249 to 10257, in stored order).
    void Assign(const TACRMetaObjectDef& Source) override;
    void LoadFromStream(vcl::TStream& Stream) override;
    void SaveToStream(vcl::TStream& Stream) const override;
    // A name of 255 characters has no stored form here: the range error.
    void CheckCanSave() const override;
    // Target.Name := First, ReservedPair2.Name := Second (each cut to 255 characters);
    // Third is kept in memory only.
    void SetNames(const std::string& First, const std::string& Second, const std::string& Third);

    TACRConstraintColumn ReservedPair1;
    TACRConstraintColumn ReservedPair2;
    TACRConstraintColumn Target;
    // The third name given to SetNames; neither stored nor copied.
    std::string ThirdName;
};

// CHECK of the field named by Target against two bounds, each null when unused.
class TACRConstraintDefCheck : public TACRConstraintDef {
public:
    TACRConstraintDefCheck();

    // As NOT NULL with codes 10227 to 10229 and 10221 to 10226 (loading 10230 to 10238),
    // then MinValue and MaxValue in the typed-value form.
    void Assign(const TACRMetaObjectDef& Source) override;
    void LoadFromStream(vcl::TStream& Stream) override;
    void SaveToStream(vcl::TStream& Stream) const override;
    void CheckCanSave() const override;
    void SetNames(const std::string& First, const std::string& Second, const std::string& Third);

    TACRConstraintColumn ReservedPair1;
    TACRConstraintColumn ReservedPair2;
    TACRConstraintColumn Target;
    TACRVariant MinValue;
    TACRVariant MaxValue;
    std::string ThirdName;
};

// UNIQUE, enforced by the index named by Target; Columns are the index's fields.
class TACRConstraintDefUnique : public TACRConstraintDef {
public:
    TACRConstraintDefUnique() : TACRConstraintDefUnique(ctUnique) {}

    // The head, the three pairs, the column count and each column (codes 30303 to 30401).
    void Assign(const TACRMetaObjectDef& Source) override;
    void LoadFromStream(vcl::TStream& Stream) override;
    void SaveToStream(vcl::TStream& Stream) const override;

    TACRConstraintColumn ReservedPair1;
    TACRConstraintColumn ReservedPair2;
    TACRConstraintColumn Target;
    std::vector<TACRConstraintColumn> Columns;

protected:
    explicit TACRConstraintDefUnique(TACRConstraintType Type);
};

// PRIMARY KEY: a unique constraint of its own kind.
class TACRConstraintDefPrimary : public TACRConstraintDefUnique {
public:
    TACRConstraintDefPrimary() : TACRConstraintDefUnique(ctPK) {}
};

// The action a referenced table keeps for a foreign key pointing at it: RelatedTable is the
// referencing table, LinkedConstraint the foreign key; the columns and the three bytes are
// copies of the foreign key's.
class TACRConstraintDefForeignKeyAction : public TACRConstraintDef {
public:
    TACRConstraintDefForeignKeyAction() : TACRConstraintDefForeignKeyAction(ctFKAction) {}

    // The head, RelatedTable, LinkedConstraint, OnDelete, OnUpdate, MatchType, the column
    // count and each column (codes 11398 to 11441).
    void Assign(const TACRMetaObjectDef& Source) override;
    void LoadFromStream(vcl::TStream& Stream) override;
    void SaveToStream(vcl::TStream& Stream) const override;

    TACRConstraintColumn RelatedTable;
    TACRConstraintColumn LinkedConstraint;
    TACRConstraintForeignKeyAction OnDelete = cfkaDefault;
    TACRConstraintForeignKeyAction OnUpdate = cfkaDefault;
    TACRConstraintForeignKeyMatchType MatchType = cfkmtDefault;
    std::vector<TACRConstraintColumn> Columns;

protected:
    explicit TACRConstraintDefForeignKeyAction(TACRConstraintType Type);
};

// FOREIGN KEY, kept by the referencing table: RelatedTable is the referenced table, Columns
// the referencing fields in the order of the referenced primary index, LinkedConstraint the
// action the storage engine created in the referenced table.
class TACRConstraintDefForeignKey : public TACRConstraintDefForeignKeyAction {
public:
    TACRConstraintDefForeignKey() : TACRConstraintDefForeignKeyAction(ctFK) {}
};

// The constraints of a table, with flags for the foreign keys and actions among them.
class TACRConstraintDefs : public TACRMetaObjectDefs {
public:
    // Each creates a definition of its kind, appends it and returns it. AddFK sets
    // HasForeignKeys, AddFKAction HasForeignKeyActions.
    TACRConstraintDefNotNull* AddNotNull();
    TACRConstraintDefCheck* AddCheck();
    TACRConstraintDefPrimary* AddPK();
    TACRConstraintDefUnique* AddUnique();
    TACRConstraintDefForeignKey* AddFK();
    TACRConstraintDefForeignKeyAction* AddFKAction();

    // Clears the list and both flags, then adds a copy of each source definition by its
    // kind. A kind above ctFKAction raises 30035 "Not implemented yet".
    void Assign(const TACRMetaObjectDefs& Source) override;
    // The base delete, then both flags from the kinds that remain.
    void Delete(std::int32_t Index) override;
    // The count (10158), then per definition its kind byte (10219) and its form.
    void SaveToStream(vcl::TStream& Stream) const override;
    // Clears the list and both flags, reads the count (10159, bounded by the bytes left) and
    // per definition the kind byte (10220) and the form. A kind above ctFKAction raises
    // 30316 "Unknown Constraint Type: '%d'".
    void LoadFromStream(vcl::TStream& Stream) override;

    // A position outside the list, or a definition that is not a constraint, raises.
    TACRConstraintDef* GetDef(std::int32_t Index) const;
    void SetDef(std::int32_t Index, std::unique_ptr<TACRConstraintDef> Def);

    // Whether some foreign-key action acts on update (on delete): any OnUpdate (OnDelete)
    // but cfkaNoAction, cfkaDefault included. False unless HasForeignKeyActions.
    bool GetForeignKeysActionsUpdateExists() const;
    bool GetForeignKeysActionsDeleteExists() const;

    bool HasForeignKeys = false;
    bool HasForeignKeyActions = false;

private:
    TACRConstraintDef* AddOfType(TACRConstraintType Type);
    template <class T>
    T* AddKind();
};
