// The advanced field and foreign-key definition lists: owned definitions, case-insensitive
// look-up by name, and deep copies.
#include "VODMainDefs.h"

#include "Collation.h"
#include "VODConst.h"
#include "VODExcept.h"

// ---- TACRAdvFieldDef ---------------------------------------------------------------------------

void TACRAdvFieldDef::Assign(const TACRAdvFieldDef& Source) {
    // Copying onto itself is skipped before the values' Assign calls would receive the same object
    // as source and target.
    if (&Source == this) return;
    Name = Source.Name;
    DataType = Source.DataType;
    Required = Source.Required;
    Size = Source.Size;
    // The three values go through TACRVariant's own Assign, so this definition gets copies of its
    // own; the other members are plain assignments. A member added to the class has to be added to
    // this list too, since nothing else copies it.
    DefaultValue.Assign(Source.DefaultValue, true);
    MinValue.Assign(Source.MinValue, true);
    MaxValue.Assign(Source.MaxValue, true);
    AutoincIncrement = Source.AutoincIncrement;
    AutoincInitialValue = Source.AutoincInitialValue;
    AutoincMinValue = Source.AutoincMinValue;
    AutoincMaxValue = Source.AutoincMaxValue;
    AutoincCycled = Source.AutoincCycled;
    BlobCompressionAlgorithm = Source.BlobCompressionAlgorithm;
    BlobCompressionMode = Source.BlobCompressionMode;
    BlobBlockSize = Source.BlobBlockSize;
}

// ---- TACRAdvFieldDefs --------------------------------------------------------------------------

void TACRAdvFieldDefs::CheckIndex(std::int32_t Index) const {
    // Valid positions are 0 to GetCount() - 1, so an empty list rejects even 0. With three
    // definitions, Index 3 raises "List index out of bounds (3)".
    if (Index < 0 || Index >= GetCount()) throw vcl::EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

// Def must hold an object, because the look-ups and Assign dereference every entry. Pointers to
// the replaced definition end with this call.
void TACRAdvFieldDefs::SetDef(std::int32_t Index, std::unique_ptr<TACRAdvFieldDef> Def) {
    CheckIndex(Index);
    items_[static_cast<std::size_t>(Index)] = std::move(Def);
}

// The vector holds pointers, so growing it moves the pointers and not the definitions. The
// returned address therefore stays usable until this definition is deleted, replaced or cleared.
TACRAdvFieldDef* TACRAdvFieldDefs::AddFieldDef() {
    items_.push_back(std::make_unique<TACRAdvFieldDef>());
    return items_.back().get();
}

// The name is not compared with those already present. After a second "Id" is added, Find("ID")
// still returns the first one.
TACRAdvFieldDef* TACRAdvFieldDefs::Add(const std::string& Name, TACRAdvancedFieldType DataType, std::int32_t Size,
                                       bool Required) {
    TACRAdvFieldDef* def = AddFieldDef();
    def->Name = Name;
    def->DataType = DataType;
    def->Size = Size;
    def->Required = Required;
    return def;
}

TACRAdvFieldDef* TACRAdvFieldDefs::Find(const std::string& Name) const {
    for (const auto& def : items_)
        if (os::CompareText(def->Name, Name, true) == 0) return def.get();
    return nullptr;
}

void TACRAdvFieldDefs::DeleteFieldDef(const std::string& Name) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (os::CompareText((*it)->Name, Name, true) == 0) {
            // Erasing invalidates the iterator, so the loop must end here. A later definition with
            // the same name stays in the list.
            items_.erase(it);
            return;
        }
    }
    throw EACRException(30349, ErrorLFieldNotFound, {Name});
}

bool TACRAdvFieldDefs::IsVarcharExists() const {
    for (const auto& def : items_)
        if (def->DataType == aftString || def->DataType == aftWideString) return true;
    return false;
}

void TACRAdvFieldDefs::Assign(const TACRAdvFieldDefs& Source) {
    if (&Source == this) return;
    // Clear frees the old definitions, and pointers handed out earlier end here. Without the self
    // check above, it would also empty Source before the loop could read it.
    Clear();
    for (const auto& def : Source.items_) AddFieldDef()->Assign(*def);
}

// ---- TACRForeignKeyDef -------------------------------------------------------------------------

void TACRForeignKeyDef::Assign(const vcl::TPersistent* Source) {
    const auto* source = dynamic_cast<const TACRForeignKeyDef*>(Source);
    // The cast gives null both for a null Source and for an object of another class. The base
    // Assign reports the error, and the return keeps the null pointer from being used below.
    if (source == nullptr) {
        vcl::TPersistent::Assign(Source);
        return;
    }
    if (source == this) return;
    Name = source->Name;
    MatchType = source->MatchType;
    OnDelete = source->OnDelete;
    OnUpdate = source->OnUpdate;
    ReferencedTableName = source->ReferencedTableName;
    Fields = source->Fields;
}

// ---- TACRForeignKeyDefs ------------------------------------------------------------------------

TACRForeignKeyDef* TACRForeignKeyDefs::GetDef(std::int32_t Index) const {
    // Returning null instead of raising is what Find relies on when it passes on a position of -1.
    if (Index < 0 || Index >= GetCount()) return nullptr;
    return items_[static_cast<std::size_t>(Index)].get();
}

void TACRForeignKeyDefs::SetDef(std::int32_t Index, std::unique_ptr<TACRForeignKeyDef> Def) {
    // The range is checked before Def is moved, so a rejected call leaves the list as it was.
    if (Index < 0 || Index >= GetCount()) throw EACRException(11397, ErrorLInvalidItemNumberItemNo, {Index, GetCount()});
    items_[static_cast<std::size_t>(Index)] = std::move(Def);
}

TACRForeignKeyDef* TACRForeignKeyDefs::AddForeignKeyDef() {
    items_.push_back(std::make_unique<TACRForeignKeyDef>());
    return items_.back().get();
}

TACRForeignKeyDef* TACRForeignKeyDefs::Add(const std::string& Name, const std::string& Fields,
                                           const std::string& ReferencedTableName, TACRForeignKeyMatchType MatchType,
                                           TACRForeignKeyAction OnDelete, TACRForeignKeyAction OnUpdate) {
    TACRForeignKeyDef* def = AddForeignKeyDef();
    def->Name = Name;
    def->Fields = Fields;
    def->ReferencedTableName = ReferencedTableName;
    def->MatchType = MatchType;
    def->OnDelete = OnDelete;
    def->OnUpdate = OnUpdate;
    return def;
}

std::int32_t TACRForeignKeyDefs::IndexOf(const std::string& Name) const {
    // The wanted name is upper-cased once, outside the loop. Find and DeleteForeignKeyDef both
    // search through here, so for duplicate names they agree on the first one.
    const std::string wanted = os::UpperCase(Name);
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (os::UpperCase(items_[i]->Name) == wanted) return static_cast<std::int32_t>(i);
    return -1;
}

// A missing name makes IndexOf return -1, which GetDef turns into null.
TACRForeignKeyDef* TACRForeignKeyDefs::Find(const std::string& Name) const { return GetDef(IndexOf(Name)); }

void TACRForeignKeyDefs::DeleteForeignKeyDef(const std::string& Name) {
    const std::int32_t index = IndexOf(Name);
    if (index < 0) throw EACRException(11396, ErrorLCannotFindForeignKey, {Name});
    Delete(index);
}

void TACRForeignKeyDefs::Delete(std::int32_t Index) {
    // The check must come before the iterator arithmetic, which is undefined outside the vector.
    // With two keys, Delete(2) raises with ItemNo 2 and ItemCount 2.
    if (Index < 0 || Index >= GetCount()) throw EACRException(11397, ErrorLInvalidItemNumberItemNo, {Index, GetCount()});
    items_.erase(items_.begin() + Index);
}

void TACRForeignKeyDefs::Assign(const vcl::TPersistent* Source) {
    const auto* source = dynamic_cast<const TACRForeignKeyDefs*>(Source);
    if (source == nullptr) {
        vcl::TPersistent::Assign(Source);
        return;
    }
    // Assigning a list to itself has to stop before Clear, which would destroy the definitions
    // about to be copied.
    if (source == this) return;
    Clear();
    for (const auto& def : source->items_) AddForeignKeyDef()->Assign(def.get());
}
