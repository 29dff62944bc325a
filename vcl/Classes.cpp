/*
 * Carries out the bookkeeping behind copying, component ownership and the pointer and string
 * lists. Components form a tree through owner_ and components_, with a second web of two-way links
 * in freeNotifies_; destruction walks both, so that a dying component is dropped from the lists
 * that still hold it. TStrings builds its searches, text forms and bulk operations on a few
 * virtual primitives, which TStringList supplies over one vector of text and object pairs. Each
 * BeginUpdate needs its EndUpdate, since change events stay silent while the count is above zero.
 * An exception handler shared by the process sits behind a mutex at the end.
 */
#include "Classes.h"

#include <algorithm>
#include <cxxabi.h>
#include <cstdio>
#include <memory>
#include <typeinfo>

#include "Collation.h"

namespace vcl {

// ---- TObject / TPersistent ----

std::string TObject::ClassName() const {
    // typeid on the dereferenced object gives the run-time class, so a derived class needs no
    // override. If demangling fails, the raw name is used instead.
    int status = 0;
    const char* mangled = typeid(*this).name();
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // Cuts after the last scope mark: "vcl::TStringList" has it at 3, so the text from 5 on,
    // "TStringList", is returned.
    std::size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

void TPersistent::Assign(const TPersistent* Source) {
    if (Source != nullptr) {
        // The source gets the chance to copy itself into this object. A class that can read a
        // given source overrides Assign and falls back to this version for the rest.
        Source->AssignTo(this);
        return;
    }
    AssignError(nullptr);
}

// Reached when neither side knew how to copy. The error is raised on the target, so that its own
// ClassName ends the message and the source's begins it.
void TPersistent::AssignTo(TPersistent* Dest) const { Dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* Source) const {
    std::string source = Source != nullptr ? Source->ClassName() : std::string("nil");
    throw EConvertError("Cannot assign a " + source + " to a " + ClassName());
}

// ---- TComponent ----

TComponent::TComponent(TComponent* AOwner) {
    // The owner's Notification with opInsert runs here, while this object is still a plain
    // TComponent: parts of a derived class are not built yet. The name is empty too, so no clash
    // is possible.
    if (AOwner != nullptr) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    // Marks the whole subtree first, so that code called during the teardown can see csDestroying.
    Destroying();
    // Tell everyone holding a pointer to this component; each answer may shrink the list.
    while (!freeNotifies_.empty()) {
        TComponent* other = freeNotifies_.back();
        // Both ends of the link are cut before the other side is told, so neither list still names
        // a component that is going away.
        freeNotifies_.pop_back();
        auto& back = other->freeNotifies_;
        back.erase(std::remove(back.begin(), back.end(), this), back.end());
        other->Notification(this, opRemove);
    }
    DestroyComponents();
    // Skipped when the owner is doing the deleting, because DestroyComponents has already cleared
    // owner_. Otherwise the siblings hear opRemove here.
    if (owner_ != nullptr) owner_->RemoveComponent(this);
}

namespace {
// Accepts ASCII letters, digits and underscores with no digit in front: "Edit_1" passes, "1Edit"
// and the empty string do not.
bool IsValidIdent(const std::string& s) {
    if (s.empty()) return false;
    auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!alpha(s[0])) return false;
    for (char c : s) {
        if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}
}  // namespace

void TComponent::ValidateRename(TComponent* AComponent, const std::string& CurName,
                                const std::string& NewName) const {
    // A change of letter case alone, such as "edit1" to "Edit1", is let through, since the search
    // ignores case and would find the component itself. Empty names are exempt, so many unnamed
    // components can share an owner.
    if (AComponent != nullptr && os::CompareText(CurName, NewName, true) != 0 && !NewName.empty() &&
        FindComponent(NewName) != nullptr)
        throw EComponentError("A component named " + NewName + " already exists");
}

void TComponent::SetName(const std::string& NewName) {
    if (name_ == NewName) return;
    if (!NewName.empty() && !IsValidIdent(NewName))
        throw EComponentError("'" + NewName + "' is not a valid component name");
    // The checks come before the assignment, so a refused name leaves the old one in place.
    // Without an owner, there is nothing to be unique among.
    if (owner_ != nullptr) owner_->ValidateRename(this, name_, NewName);
    name_ = NewName;
}

TComponent* TComponent::Components(int Index) const {
    if (Index < 0 || Index >= ComponentCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return components_[static_cast<std::size_t>(Index)];
}

int TComponent::ComponentIndex() const {
    if (owner_ == nullptr) return -1;
    auto& list = owner_->components_;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
    if (AName.empty()) return nullptr;
    for (TComponent* c : components_) {
        if (os::CompareText(c->name_, AName, true) == 0) return c;
    }
    return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
    // Checked before the component leaves its former owner, so a name clash throws with both
    // owners unchanged. The empty current name makes a component that has a name go through the
    // search.
    ValidateRename(AComponent, std::string(), AComponent->name_);
    if (AComponent->owner_ != nullptr) AComponent->owner_->RemoveComponent(AComponent);
    Insert(AComponent);
    Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
    // The notice goes out while the component is still in the list and still has its owner; the
    // unlinking follows.
    Notification(AComponent, opRemove);
    Remove(AComponent);
}

void TComponent::Insert(TComponent* AComponent) {
    components_.push_back(AComponent);
    AComponent->owner_ = this;
}

void TComponent::Remove(TComponent* AComponent) {
    AComponent->owner_ = nullptr;
    components_.erase(std::remove(components_.begin(), components_.end(), AComponent), components_.end());
}

void TComponent::DestroyComponents() {
    while (!components_.empty()) {
        TComponent* c = components_.back();
        // Unlinking before the delete keeps the destructor from calling back into RemoveComponent.
        // The loop takes the last entry afresh each time, so it copes with a destructor that also
        // removes siblings.
        Remove(c);
        delete c;
    }
}

// The link is stored on both sides, so whichever component dies first can find the other. Asking
// twice adds nothing, and null or the component itself is ignored.
void TComponent::FreeNotification(TComponent* AComponent) {
    if (AComponent == nullptr || AComponent == this) return;
    auto add = [](std::vector<TComponent*>& list, TComponent* c) {
        if (std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
    };
    add(freeNotifies_, AComponent);
    add(AComponent->freeNotifies_, this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
    if (AComponent == nullptr) return;
    freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), AComponent), freeNotifies_.end());
    auto& other = AComponent->freeNotifies_;
    other.erase(std::remove(other.begin(), other.end(), this), other.end());
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
    // Drops the link to the leaving component before passing the news down. An override should
    // call this version, or its owned components do not hear of it.
    if (Operation == opRemove && AComponent != nullptr) RemoveFreeNotification(AComponent);
    for (std::size_t i = components_.size(); i-- > 0;) {
        // A callback may remove components, so the bound is tested again at each step. If the list
        // shrinks from 5 to 2 while entry 4 is called, entries 3 and 2 are skipped and the walk
        // resumes at 1.
        if (i < components_.size()) components_[i]->Notification(AComponent, Operation);
    }
}

void TComponent::SetLoading(bool Value) {
    if (Value) {
        state_.Include(csLoading);
    } else if (state_.Contains(csLoading)) {
        // Loaded is called only if a load was in progress, so a repeated false has no effect. The
        // mark is cleared inside Loaded, which an override must therefore call.
        Loaded();
    }
}

void TComponent::SetDesigning(bool Value) {
    if (Value) state_.Include(csDesigning);
    else state_.Exclude(csDesigning);
}

void TComponent::Loaded() { state_.Exclude(csLoading); }

void TComponent::Destroying() {
    // Ends the walk early for a part of the tree already marked, as when an owned component's
    // destructor runs after its owner's.
    if (state_.Contains(csDestroying)) return;
    state_.Include(csDestroying);
    for (TComponent* c : components_) c->Destroying();
}

// A plain mark, not a counter: after nested calls, the first Updated clears it.
void TComponent::Updating() { state_.Include(csUpdating); }
void TComponent::Updated() { state_.Exclude(csUpdating); }

// ---- TList ----

void TList::CheckIndex(int Index) const {
    if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

int TList::Add(void* Item) {
    items_.push_back(Item);
    return Count() - 1;
}

void TList::Insert(int Index, void* Item) {
    // Index equal to Count is allowed here and appends, unlike in the other index checks of this
    // class.
    if (Index < 0 || Index > Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    items_.insert(items_.begin() + Index, Item);
}

void TList::Delete(int Index) {
    CheckIndex(Index);
    items_.erase(items_.begin() + Index);
}

int TList::Remove(void* Item) {
    int i = IndexOf(Item);
    if (i >= 0) Delete(i);
    return i;
}

void* TList::Extract(void* Item) {
    int i = IndexOf(Item);
    if (i < 0) return nullptr;
    Delete(i);
    return Item;
}

int TList::IndexOf(const void* Item) const {
    auto it = std::find(items_.begin(), items_.end(), Item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TList::Exchange(int Index1, int Index2) {
    CheckIndex(Index1);
    CheckIndex(Index2);
    std::swap(items_[static_cast<std::size_t>(Index1)], items_[static_cast<std::size_t>(Index2)]);
}

void TList::Move(int CurIndex, int NewIndex) {
    if (CurIndex == NewIndex) return;
    CheckIndex(NewIndex);
    void* item = Get(CurIndex);
    items_.erase(items_.begin() + CurIndex);
    // NewIndex is the final position, counted after the removal: moving 0 to 2 in A B C D gives B
    // C D, then B C A D. Both indexes have been checked by now, so the insertion point exists.
    items_.insert(items_.begin() + NewIndex, item);
}

// The remaining pointers close up and keep their order, so indexes after a removed entry change.
void TList::Pack() { items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end()); }

void TList::Sort(const std::function<int(void*, void*)>& Compare) {
    // Only a negative result means "before". The stable sort leaves items that compare equal in
    // their earlier order.
    std::stable_sort(items_.begin(), items_.end(), [&](void* a, void* b) { return Compare(a, b) < 0; });
}

void* TList::Get(int Index) const {
    CheckIndex(Index);
    return items_[static_cast<std::size_t>(Index)];
}

void TList::Put(int Index, void* Item) {
    CheckIndex(Index);
    items_[static_cast<std::size_t>(Index)] = Item;
}

// ---- TThreadList ----

TList* TThreadList::LockList() {
    // The mutex is recursive, so the thread holding the list may still call Add, Remove or Clear.
    // Each LockList needs one UnlockList on the same thread, and the pointer should not be used
    // after it.
    lock_.lock();
    return &list_;
}

void TThreadList::UnlockList() { lock_.unlock(); }

void TThreadList::Add(void* Item) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // With dupAccept the search is skipped altogether. Under dupIgnore a pointer already present
    // falls through both branches and nothing happens.
    if (Duplicates == dupAccept || list_.IndexOf(Item) < 0) {
        list_.Add(Item);
    } else if (Duplicates == dupError) {
        throw EListError("Duplicates not allowed");
    }
}

void TThreadList::Remove(void* Item) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    list_.Remove(Item);
}

void TThreadList::Clear() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    list_.Clear();
}

// ---- TStrings ----

void TStrings::Error(const std::string& Msg, int Data) const {
    throw EStringListError(Format(Msg, {Data}));
}

int TStrings::CompareStrings(const std::string& S1, const std::string& S2) const {
    return os::CompareText(S1, S2, true);
}

void TStrings::SetUpdateState(bool) {}

void TStrings::Put(int Index, const std::string& S) {
    // The object is read first because Delete discards it with the text; this default replaces an
    // item by removing and reinserting it.
    TObject* obj = GetObject(Index);
    Delete(Index);
    InsertObject(Index, S, obj);
}

int TStrings::Add(const std::string& S) {
    int result = Count();
    Insert(result, S);
    return result;
}

int TStrings::AddObject(const std::string& S, TObject* AObject) {
    // Add may choose the position, as in a sorted list, so the object goes to the index it
    // returns. If a duplicate was ignored, that is the existing item, whose object is then
    // replaced.
    int result = Add(S);
    PutObject(result, AObject);
    return result;
}

void TStrings::InsertObject(int Index, const std::string& S, TObject* AObject) {
    Insert(Index, S);
    PutObject(Index, AObject);
}

void TStrings::AddStrings(const TStrings& Strings) {
    BeginUpdate();
    try {
        for (int i = 0; i < Strings.Count(); ++i) AddObject(Strings.Get(i), Strings.GetObject(i));
    } catch (...) {
        // Failure must also close the update; otherwise the count would stay above zero and change
        // events would stay silent for good.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

int TStrings::IndexOf(const std::string& S) const {
    for (int i = 0; i < Count(); ++i) {
        if (CompareStrings(Get(i), S) == 0) return i;
    }
    return -1;
}

int TStrings::IndexOfName(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i) {
        std::string s = Get(i);
        std::size_t eq = s.find('=');
        // The name ends at the first equals sign, so "a=b=c" has the name "a" and the value "b=c".
        // Items without the sign are passed over.
        if (eq != std::string::npos && CompareStrings(s.substr(0, eq), Name) == 0) return i;
    }
    return -1;
}

int TStrings::IndexOfObject(const TObject* AObject) const {
    for (int i = 0; i < Count(); ++i) {
        if (GetObject(i) == AObject) return i;
    }
    return -1;
}

void TStrings::Exchange(int Index1, int Index2) {
    BeginUpdate();
    try {
        // The first item is saved because the next Put overwrites it.
        std::string s = Get(Index1);
        TObject* o = GetObject(Index1);
        Put(Index1, Get(Index2));
        PutObject(Index1, GetObject(Index2));
        Put(Index2, s);
        PutObject(Index2, o);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::Move(int CurIndex, int NewIndex) {
    if (CurIndex == NewIndex) return;
    BeginUpdate();
    try {
        std::string s = Get(CurIndex);
        TObject* o = GetObject(CurIndex);
        Delete(CurIndex);
        InsertObject(NewIndex, s, o);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

bool TStrings::Equals(const TStrings& Strings) const {
    if (Count() != Strings.Count()) return false;
    for (int i = 0; i < Count(); ++i) {
        // Texts are compared exactly, letter case included, whatever CompareStrings does; the
        // attached objects play no part.
        if (Get(i) != Strings.Get(i)) return false;
    }
    return true;
}

void TStrings::Assign(const TPersistent* Source) {
    if (auto* src = dynamic_cast<const TStrings*>(Source)) {
        // Assigning a list to itself must stop here, since Clear would empty the source before it
        // is copied.
        if (src == this) return;
        BeginUpdate();
        try {
            Clear();
            AddStrings(*src);
        } catch (...) {
            EndUpdate();
            throw;
        }
        EndUpdate();
        return;
    }
    // A null source also arrives here, as the cast gives null, and ends in the "nil" error.
    TPersistent::Assign(Source);
}

std::string TStrings::Names(int Index) const {
    std::string s = Get(Index);
    std::size_t eq = s.find('=');
    return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

std::string TStrings::ValueFromIndex(int Index) const {
    std::string s = Get(Index);
    std::size_t eq = s.find('=');
    return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

std::string TStrings::Values(const std::string& Name) const {
    int i = IndexOfName(Name);
    return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStrings::SetValue(const std::string& Name, const std::string& Value) {
    int i = IndexOfName(Name);
    if (!Value.empty()) {
        if (i < 0) Add(Name + "=" + Value);
        else Put(i, Name + "=" + Value);
    } else if (i >= 0) {
        Delete(i);
    }
}

std::string TStrings::Text() const {
    std::string result;
    for (int i = 0; i < Count(); ++i) {
        result += Get(i);
        // The last item gets its line end too, so a list of one empty item differs from an empty
        // list and SetText can restore both.
        result += "\r\n";
    }
    return result;
}

void TStrings::SetText(const std::string& Value) {
    BeginUpdate();
    try {
        Clear();
        std::size_t p = 0;
        while (p < Value.size()) {
            std::size_t start = p;
            while (p < Value.size() && Value[p] != '\r' && Value[p] != '\n') ++p;
            Add(Value.substr(start, p - start));
            // CR followed by LF counts as one line end. "a\r\n\r\nb" gives "a", an empty item and
            // "b", while a line end that closes the text adds no further item.
            if (p < Value.size() && Value[p] == '\r') ++p;
            if (p < Value.size() && Value[p] == '\n') ++p;
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

namespace {
bool NeedsQuotes(const std::string& s) {
    for (char c : s) {
        // The cast keeps bytes from 128 up from being negative where char is signed, which would
        // make them look like control characters.
        auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || c == '"' || c == ',') return true;
    }
    return false;
}

std::string Quoted(const std::string& s) {
    std::string r = "\"";
    for (char c : s) {
        if (c == '"') r += '"';
        r += c;
    }
    r += '"';
    return r;
}

bool IsBlank(char c) {
    auto u = static_cast<unsigned char>(c);
    // NUL is not a blank: outside quotes it ends the parsing in SetCommaText.
    return u >= 1 && u <= ' ';
}
}  // namespace

std::string TStrings::CommaText() const {
    // Without the quotes, one empty item would read back as no items. Longer lists need no such
    // help: two empty items give ",", which SetCommaText turns into two again.
    if (Count() == 1 && Get(0).empty()) return "\"\"";
    std::string result;
    for (int i = 0; i < Count(); ++i) {
        std::string s = Get(i);
        if (i > 0) result += ',';
        result += NeedsQuotes(s) ? Quoted(s) : s;
    }
    return result;
}

void TStrings::SetCommaText(const std::string& Value) {
    BeginUpdate();
    try {
        Clear();
        const std::size_t n = Value.size();
        std::size_t p = 0;
        while (p < n && IsBlank(Value[p])) ++p;
        while (p < n && Value[p] != '\0') {
            std::string s;
            if (Value[p] == '"') {
                // A quoted item runs to the closing quote (doubled quotes stand for one), or to
                // the end of the text when none closes it.
                ++p;
                while (p < n) {
                    if (Value[p] == '"') {
                        if (p + 1 < n && Value[p + 1] == '"') {
                            s += '"';
                            p += 2;
                            continue;
                        }
                        ++p;
                        break;
                    }
                    s += Value[p++];
                }
            } else {
                std::size_t start = p;
                while (p < n && static_cast<unsigned char>(Value[p]) > ' ' && Value[p] != ',') ++p;
                s = Value.substr(start, p - start);
            }
            Add(s);
            while (p < n && IsBlank(Value[p])) ++p;
            if (p < n && Value[p] == ',') {
                // A comma as the last character leaves nothing for the outer loop to read, so the
                // empty item after it is added here: "a," gives "a" and an empty item.
                if (p + 1 >= n) Add(std::string());
                do {
                    ++p;
                } while (p < n && IsBlank(Value[p]));
            }
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::BeginUpdate() {
    // Called while the count is still zero, because TStringList's Changing fires only then.
    // EndUpdate mirrors this by lowering the count before its call.
    if (updateCount_ == 0) SetUpdateState(true);
    ++updateCount_;
}

void TStrings::EndUpdate() {
    --updateCount_;
    if (updateCount_ == 0) SetUpdateState(false);
}

// ---- TStringList ----

void TStringList::CheckIndex(int Index) const {
    if (Index < 0 || Index >= Count()) Error("List index out of bounds (%d)", Index);
}

void TStringList::Changing() {
    if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed() {
    if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::SetUpdateState(bool Updating) {
    if (Updating) Changing();
    else Changed();
}

int TStringList::CompareStrings(const std::string& S1, const std::string& S2) const {
    return os::CompareText(S1, S2, !caseSensitive_);
}

std::string TStringList::Get(int Index) const {
    CheckIndex(Index);
    return items_[static_cast<std::size_t>(Index)].text;
}

void TStringList::Put(int Index, const std::string& S) {
    // New text could break the order that Find relies on. PutObject has no such test, since
    // objects do not affect the order.
    if (sorted_) Error("Operation not allowed on sorted list", 0);
    CheckIndex(Index);
    Changing();
    items_[static_cast<std::size_t>(Index)].text = S;
    Changed();
}

TObject* TStringList::GetObject(int Index) const {
    CheckIndex(Index);
    return items_[static_cast<std::size_t>(Index)].object;
}

void TStringList::PutObject(int Index, TObject* AObject) {
    CheckIndex(Index);
    Changing();
    items_[static_cast<std::size_t>(Index)].object = AObject;
    Changed();
}

void TStringList::InsertItem(int Index, const std::string& S, TObject* AObject) {
    // The handler runs before the vector changes and so still sees the old content. Callers must
    // have checked the index and, for a sorted list, chosen the right place.
    Changing();
    items_.insert(items_.begin() + Index, Item{S, AObject});
    Changed();
}

void TStringList::Insert(int Index, const std::string& S) {
    if (sorted_) Error("Operation not allowed on sorted list", 0);
    if (Index < 0 || Index > Count()) Error("List index out of bounds (%d)", Index);
    InsertItem(Index, S, nullptr);
}

int TStringList::Add(const std::string& S) {
    int index;
    if (!sorted_) {
        index = Count();
    } else if (Find(S, index)) {
        if (Duplicates == dupIgnore) return index;
        if (Duplicates == dupError) Error("String list does not allow duplicates", 0);
    }
    InsertItem(index, S, nullptr);
    return index;
}

void TStringList::Delete(int Index) {
    CheckIndex(Index);
    Changing();
    items_.erase(items_.begin() + Index);
    Changed();
}

void TStringList::Clear() {
    // Clearing an empty list is no change and fires no events.
    if (items_.empty()) return;
    Changing();
    items_.clear();
    Changed();
}

void TStringList::Exchange(int Index1, int Index2) {
    CheckIndex(Index1);
    CheckIndex(Index2);
    Changing();
    std::swap(items_[static_cast<std::size_t>(Index1)], items_[static_cast<std::size_t>(Index2)]);
    Changed();
}

int TStringList::IndexOf(const std::string& S) const {
    if (!sorted_) return TStrings::IndexOf(S);
    int index;
    return Find(S, index) ? index : -1;
}

// Assumes the items are in CompareStrings order. For "bb" in a, c, e, the middle "c" is greater,
// then "a" is smaller, so lo ends at 1, the place to insert.
bool TStringList::Find(const std::string& S, int& Index) const {
    bool found = false;
    int lo = 0;
    int hi = Count() - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = CompareStrings(items_[static_cast<std::size_t>(mid)].text, S);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                // With duplicates accepted, the search goes on leftwards to the first equal item.
                // Otherwise one match is enough, and setting lo to mid, now above hi, ends the
                // loop.
                if (Duplicates != dupAccept) lo = mid;
            }
        }
    }
    Index = lo;
    return found;
}

void TStringList::Sort() {
    CustomSort([](TStringList* list, int a, int b) {
        return list->CompareStrings(list->items_[static_cast<std::size_t>(a)].text,
                                    list->items_[static_cast<std::size_t>(b)].text);
    });
}

void TStringList::CustomSort(const TStringListSortCompare& Compare) {
    // A list flagged as sorted is left alone, so a custom order cannot replace the one Find needs.
    if (sorted_ || Count() <= 1) return;
    Changing();
    // Sort a permutation through the caller's index-based comparison, then apply it.
    std::vector<Item> copy = items_;
    std::vector<int> order(items_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // The comparison reads the list by index, so the items must stay put until the sort ends. For
    // c, a, b the order becomes 1, 2, 0, and copying by it gives a, b, c.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Compare(this, a, b) < 0; });
    for (std::size_t i = 0; i < order.size(); ++i) items_[i] = copy[static_cast<std::size_t>(order[i])];
    Changed();
}

void TStringList::SetSorted(bool Value) {
    if (sorted_ == Value) return;
    // Sorting must come before the flag is set, as CustomSort does nothing once it is. Turning the
    // flag off keeps the current order.
    if (Value) Sort();
    sorted_ = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
    if (caseSensitive_ == Value) return;
    caseSensitive_ = Value;
    if (sorted_) {
        // The new case rule can change the order, so the list is sorted again; the flag is lowered
        // meanwhile to let CustomSort run.
        sorted_ = false;
        Sort();
        sorted_ = true;
    }
}

// ---- the application's exception handler ----

namespace {
std::mutex& ExceptionHandlerLock() {
    // A local static is built on first use, so the handler can be installed even while other
    // globals are being initialised.
    static std::mutex lock;
    return lock;
}
TExceptionHandler& InstalledExceptionHandler() {
    static TExceptionHandler handler;
    return handler;
}
}  // namespace

void SetApplicationExceptionHandler(TExceptionHandler Handler) {
    std::lock_guard<std::mutex> guard(ExceptionHandlerLock());
    InstalledExceptionHandler() = std::move(Handler);
}

void ApplicationHandleException(TObject* Sender) {
    std::exception_ptr error = std::current_exception();
    // Outside a catch block there is no current exception, and the call does nothing.
    if (!error) return;
    TExceptionHandler handler;
    {
        std::lock_guard<std::mutex> guard(ExceptionHandlerLock());
        // The handler is copied under the lock but called after its release, so it may install
        // another handler without deadlocking on this mutex, which is not recursive.
        handler = InstalledExceptionHandler();
    }
    if (handler) {
        handler(Sender, error);
        return;
    }
    try {
        // An exception_ptr cannot be inspected directly, so it is thrown again here to reach its
        // message.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Unknown exception\n");
    }
}

}  // namespace vcl
