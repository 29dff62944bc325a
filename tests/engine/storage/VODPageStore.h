// A page store for the page tests: images kept in a map by page number, numbers handed out
// upward from 0, and a record of every call the page manager makes into it, so a test can
// see what was read, written, initialised and released, and that every Lock had its Unlock.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

#include "VODPage.h"

class TTestPageStore : public TACRPageManager {
public:
    // Pages of PageSize bytes; with a header, 40 header bytes and UsePageHeaders set.
    explicit TTestPageStore(std::uint16_t pageSize = 64, bool withHeader = false) {
        PageSize = pageSize;
        PageHeaderSize = withHeader ? 40 : 0;
        PageDataSize = static_cast<std::uint16_t>(PageSize - PageHeaderSize);
        UsePageHeaders = withHeader;
    }
    ~TTestPageStore() noexcept(false) override {
        bool pending = ReleaseAllPages();
        if (pending) RaiseNotCommitted();
    }

    void Lock(bool) override { ++locks; }
    void Unlock() override { ++unlocks; }
    std::uint32_t UpdateState(TACRDBStateType) override { return ++state; }
    std::uint32_t GetState() override { return state; }

    void InternalInitPage(TACRPage& page) override {
        ++inits;
        page.AllocPageBuffer();
        page.OwnBuffer = true;
    }
    void InternalAddPage(TACRPage& page) override {
        if (refuseNumbers) return;
        page.PageNo = nextNo++;
        images[page.PageNo] = std::vector<std::uint8_t>(PageSize, 0);
        ++PageCount;
        page.AllocPageBuffer();
        page.OwnBuffer = true;
    }
    void InternalRemovePage(std::int32_t pageNo) override {
        removed.push_back(pageNo);
        images.erase(pageNo);
        --PageCount;
    }
    void InternalReadPage(TACRPage& page) override {
        ++reads;
        if (!page.PageBuffer || !page.OwnBuffer) {
            page.AllocPageBuffer();
            page.OwnBuffer = true;
        }
        if (failReads) {
            // A read that breaks off half-way: the buffer is partly overwritten.
            std::memset(page.PageBuffer, 0xEE, PageSize / 2u);
            throw std::runtime_error("read failed");
        }
        std::memcpy(page.PageBuffer, images.at(page.PageNo).data(), PageSize);
    }
    void InternalWritePage(TACRPage& page) override {
        written.push_back(page.PageNo);
        images.at(page.PageNo).assign(page.PageBuffer, page.PageBuffer + PageSize);
    }

    void SetCacheCapacity(std::int32_t capacity) { CacheCapacity = capacity; }
    // Evicted pages are kept and read into again, as the disk store has them.
    void ReuseEvictedPages() { ReusesEvictedPages = true; }

    // Puts a committed image of `fill` bytes under a new number and returns the number.
    std::int32_t Store(std::uint8_t fill) {
        std::int32_t n = nextNo++;
        images[n] = std::vector<std::uint8_t>(PageSize, fill);
        ++PageCount;
        return n;
    }

    std::map<std::int32_t, std::vector<std::uint8_t>> images;
    std::vector<std::int32_t> removed;
    std::vector<std::int32_t> written;
    std::int32_t nextNo = 0;
    std::uint32_t state = 0;
    int reads = 0;
    int inits = 0;
    int locks = 0;
    int unlocks = 0;
    bool refuseNumbers = false;
    bool failReads = false;
};
