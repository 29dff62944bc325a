/*
 * Copies, stores and reloads the constraint definitions of a table and manages the list that owns
 * them. A list save has the definitions checked, then writes the count and, for each definition,
 * its kind byte and its own form; a load reads the kind byte, creates an object of the matching
 * class through AddOfType and lets it read the rest. A definition handles its base head first and
 * its own fields after it, using the helpers below for names, pairs and column counts. The stream
 * carries no field tags, so save and load must visit the same fields in the same order.
 */
#include "VODConstraints.h"

#include <typeinfo>

#include "VODCompressionStreams.h"
#include "VODConst.h"
#include "VODExcept.h"

namespace {

// Smallest stored constraint with its kind byte: a NOT NULL definition with an empty head
// (5 bytes), three object ids and three empty names of two bytes each.
constexpr std::int32_t MinStoredConstraintSize = 1 + 5 + 12 + 6;
// Smallest stored columns: id, length + 1 and the length byte; id and a zero length.
constexpr std::int32_t MinStoredUniqueColumnSize = 9;
constexpr std::int32_t MinStoredForeignKeyColumnSize = 8;

// The error for a name too long for the byte-prefixed form; the check ahead of a save and the save
// itself both raise it.
[[noreturn]] void RangeError() { throw vcl::ERangeError("Range check error"); }

// Reports the refused length under the code of the item that showed the damage. Callers rely on it
// not returning, because their next statements use that length or the characters read with it.
[[noreturn]] void DamagedLength(std::int32_t NativeCode, std::int32_t Length) {
    throw EACRException(NativeCode, ErrorLInvalidDataSize, {Length});
}

// The item codes of one name in a prefixed form: the length item and the characters item.
struct NameCodes {
    std::int32_t length;
    std::int32_t characters;
};

// NOT NULL and CHECK: a byte holding length + 1, then the length byte and the characters.
void SaveBytePrefixedName(const TACRShortName& Name, vcl::TStream& Stream, NameCodes Codes) {
    // The stored byte is length + 1, so 255 characters would need 256 and wrap to 0, which the
    // loader refuses. The longest name that fits has 254 characters and stores 255.
    if (Name.length() >= TACRShortName::Capacity) RangeError();
    const auto stored = static_cast<std::uint8_t>(Name.length() + 1);
    SaveDataToStream(&stored, 1, Stream, Codes.length);
    // The name's own length byte and its characters go out as one item of stored bytes: "abc"
    // becomes 4, then 3, a, b, c.
    std::string bytes(1, static_cast<char>(Name.length()));
    bytes += Name.str();
    SaveDataToStream(bytes.data(), stored, Stream, Codes.characters);
}

// Reads both items and compares them: the prefix must be one more than the length byte in front of
// the characters. Name is assigned after both tests, so damaged data leaves it as it was. The
// buffer can't exceed 255 bytes, since the prefix is a single byte.
void LoadBytePrefixedName(TACRShortName& Name, vcl::TStream& Stream, NameCodes Codes) {
    std::uint8_t stored = 0;
    LoadDataFromStream(&stored, 1, Stream, Codes.length);
    // The prefix counts the length byte too, so even an empty name stores 1. With 0 there would be
    // no length byte to compare below.
    if (stored == 0) DamagedLength(Codes.length, stored);
    std::string bytes(stored, '\0');
    LoadDataFromStream(bytes.data(), stored, Stream, Codes.characters);
    // The cast matters where char is signed: a length byte of 200 would otherwise compare as -56.
    if (static_cast<std::uint8_t>(bytes[0]) != stored - 1) DamagedLength(Codes.characters, stored);
    Name = bytes.substr(1);
}

// UNIQUE and PRIMARY KEY: an int32 holding length + 1, then the length byte and the characters.
void SaveIntPrefixedName(const TACRShortName& Name, vcl::TStream& Stream, NameCodes Codes) {
    // An int32 has room for 256, so a full name of 255 characters can be stored here and these
    // kinds need no CheckCanSave of their own.
    const auto stored = static_cast<std::int32_t>(Name.length() + 1);
    SaveDataToStream(&stored, 4, Stream, Codes.length);
    std::string bytes(1, static_cast<char>(Name.length()));
    bytes += Name.str();
    SaveDataToStream(bytes.data(), stored, Stream, Codes.characters);
}

void LoadIntPrefixedName(TACRShortName& Name, vcl::TStream& Stream, NameCodes Codes) {
    std::int32_t stored = 0;
    LoadDataFromStream(&stored, 4, Stream, Codes.length);
    // Accepts 1 to 256, the length byte plus up to 255 characters, and no more than the stream
    // still holds. The test stands before the buffer is made, because a damaged int32 could be
    // negative or ask for gigabytes.
    if (stored < 1 || stored > static_cast<std::int32_t>(TACRShortName::Capacity) + 1 ||
        stored > VODStreamBytesLeft(Stream))
        DamagedLength(Codes.length, stored);
    std::string bytes(static_cast<std::size_t>(stored), '\0');
    LoadDataFromStream(bytes.data(), stored, Stream, Codes.characters);
    if (static_cast<std::uint8_t>(bytes[0]) != stored - 1) DamagedLength(Codes.characters, stored);
    Name = bytes.substr(1);
}

// The foreign-key kinds: an int32 holding the bare length, then the characters alone.
void SaveCountedName(const TACRShortName& Name, vcl::TStream& Stream, NameCodes Codes) {
    const auto length = static_cast<std::int32_t>(Name.length());
    SaveDataToStream(&length, 4, Stream, Codes.length);
    // An empty name is the int32 0 alone, and the loader skips the characters item in the same
    // case. "abc" takes seven bytes: the int32 3 and three characters.
    if (length > 0) SaveDataToStream(Name.str().data(), length, Stream, Codes.characters);
}

// This form has no second length to compare with, so the range 0 to 255 and the bytes left are the
// only tests a damaged length meets here.
void LoadCountedName(TACRShortName& Name, vcl::TStream& Stream, NameCodes Codes) {
    std::int32_t length = 0;
    LoadDataFromStream(&length, 4, Stream, Codes.length);
    if (length < 0 || length > static_cast<std::int32_t>(TACRShortName::Capacity) ||
        length > VODStreamBytesLeft(Stream))
        DamagedLength(Codes.length, length);
    std::string text(static_cast<std::size_t>(length), '\0');
    if (length > 0) LoadDataFromStream(text.data(), length, Stream, Codes.characters);
    Name = text;
}

// A column count read from the stream, refused unless that many columns of at least
// MinColumnSize bytes can follow.
std::int32_t LoadColumnCount(vcl::TStream& Stream, std::int32_t NativeCode, std::int32_t MinColumnSize) {
    std::int32_t count = 0;
    LoadDataFromStream(&count, 4, Stream, NativeCode);
    // With 40 bytes left and a minimum of 9 the quotient is 4, so a count of 5 is refused. Callers
    // size their column vectors from the result, so the bound has to hold before they allocate.
    const std::int64_t maxCount = VODStreamBytesLeft(Stream) / MinColumnSize;
    if (count < 0 || count > maxCount) throw EACRException(NativeCode, ErrorLInvalidCountMaxCount, {count, maxCount});
    return count;
}

// The item codes of the three pairs of NOT NULL and CHECK, in stored order.
struct PairCodes {
    // ids[i] and names[i] belong to the same pair, although the stream holds the three ids first
    // and the three names after them.
    std::int32_t ids[3];
    NameCodes names[3];
};

// For NOT NULL and CHECK the save and load codes don't overlap, so the code in an error also tells
// which direction failed.
constexpr PairCodes NotNullSaveCodes{{10240, 10241, 10242}, {{10243, 10244}, {10245, 10246}, {10247, 10248}}};
constexpr PairCodes NotNullLoadCodes{{10249, 10250, 10251}, {{10252, 10253}, {10254, 10255}, {10256, 10257}}};
// The name codes are numbered below the id codes here, yet the ids are still written first: the
// position in the table decides, not the number.
constexpr PairCodes CheckSaveCodes{{10227, 10228, 10229}, {{10221, 10222}, {10223, 10224}, {10225, 10226}}};
constexpr PairCodes CheckLoadCodes{{10230, 10231, 10232}, {{10233, 10234}, {10235, 10236}, {10237, 10238}}};
constexpr PairCodes UniqueSaveCodes{{30313, 30314, 30318}, {{30315, 30316}, {30317, 30318}, {30400, 30401}}};
constexpr PairCodes UniqueLoadCodes{{30303, 30304, 30317}, {{30305, 30306}, {30307, 30308}, {30396, 30398}}};

// Callers pass ReservedPair1, ReservedPair2 and Target in that order, and the load must be given
// the same order. With empty names the pairs take 18 bytes, 12 for the ids and 6 for the names.
void SaveByteNamedPairs(const TACRConstraintColumn* const (&Pairs)[3], vcl::TStream& Stream, const PairCodes& Codes) {
    for (int i = 0; i < 3; ++i) SaveDataToStream(&Pairs[i]->ObjectId, 4, Stream, Codes.ids[i]);
    for (int i = 0; i < 3; ++i) SaveBytePrefixedName(Pairs[i]->Name, Stream, Codes.names[i]);
}

// Fills the pairs in place while reading, so if the second name is damaged, the three ids and the
// first name have already been replaced.
void LoadByteNamedPairs(TACRConstraintColumn* const (&Pairs)[3], vcl::TStream& Stream, const PairCodes& Codes) {
    for (int i = 0; i < 3; ++i) LoadDataFromStream(&Pairs[i]->ObjectId, 4, Stream, Codes.ids[i]);
    for (int i = 0; i < 3; ++i) LoadBytePrefixedName(Pairs[i]->Name, Stream, Codes.names[i]);
}

// Applies the limit of SaveBytePrefixedName without writing, so that a name can be refused before
// the stream is touched.
void CheckByteNamedPairs(std::initializer_list<const TACRConstraintColumn*> Pairs) {
    for (const TACRConstraintColumn* pair : Pairs)
        if (pair->Name.length() >= TACRShortName::Capacity) RangeError();
}

}  // namespace

// ---- TACRConstraintDef ----

void TACRConstraintDef::Assign(const TACRMetaObjectDef& Source) {
    // The cast is tested before the base copy, so a source that is not a constraint leaves this
    // object unchanged.
    const auto* source = dynamic_cast<const TACRConstraintDef*>(&Source);
    if (source == nullptr) throw vcl::EInvalidCast("Invalid class typecast");
    TACRMetaObjectDef::Assign(Source);
    // Copied even from a source of another class, after which the type no longer matches the class
    // of this object. TACRConstraintDefs::Assign creates its copies from the source's type first,
    // so that the two agree.
    ConstraintType = source->ConstraintType;
}

// ---- NOT NULL ----

TACRConstraintDefNotNull::TACRConstraintDefNotNull() : TACRConstraintDef(ctNotNull) { ObjectId = 0; }

void TACRConstraintDefNotNull::Assign(const TACRMetaObjectDef& Source) {
    TACRConstraintDef::Assign(Source);
    // The base has already thrown for a source that is no constraint, so a failed cast here means
    // a constraint of another kind, and the pairs keep their old values.
    if (const auto* source = dynamic_cast<const TACRConstraintDefNotNull*>(&Source)) {
        ReservedPair1 = source->ReservedPair1;
        ReservedPair2 = source->ReservedPair2;
        Target = source->Target;
    }
}

// Lists the names that SaveToStream writes in the byte-prefixed form; a name added there has to be
// added here as well.
void TACRConstraintDefNotNull::CheckCanSave() const { CheckByteNamedPairs({&ReservedPair1, &ReservedPair2, &Target}); }

void TACRConstraintDefNotNull::SaveToStream(vcl::TStream& Stream) const {
    TACRConstraintDef::SaveToStream(Stream);
    SaveByteNamedPairs({&ReservedPair1, &ReservedPair2, &Target}, Stream, NotNullSaveCodes);
}

void TACRConstraintDefNotNull::LoadFromStream(vcl::TStream& Stream) {
    TACRConstraintDef::LoadFromStream(Stream);
    LoadByteNamedPairs({&ReservedPair1, &ReservedPair2, &Target}, Stream, NotNullLoadCodes);
}

// The names don't follow the stored order: First goes to the last pair and Second to the middle
// one. ReservedPair1 and the object ids of the pairs stay as they are.
void TACRConstraintDefNotNull::SetNames(const std::string& First, const std::string& Second,
                                        const std::string& Third) {
    Target.Name = First;
    ReservedPair2.Name = Second;
    ThirdName = Third;
}

// ---- CHECK ----

TACRConstraintDefCheck::TACRConstraintDefCheck() : TACRConstraintDef(ctCheck) { ObjectId = 0; }

void TACRConstraintDefCheck::Assign(const TACRMetaObjectDef& Source) {
    TACRConstraintDef::Assign(Source);
    if (const auto* source = dynamic_cast<const TACRConstraintDefCheck*>(&Source)) {
        // Self-assignment ends here, so neither bound is asked to assign from itself.
        if (source == this) return;
        ReservedPair1 = source->ReservedPair1;
        ReservedPair2 = source->ReservedPair2;
        Target = source->Target;
        MinValue.Assign(source->MinValue, true);
        MaxValue.Assign(source->MaxValue, true);
    }
}

// The bounds take no part in this check, since they are not written by the byte-prefixed name
// helpers.
void TACRConstraintDefCheck::CheckCanSave() const { CheckByteNamedPairs({&ReservedPair1, &ReservedPair2, &Target}); }

void TACRConstraintDefCheck::SaveToStream(vcl::TStream& Stream) const {
    TACRConstraintDef::SaveToStream(Stream);
    SaveByteNamedPairs({&ReservedPair1, &ReservedPair2, &Target}, Stream, CheckSaveCodes);
    // Nothing separates the two bounds: MaxValue starts where MinValue ends, so the load must read
    // them in this order.
    MinValue.SaveToStream(Stream);
    MaxValue.SaveToStream(Stream);
}

void TACRConstraintDefCheck::LoadFromStream(vcl::TStream& Stream) {
    TACRConstraintDef::LoadFromStream(Stream);
    LoadByteNamedPairs({&ReservedPair1, &ReservedPair2, &Target}, Stream, CheckLoadCodes);
    MinValue.LoadFromStream(Stream);
    MaxValue.LoadFromStream(Stream);
}

void TACRConstraintDefCheck::SetNames(const std::string& First, const std::string& Second, const std::string& Third) {
    Target.Name = First;
    ReservedPair2.Name = Second;
    ThirdName = Third;
}

// ---- UNIQUE and PRIMARY KEY ----

TACRConstraintDefUnique::TACRConstraintDefUnique(TACRConstraintType Type) : TACRConstraintDef(Type) {}

// PRIMARY KEY adds no fields and uses this method too. The cast accepts either class, so a UNIQUE
// can be copied from a PRIMARY KEY with its columns, and ConstraintType then follows the source.
void TACRConstraintDefUnique::Assign(const TACRMetaObjectDef& Source) {
    TACRConstraintDef::Assign(Source);
    if (const auto* source = dynamic_cast<const TACRConstraintDefUnique*>(&Source)) {
        ReservedPair1 = source->ReservedPair1;
        ReservedPair2 = source->ReservedPair2;
        Target = source->Target;
        Columns = source->Columns;
    }
}

void TACRConstraintDefUnique::SaveToStream(vcl::TStream& Stream) const {
    TACRConstraintDef::SaveToStream(Stream);
    // The layout is that of SaveByteNamedPairs, ids before names, but with the int32 prefix three
    // empty names take 15 bytes instead of 6.
    const TACRConstraintColumn* pairs[3] = {&ReservedPair1, &ReservedPair2, &Target};
    for (int i = 0; i < 3; ++i) SaveDataToStream(&pairs[i]->ObjectId, 4, Stream, UniqueSaveCodes.ids[i]);
    for (int i = 0; i < 3; ++i) SaveIntPrefixedName(pairs[i]->Name, Stream, UniqueSaveCodes.names[i]);
    const auto count = static_cast<std::int32_t>(Columns.size());
    SaveDataToStream(&count, 4, Stream, 30394);
    // A column named "ID" takes 11 bytes: 4 for the object id, 4 for the prefix holding 3, then
    // the length byte and two characters.
    for (const TACRConstraintColumn& column : Columns) {
        SaveDataToStream(&column.ObjectId, 4, Stream, 30395);
        SaveIntPrefixedName(column.Name, Stream, {30397, 30399});
    }
}

void TACRConstraintDefUnique::LoadFromStream(vcl::TStream& Stream) {
    TACRConstraintDef::LoadFromStream(Stream);
    TACRConstraintColumn* pairs[3] = {&ReservedPair1, &ReservedPair2, &Target};
    for (int i = 0; i < 3; ++i) LoadDataFromStream(&pairs[i]->ObjectId, 4, Stream, UniqueLoadCodes.ids[i]);
    for (int i = 0; i < 3; ++i) LoadIntPrefixedName(pairs[i]->Name, Stream, UniqueLoadCodes.names[i]);
    // Replaces the old columns with default entries and fills them in place. If column 3 of 5
    // fails to load, the vector still has five entries, and the last two are untouched defaults.
    Columns.assign(static_cast<std::size_t>(LoadColumnCount(Stream, 30309, MinStoredUniqueColumnSize)), {});
    for (TACRConstraintColumn& column : Columns) {
        LoadDataFromStream(&column.ObjectId, 4, Stream, 30310);
        LoadIntPrefixedName(column.Name, Stream, {30311, 30312});
    }
}

// ---- FOREIGN KEY and its action ----

TACRConstraintDefForeignKeyAction::TACRConstraintDefForeignKeyAction(TACRConstraintType Type)
    : TACRConstraintDef(Type) {}

// FOREIGN KEY inherits this method, and the cast accepts both classes, so a foreign key and its
// action can be copied from one another with table, link, rules and columns. ConstraintType comes
// along, so a caller that wants the target's own kind has to set it again.
void TACRConstraintDefForeignKeyAction::Assign(const TACRMetaObjectDef& Source) {
    TACRConstraintDef::Assign(Source);
    if (const auto* source = dynamic_cast<const TACRConstraintDefForeignKeyAction*>(&Source)) {
        RelatedTable = source->RelatedTable;
        LinkedConstraint = source->LinkedConstraint;
        OnDelete = source->OnDelete;
        OnUpdate = source->OnUpdate;
        MatchType = source->MatchType;
        Columns = source->Columns;
    }
}

void TACRConstraintDefForeignKeyAction::SaveToStream(vcl::TStream& Stream) const {
    TACRConstraintDef::SaveToStream(Stream);
    // For the table and the linked constraint the name precedes the id, while the columns further
    // down store the id first.
    SaveCountedName(RelatedTable.Name, Stream, {11408, 11409});
    SaveDataToStream(&RelatedTable.ObjectId, 4, Stream, 11410);
    SaveCountedName(LinkedConstraint.Name, Stream, {11436, 11437});
    SaveDataToStream(&LinkedConstraint.ObjectId, 4, Stream, 11438);
    // The three enums are declared over uint8_t, so one byte holds the whole value. MatchType
    // comes last in the stream although its code is the lowest of the three.
    SaveDataToStream(&OnDelete, 1, Stream, 11412);
    SaveDataToStream(&OnUpdate, 1, Stream, 11413);
    SaveDataToStream(&MatchType, 1, Stream, 11411);
    const auto count = static_cast<std::int32_t>(Columns.size());
    SaveDataToStream(&count, 4, Stream, 11414);
    for (const TACRConstraintColumn& column : Columns) {
        SaveDataToStream(&column.ObjectId, 4, Stream, 11415);
        SaveCountedName(column.Name, Stream, {11416, 11417});
    }
}

void TACRConstraintDefForeignKeyAction::LoadFromStream(vcl::TStream& Stream) {
    TACRConstraintDef::LoadFromStream(Stream);
    LoadCountedName(RelatedTable.Name, Stream, {11398, 11399});
    LoadDataFromStream(&RelatedTable.ObjectId, 4, Stream, 11400);
    LoadCountedName(LinkedConstraint.Name, Stream, {11439, 11440});
    LoadDataFromStream(&LinkedConstraint.ObjectId, 4, Stream, 11441);
    LoadDataFromStream(&OnDelete, 1, Stream, 11402);
    LoadDataFromStream(&OnUpdate, 1, Stream, 11403);
    LoadDataFromStream(&MatchType, 1, Stream, 11401);
    // With 30 bytes left and at least 8 per column, a count above 3 is refused before the vector
    // is sized.
    Columns.assign(static_cast<std::size_t>(LoadColumnCount(Stream, 11404, MinStoredForeignKeyColumnSize)), {});
    for (TACRConstraintColumn& column : Columns) {
        LoadDataFromStream(&column.ObjectId, 4, Stream, 11405);
        LoadCountedName(column.Name, Stream, {11406, 11407});
    }
}

// ---- TACRConstraintDefs ----

template <class T>
T* TACRConstraintDefs::AddKind() {
    auto def = std::make_unique<T>();
    // Taken before the move, which hands ownership to the list and leaves def empty. The returned
    // pointer is valid only while the list keeps the definition.
    T* created = def.get();
    Add(std::move(def));
    return created;
}

TACRConstraintDefNotNull* TACRConstraintDefs::AddNotNull() { return AddKind<TACRConstraintDefNotNull>(); }
TACRConstraintDefCheck* TACRConstraintDefs::AddCheck() { return AddKind<TACRConstraintDefCheck>(); }
TACRConstraintDefPrimary* TACRConstraintDefs::AddPK() { return AddKind<TACRConstraintDefPrimary>(); }
TACRConstraintDefUnique* TACRConstraintDefs::AddUnique() { return AddKind<TACRConstraintDefUnique>(); }

TACRConstraintDefForeignKey* TACRConstraintDefs::AddFK() {
    TACRConstraintDefForeignKey* def = AddKind<TACRConstraintDefForeignKey>();
    // Set after the add, so an add that throws leaves the flag unchanged.
    HasForeignKeys = true;
    return def;
}

TACRConstraintDefForeignKeyAction* TACRConstraintDefs::AddFKAction() {
    TACRConstraintDefForeignKeyAction* def = AddKind<TACRConstraintDefForeignKeyAction>();
    HasForeignKeyActions = true;
    return def;
}

// Going through AddFK and AddFKAction sets the flags, so Assign and LoadFromStream need no step of
// their own for that. A value outside the enum gives null; both callers refuse such a kind
// beforehand, since they use the result at once. A new kind needs a case here and a higher limit
// in those two tests.
TACRConstraintDef* TACRConstraintDefs::AddOfType(TACRConstraintType Type) {
    switch (Type) {
        case ctPK: return AddPK();
        case ctFK: return AddFK();
        case ctUnique: return AddUnique();
        case ctNotNull: return AddNotNull();
        case ctCheck: return AddCheck();
        case ctFKAction: return AddFKAction();
    }
    return nullptr;
}

TACRConstraintDef* TACRConstraintDefs::GetDef(std::int32_t Index) const {
    TACRMetaObjectDef* stored = TACRMetaObjectDefs::GetDef(Index);
    // Every record change checks the table's constraints through this: a definition of one
    // of the kinds the list makes is recognised by its exact class without the cast search.
    if (stored != nullptr) {
        const std::type_info& kind = typeid(*stored);
        if (kind == typeid(TACRConstraintDefPrimary) || kind == typeid(TACRConstraintDefUnique) ||
            kind == typeid(TACRConstraintDefNotNull) || kind == typeid(TACRConstraintDefCheck) ||
            kind == typeid(TACRConstraintDefForeignKey) || kind == typeid(TACRConstraintDefForeignKeyAction))
            return static_cast<TACRConstraintDef*>(stored);
    }
    // Reached by a null entry and by classes other than the six above. A class derived from
    // TACRConstraintDef still passes, while null or an unrelated definition raises the cast error.
    auto* def = dynamic_cast<TACRConstraintDef*>(stored);
    if (def == nullptr) throw vcl::EInvalidCast("Invalid class typecast");
    return def;
}

void TACRConstraintDefs::SetDef(std::int32_t Index, std::unique_ptr<TACRConstraintDef> Def) {
    TACRMetaObjectDefs::SetDef(Index, std::move(Def));
}

void TACRConstraintDefs::Assign(const TACRMetaObjectDefs& Source) {
    // Without this test, Clear would empty the very list that is about to be copied.
    if (&Source == this) return;
    Clear();
    HasForeignKeys = false;
    HasForeignKeyActions = false;
    for (std::int32_t i = 0; i < Source.GetCount(); ++i) {
        const auto* source = dynamic_cast<const TACRConstraintDef*>(Source.GetDef(i));
        if (source == nullptr) throw vcl::EInvalidCast("Invalid class typecast");
        if (source->ConstraintType > ctFKAction) throw EACRException(30035, ErrorGNotImplementedYet);
        // Creating the object from the source's type lets the cast inside Assign match, so the
        // fields of that kind are copied too. If a test above throws at index 2, this list keeps
        // the copies of 0 and 1.
        AddOfType(source->ConstraintType)->Assign(*source);
    }
}

void TACRConstraintDefs::Delete(std::int32_t Index) {
    TACRMetaObjectDefs::Delete(Index);
    // Worked out again from what remains, because deleting one of two foreign keys must leave
    // HasForeignKeys true. The scan follows the removal, so the deleted definition doesn't count.
    HasForeignKeys = false;
    HasForeignKeyActions = false;
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        if (GetDef(i)->ConstraintType == ctFK) HasForeignKeys = true;
        if (GetDef(i)->ConstraintType == ctFKAction) HasForeignKeyActions = true;
    }
}

void TACRConstraintDefs::SaveToStream(vcl::TStream& Stream) const {
    // Has to precede the count: a name refused in the third definition would otherwise leave a
    // partial list in the stream.
    CheckAllCanSave();
    TACRMetaObjectDefs::SaveToStream(Stream);
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        const TACRConstraintDef* def = GetDef(i);
        // This byte alone decides which class the load creates, so it must agree with the form the
        // definition writes next.
        SaveDataToStream(&def->ConstraintType, 1, Stream, 10219);
        def->SaveToStream(Stream);
    }
}

void TACRConstraintDefs::LoadFromStream(vcl::TStream& Stream) {
    HasForeignKeys = false;
    HasForeignKeyActions = false;
    Clear();
    // The smallest definition takes 24 bytes, so 100 bytes can hold at most 4. The loop runs to
    // LoadedCount because GetCount grows with each append.
    LoadedCount = LoadBoundedCount(Stream, MinStoredConstraintSize);
    for (std::int32_t i = 0; i < LoadedCount; ++i) {
        std::uint8_t kind = 0;
        LoadDataFromStream(&kind, 1, Stream, 10220);
        // Tested as a plain byte before the cast, so AddOfType receives only 0 to 5 and returns an
        // object.
        if (kind > ctFKAction) throw EACRException(30316, ErrorLUnknownConstraintType, {static_cast<int>(kind)});
        // The definition joins the list before its body is read, so a body that fails to load
        // stays behind as a last, partly filled entry.
        AddOfType(static_cast<TACRConstraintType>(kind))->LoadFromStream(Stream);
    }
}

bool TACRConstraintDefs::GetForeignKeysActionsUpdateExists() const {
    if (!HasForeignKeyActions) return false;
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        const auto* action = dynamic_cast<const TACRConstraintDefForeignKeyAction*>(GetDef(i));
        // The foreign-key class derives from the action class and passes the cast, so the
        // ConstraintType test is what keeps the table's own foreign keys out of the answer.
        if (action != nullptr && action->ConstraintType == ctFKAction && action->OnUpdate != cfkaNoAction) return true;
    }
    return false;
}

// The same scan on OnDelete. An action with cfkaCascade on delete and cfkaNoAction on update gives
// true here and doesn't count for the update query.
bool TACRConstraintDefs::GetForeignKeysActionsDeleteExists() const {
    if (!HasForeignKeyActions) return false;
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        const auto* action = dynamic_cast<const TACRConstraintDefForeignKeyAction*>(GetDef(i));
        if (action != nullptr && action->ConstraintType == ctFKAction && action->OnDelete != cfkaNoAction) return true;
    }
    return false;
}
