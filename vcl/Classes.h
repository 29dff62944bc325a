// The class library's core classes, in our own layer: `TPersistent` (copying by Assign),
// `TComponent` (ownership, names and free notification), the pointer lists `TList` and
// `TThreadList`, and the string lists `TStrings` and `TStringList`.
//
// Ownership: a component created with an owner is deleted by that owner, in reverse order
// of insertion, unless it was deleted first (it then leaves its owner). Every component that
// asked for free notification of another hears `Notification(other, opRemove)` when the other
// goes, so no component keeps a pointer to a deleted one.
// String lists hold single-byte text; case-insensitive comparison uses the fixed collation.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "SysUtils.h"

namespace vcl {

VCL_DECLARE_EXCEPTION(EStringListError, Exception)
VCL_DECLARE_EXCEPTION(EComponentError, Exception)

// A small set of enumeration values, standing in for the class library's Pascal sets.
template <class E>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> items) {
        for (E e : items) bits_ |= Bit(e);
    }
    constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
    constexpr TSet& Include(E e) {
        bits_ |= Bit(e);
        return *this;
    }
    constexpr TSet& Exclude(E e) {
        bits_ &= ~Bit(e);
        return *this;
    }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr TSet operator+(TSet o) const { return FromBits(bits_ | o.bits_); }
    constexpr TSet operator-(TSet o) const { return FromBits(bits_ & ~o.bits_); }
    constexpr TSet operator*(TSet o) const { return FromBits(bits_ & o.bits_); }
    constexpr bool operator==(const TSet& o) const = default;

private:
    static constexpr std::uint64_t Bit(E e) { return std::uint64_t{1} << static_cast<unsigned>(e); }
    static constexpr TSet FromBits(std::uint64_t b) {
        TSet s;
        s.bits_ = b;
        return s;
    }
    std::uint64_t bits_ = 0;
};

// Root of the class hierarchy. ClassName is the unqualified C++ class name ("TStringList").
class TObject {
public:
    virtual ~TObject() = default;
    std::string ClassName() const;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// An object that can copy another's content. Assign asks the source to copy itself into
// this object (AssignTo); when neither side knows the other, EConvertError "Cannot assign a
// <source class> to a <target class>" ("nil" for a missing source).
class TFiler;

class TPersistent : public TObject {
public:
    virtual void Assign(const TPersistent* Source);

protected:
    virtual void AssignTo(TPersistent* Dest) const;
    [[noreturn]] void AssignError(const TPersistent* Source) const;
    // Form files (Filer.h): the published properties, each with its reader, its writer and
    // whether it differs from its form default; then the data stored under names of the
    // class's own. Both define nothing by default; an override defines the inherited first.
    virtual void DefinePublishedProperties(TFiler* Filer);
    virtual void DefineProperties(TFiler* Filer);

    friend class TReader;
    friend class TWriter;
};

enum class TComponentStateItem { csLoading, csReading, csWriting, csDestroying, csDesigning, csUpdating };
using TComponentState = TSet<TComponentStateItem>;
constexpr TComponentStateItem csLoading = TComponentStateItem::csLoading;
constexpr TComponentStateItem csReading = TComponentStateItem::csReading;
constexpr TComponentStateItem csWriting = TComponentStateItem::csWriting;
constexpr TComponentStateItem csDestroying = TComponentStateItem::csDestroying;
constexpr TComponentStateItem csDesigning = TComponentStateItem::csDesigning;
constexpr TComponentStateItem csUpdating = TComponentStateItem::csUpdating;

enum TOperation { opInsert, opRemove };

// A named, owned object. The owner deletes its components when it is deleted; a component
// deleted first removes itself from its owner. Notification(c, op) reaches the owner's
// components when c joins or leaves the owner, and every component that called
// c->FreeNotification(this) when c is deleted.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const std::string& Name() const { return name_; }
    // A name must be empty or an identifier, unique among the owner's components
    // (case-insensitive); EComponentError "'<name>' is not a valid component name" or
    // "A component named <name> already exists".
    virtual void SetName(const std::string& NewName);

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int Index) const;
    int ComponentIndex() const;
    TComponent* FindComponent(const std::string& AName) const;
    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);
    // Deletes every owned component, last first.
    void DestroyComponents();

    // Asks for Notification(this, opRemove) when AComponent is deleted (and vice versa).
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

    TComponentState ComponentState() const { return state_; }
    // Marks the component as being loaded; Loaded() clears the mark.
    void SetLoading(bool Value);
    void SetDesigning(bool Value);
    // Sets csDestroying on this component and everything it owns.
    void Destroying();

    std::intptr_t Tag = 0;

protected:
    virtual void Notification(TComponent* AComponent, TOperation Operation);
    virtual void Loaded();
    // Marks the component as being changed in bulk (csUpdating) and ends the mark.
    void Updating();
    void Updated();

    TComponentState state_;

private:
    void Insert(TComponent* AComponent);
    void Remove(TComponent* AComponent);
    void ValidateRename(TComponent* AComponent, const std::string& CurName, const std::string& NewName) const;

    // Mark the component as being written to or read from a form file; the reader calls
    // Loaded() at the end.
    friend class TReader;
    friend class TWriter;

    TComponent* owner_ = nullptr;
    std::string name_;
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;
};

// A list of untyped pointers. Indexes outside 0..Count-1 raise EListError
// "List index out of bounds (<index>)".
class TList : public TObject {
public:
    int Add(void* Item);
    void Insert(int Index, void* Item);
    void Delete(int Index);
    // Removes the first occurrence; answers its former index or -1.
    int Remove(void* Item);
    void* Extract(void* Item);
    int IndexOf(const void* Item) const;
    void Clear() { items_.clear(); }
    void Exchange(int Index1, int Index2);
    void Move(int CurIndex, int NewIndex);
    // Removes the nil entries.
    void Pack();
    void Sort(const std::function<int(void*, void*)>& Compare);
    void* First() const { return Get(0); }
    void* Last() const { return Get(Count() - 1); }
    int Count() const { return static_cast<int>(items_.size()); }
    void* Get(int Index) const;
    void Put(int Index, void* Item);
    void* operator[](int Index) const { return Get(Index); }

private:
    void CheckIndex(int Index) const;
    std::vector<void*> items_;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

// A TList behind a lock. LockList hands out the list with the lock held until UnlockList;
// Add and Remove lock on their own. Add with dupError raises EListError
// "Duplicates not allowed"; with dupIgnore an item already present is not added again.
class TThreadList : public TObject {
public:
    TList* LockList();
    void UnlockList();
    void Add(void* Item);
    void Remove(void* Item);
    void Clear();
    TDuplicates Duplicates = dupIgnore;

private:
    std::recursive_mutex lock_;
    TList list_;
};

// A list of strings, each with an optional object pointer (not owned). The text forms:
// Text (lines ended by CR LF; reading splits at CR, LF or CR LF), CommaText (items separated
// by commas or blanks, double-quoted when needed) and "name=value" items read through Names
// and Values. Index errors raise EStringListError "List index out of bounds (<index>)".
// OnChanging and OnChange fire around every change, except between BeginUpdate and the
// matching EndUpdate, which fires them once.
class TStrings : public TPersistent {
public:
    virtual int Count() const = 0;
    virtual std::string Get(int Index) const = 0;
    virtual void Put(int Index, const std::string& S);
    virtual TObject* GetObject(int Index) const = 0;
    virtual void PutObject(int Index, TObject* AObject) = 0;
    virtual void Insert(int Index, const std::string& S) = 0;
    virtual void Delete(int Index) = 0;
    virtual void Clear() = 0;
    virtual int Add(const std::string& S);
    int AddObject(const std::string& S, TObject* AObject);
    void InsertObject(int Index, const std::string& S, TObject* AObject);
    void Append(const std::string& S) { Add(S); }
    void AddStrings(const TStrings& Strings);
    virtual int IndexOf(const std::string& S) const;
    int IndexOfName(const std::string& Name) const;
    int IndexOfObject(const TObject* AObject) const;
    virtual void Exchange(int Index1, int Index2);
    void Move(int CurIndex, int NewIndex);
    bool Equals(const TStrings& Strings) const;
    void Assign(const TPersistent* Source) override;

    std::string operator[](int Index) const { return Get(Index); }
    std::string Names(int Index) const;
    std::string ValueFromIndex(int Index) const;
    std::string Values(const std::string& Name) const;
    // An empty value removes the item; otherwise the item is added or replaced.
    void SetValue(const std::string& Name, const std::string& Value);

    std::string Text() const;
    void SetText(const std::string& Value);
    // Items joined by commas; an item holding a blank, a control character, a comma or a
    // double quote is double-quoted with its quotes doubled; a list of one empty item reads
    // "\"\"". Setting splits at commas and blanks, keeps quoted items whole, and gives an
    // empty item for each comma with nothing before it and for a comma that ends the text.
    std::string CommaText() const;
    void SetCommaText(const std::string& Value);

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

protected:
    [[noreturn]] void Error(const std::string& Msg, int Data) const;
    virtual int CompareStrings(const std::string& S1, const std::string& S2) const;
    // Called when the first BeginUpdate starts and the last EndUpdate ends.
    virtual void SetUpdateState(bool Updating);

private:
    int updateCount_ = 0;
};

class TStringList;
using TStringListSortCompare = std::function<int(TStringList* List, int Index1, int Index2)>;

// The string list proper. Sorted keeps the items in collation order (Insert and Put then
// raise EStringListError "Operation not allowed on sorted list"), and Duplicates rules what
// Add does with an item already present ("String list does not allow duplicates" for
// dupError). Comparisons ignore case unless CaseSensitive.
class TStringList : public TStrings {
public:
    ~TStringList() override = default;

    int Count() const override { return static_cast<int>(items_.size()); }
    std::string Get(int Index) const override;
    void Put(int Index, const std::string& S) override;
    TObject* GetObject(int Index) const override;
    void PutObject(int Index, TObject* AObject) override;
    void Insert(int Index, const std::string& S) override;
    void Delete(int Index) override;
    void Clear() override;
    int Add(const std::string& S) override;
    int IndexOf(const std::string& S) const override;
    void Exchange(int Index1, int Index2) override;

    // Binary search of a sorted list: True and the index when found, else False and the
    // index where the item would go.
    virtual bool Find(const std::string& S, int& Index) const;
    virtual void Sort();
    void CustomSort(const TStringListSortCompare& Compare);

    bool Sorted() const { return sorted_; }
    void SetSorted(bool Value);
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool Value);
    TDuplicates Duplicates = dupIgnore;

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    void Changed();
    void Changing();
    int CompareStrings(const std::string& S1, const std::string& S2) const override;
    void SetUpdateState(bool Updating) override;
    void InsertItem(int Index, const std::string& S, TObject* AObject);

private:
    struct Item {
        std::string text;
        TObject* object = nullptr;
    };
    void CheckIndex(int Index) const;
    std::vector<Item> items_;
    bool sorted_ = false;
    bool caseSensitive_ = false;
};

// The application's handler of exceptions that no caller takes (an event handler's error
// that must not stop the operation around it). ApplicationHandleException is called inside a
// catch block and hands the exception being handled to the installed handler; without one
// the exception's message is written to the standard error stream.
using TExceptionHandler = std::function<void(TObject* Sender, std::exception_ptr Error)>;
void SetApplicationExceptionHandler(TExceptionHandler Handler);
void ApplicationHandleException(TObject* Sender);

}  // namespace vcl
