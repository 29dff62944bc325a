// The page map of one disk table: for every page of the database a 16-bit entry and a 2-bit
// kind, kept in the table's PFS pages (page type 13), one page per range of EntriesPerPage
// page numbers; the list of those pages and each range's record total live in the table's
// page-map file. An entry of 0xFFFF means "not a page of this table"; on a row-start page
// the entry is its record count, on a varchar or BLOB value page its free bytes, on a
// continuation page 0.
//
// Invariants: range k of the map file stands for page numbers k x EntriesPerPage onward; a
// range total equals the sum of its row-start entries, because every change of a row-start
// entry goes through SetPageRecordCount; MaxPageNo of the map file is the covered page count
// (highest page ever added plus 1). Values read from a PFS page are checked before use: a
// PFS page of the wrong type or owner raises the damaged-database error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "VODDiskEngine.h"
#include "VODDiskEngineTableFiles.h"
#include "VODTypes.h"

enum TACRTablePageType : std::uint8_t { tptRowStart = 0, tptRowContinue = 1, tptVarchar = 2, tptBLOB = 3 };

inline constexpr std::uint16_t VODTablePageNotUsed = 0xFFFF;

// What the record and value layers know of their table: its identity, its page cache and
// how pages are re-read. The disk table object fills it.
struct TACRDiskTableContext {
    TACRPageManager* PageManager = nullptr;
    std::int32_t TableID = -1;
    std::string TableName;
    TACRIsPageSynchronizationRequired SyncCallback;
    std::int32_t RandomSearchRetryCount = 10;
    bool OpenedExclusively = false;
};

// The first slot 0 .. LastSlotNo of a table PFS page's data (entries at 0, two bits of kind
// per slot from KindsOffset) that is used, of kind Kind and has room for Limit: a row-start
// page with fewer than Limit records, any other page with at least Limit free bytes. -1 when
// there is none.
// From: the search may start there, every slot before it being known to have no room (it
// starts at the group of eight that holds From).
std::int32_t VODFindSlotWithRoom(const std::uint8_t* Data, std::int32_t KindsOffset, std::int32_t LastSlotNo,
                                 TACRTablePageType Kind, std::uint16_t Limit, std::int32_t From = 0);

// Raises the damaged-database error about Structure of table TableName on PageNo.
[[noreturn]] void VODRaiseDamagedTablePage(const std::string& TableName, const std::string& Structure,
                                           std::int32_t PageNo);

class TACRTablePageMapsManager {
public:
    // A missing page manager raises 10502; a table ID below 0 raises 10500.
    explicit TACRTablePageMapsManager(const TACRDiskTableContext& Table);

    // Opens the table's page-map file at its first page (UseCache: trust the loaded list).
    void OpenTablePageMapsManager(std::int32_t FirstPageNo, bool UseCache);
    void LoadFile(std::int32_t SessionID) { MapFile->LoadFile(SessionID); }
    void SaveFile(std::int32_t SessionID) { MapFile->SaveFile(SessionID); }
    std::unique_ptr<TACRTablePFSMapState> SaveState() const { return MapFile->SaveState(); }
    void SaveStateInto(TACRTablePFSMapState& State) const { MapFile->SaveStateInto(State); }
    void RestoreState(const TACRTablePFSMapState* State) { MapFile->RestoreState(State); }
    static void FreeState(std::unique_ptr<TACRTablePFSMapState>& State) { State.reset(); }

    // The sum of the range totals (64-bit).
    std::int64_t GetRecordCount() const { return MapFile->GetTableRecordCount(); }
    // Releases every page of the table and every PFS page in the session; empties the file.
    void Empty(std::int32_t SessionID);
    // A new page of the table (held by the caller), its kind set and its entry still 0xFFFF;
    // PFS pages are created as the ranges need them.
    TACRPage* AddPage(std::int32_t SessionID, TACRTablePageType Kind);
    // The page stops being the table's (entry 0xFFFF); the caller releases the page itself.
    void RemovePage(std::int32_t SessionID, std::int32_t PageNo, TACRTablePageType Kind);
    // Writes the kind bits (10512 for a page beyond the ranges).
    void SetPageType(std::int32_t SessionID, std::int32_t PageNo, TACRTablePageType Kind);
    // Writes the entry (10513); row-start entries move the range total by the difference.
    void SetPageRecordCount(std::int32_t SessionID, std::int32_t PageNo, std::uint16_t Value,
                            TACRTablePageType Kind);
    // The entry (10515 for a page beyond the ranges); with the kind as well.
    std::uint16_t GetPageRecordCount(std::int32_t SessionID, std::int32_t PageNo);
    void GetPageTypeAndRecordCount(std::int32_t SessionID, std::int32_t PageNo, std::uint16_t& Value,
                                   TACRTablePageType& Kind);
    // A held page of Kind with room (row-start: entry below Limit; values: entry at least
    // Limit), or a new page (Value 0xFFFF). Probes at most RandomSearchRetryCount ranges at
    // random when the table has more ranges than that.
    TACRPage* GetPageForAddingNewData(std::int32_t SessionID, TACRTablePageType Kind, std::uint16_t Limit,
                                      std::uint16_t& Value);
    // Row-start pages in file order; -1 when there is none.
    std::int32_t GetFirstRowBeginPageNo(std::int32_t SessionID);
    std::int32_t GetLastRowBeginPageNo(std::int32_t SessionID);
    std::int32_t GetNextRowBeginPageNo(std::int32_t SessionID, std::int32_t PageNo);
    std::int32_t GetPriorRowBeginPageNo(std::int32_t SessionID, std::int32_t PageNo);
    // Records on row-start pages before RecordID's page (-1 when the page is beyond the map).
    std::int64_t GetRecNoByRecordID(std::int32_t SessionID, const TACRRecordID& RecordID);
    // The row-start page holding record RecNo (from 0) and the record's position on it, or
    // page -1.
    TACRRecordID GetRecordIDByRecNo(std::int32_t SessionID, std::int64_t RecNo);

    // Keeps the table PFS page that the entry and kind writes fetch held until the outermost
    // scope ends, so that the writes of one record (its value pages' free bytes, its row
    // page's count) fetch the map page once, not once each. Only writes take the held page;
    // a write to another range gives it back and holds that range's page instead.
    class THoldMapPage {
    public:
        explicit THoldMapPage(TACRTablePageMapsManager& Manager) : manager_(Manager) { ++manager_.HoldDepth; }
        ~THoldMapPage();
        THoldMapPage(const THoldMapPage&) = delete;
        THoldMapPage& operator=(const THoldMapPage&) = delete;

    private:
        TACRTablePageMapsManager& manager_;
    };

    std::uint16_t GetEntriesPerPage() const { return EntriesPerPage; }
    TACRTablePFSMapFile& GetMapFile() { return *MapFile; }
    // Ranges examined by the last GetPageForAddingNewData, in order (for diagnostics).
    std::vector<std::int32_t> LastExaminedRanges;
    // Slots the last GetPageForAddingNewData read from table PFS pages (for diagnostics): how
    // much of the maps the remembered room spared it.
    std::int64_t LastExaminedSlots = 0;
    // Forgets where room was found; the next search reads every range from its first slot.
    void ForgetRoom() { Room.clear(); }

private:
    // The random source of probing, always seeded alike so that runs repeat. Made on the first
    // random probe: seeding walks the generator's whole state, a cost every open of the table
    // paid although most tables never have enough ranges to be probed at random.
    std::mt19937& Random();
    std::optional<std::mt19937> random_;

    // Fetches the PFS page of range Range (held), checked to be the table's PFS page.
    TACRPage* GetPFSPage(std::int32_t SessionID, std::int32_t Range);
    // The PFS page of Range for a change, marked dirty: the held page when a THoldMapPage
    // scope holds that range's page for the session, else a fresh fetch (kept as the held
    // page while a scope is open). GiveMapPage gives back a page taken so unless it is held.
    TACRPage* TakeMapPageForChange(std::int32_t SessionID, std::int32_t Range);
    void GiveMapPage(TACRPage* Page);
    struct TMapPageGiveBack;
    // Gives the held page back (nothing when none is held).
    void ReleaseHeldMapPage();
    struct THeldMapPage {
        TACRPage* Page = nullptr;
        std::int32_t Range = -1;
        std::int32_t PageNo = -1;
        std::int32_t SessionID = -1;
    };
    THeldMapPage Held;
    std::int32_t HoldDepth = 0;
    std::int32_t RangeOf(std::int32_t PageNo, std::int32_t Code) const;
    std::int32_t LastSlot(std::int32_t Range) const;
    std::uint16_t Entry(const std::uint8_t* Data, std::int32_t Slot) const;
    TACRTablePageType Kind(const std::uint8_t* Data, std::int32_t Slot) const;
    bool FindPageInPFSPage(const std::uint8_t* Data, std::int32_t LastSlotNo, TACRTablePageType Kind,
                           std::uint16_t Limit, std::int32_t& Slot, std::uint16_t& Value) const;
    // First (Up) or last row-start slot of Range within From..To, or -1.
    std::int32_t ScanRowStart(std::int32_t SessionID, std::int32_t Range, std::int32_t From, std::int32_t To,
                              bool Up);

    // Where room was last found, so that adding row after row does not read every full slot
    // before the open page again. A hint (Limit, From) of a kind in a range says: no slot of
    // that range before From is a page of the kind with room for Limit (row starts: fewer
    // than Limit records; values: at least Limit free bytes), so a search for a limit it
    // covers may start at From and still finds the first slot with room. Every entry or kind
    // written through this manager lowers the From of its range for the slot's kind to the
    // slot written; the hints are valid only for the session, stored data state and cancel count
    // they were found under and for the range's PFS page they were read from: another
    // session's view, a change set thrown away (rollback, failed statement) or a commit of
    // any program makes the next search start again from the first slot. (Another program
    // changes a table only under its lock, and every write of the table reads the stored
    // state after taking it.)
    struct TRoomHint {
        std::uint16_t Limit;
        std::int32_t From;
    };
    static constexpr int kRoomHintsPerKind = 8;
    struct TRangeRoom {
        std::int32_t PFSPageNo = -1;
        std::uint8_t Count[4] = {0, 0, 0, 0};
        std::uint8_t Next[4] = {0, 0, 0, 0};
        TRoomHint Hints[4][kRoomHintsPerKind] = {};
        // For each kind, a slot of that kind (-1: none) and its entry as this manager last
        // wrote or found them, valid as the hints are. A search whose hints start at that
        // slot and whose limit the entry meets takes the page without reading the range's
        // PFS page: adding row after row (and value after value) to the open page then reads
        // the map only to write the entry.
        std::int32_t KnownSlot[4] = {-1, -1, -1, -1};
        std::uint16_t KnownEntry[4] = {0, 0, 0, 0};
    };
    std::vector<TRangeRoom> Room;
    std::int32_t RoomSessionID = -1;
    std::uint32_t RoomState = 0;
    std::uint64_t RoomCancelStamp = 0;
    // The hints of Range for the session, forgotten first when what they were found under
    // has changed; none when the range's PFS page is not the one they were read from.
    TRangeRoom* RoomOf(std::int32_t SessionID, std::int32_t Range, std::int32_t PFSPageNo);
    // RoomOf in two steps: forgets every hint when what they were found under has changed,
    // then (without asking that again) the hints of Range, fresh when its PFS page is not the
    // one they were read from.
    void CheckRoom(std::int32_t SessionID);
    TRangeRoom* RangeRoom(std::int32_t Range, std::int32_t PFSPageNo);
    // Slot of Range written, a slot of kind Kind after the write: no hint for that kind may
    // claim the slot or a later one (a slot of another kind has room for none of its
    // searches, before the write or after), and the slot's entry is no longer known.
    void LowerRoom(std::int32_t Range, std::int32_t Slot, TACRTablePageType Kind);
    // Notes the entry and kind of Slot of Range as they now stand on the range's PFS page
    // PFSPageNo (nothing when the range has no hints read from that page).
    void NoteKnownEntry(std::int32_t Range, std::int32_t PFSPageNo, std::int32_t Slot, std::uint16_t Entry,
                        TACRTablePageType Kind);
    // The furthest slot a search of Room for Kind and Limit may start at.
    std::int32_t RoomFrom(const TRangeRoom& Room, TACRTablePageType Kind, std::uint16_t Limit) const;
    // Notes that no slot of Room before From has room of Kind for Limit.
    static void NoteRoom(TRangeRoom& Room, TACRTablePageType Kind, std::uint16_t Limit, std::int32_t From);
    // The ranges a search examines, in order (kept to spare an allocation per search).
    std::vector<std::int32_t> ProbeOrder;

    TACRDiskTableContext Table;
    TACRPageManager* PageManager;
    std::uint16_t EntriesPerPage;
    std::uint16_t KindsOffset;
    std::unique_ptr<TACRTablePFSMapFile> MapFile;
    std::int32_t RandomSearchRetryCount;
};
