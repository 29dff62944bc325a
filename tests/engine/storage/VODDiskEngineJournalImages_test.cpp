// What an apply's rollback journal holds: the old image of every page the apply overwrites
// that held committed data (the header, changed pages, the map pages of released pages), and
// nothing of pages it does not overwrite (a released page stays as it was) or whose old
// content nothing refers to (pages allocated by the change itself). The journal is read back
// from its file, in its documented layout, at the moment the apply has written everything.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VODDiskEngine.h"
#include "VODDiskEngineJournal.h"
#include "VODPage.h"

namespace {

constexpr std::int32_t S = 1;
constexpr std::uint16_t kPageSize = 1024;
constexpr std::uint16_t kExtent = 8;

std::string TempPath() {
    char name[] = "/tmp/orvale_journal_images_XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return name;
}

template <class T>
T Get(const std::vector<char>& Bytes, std::size_t At) {
    T value;
    std::memcpy(&value, Bytes.data() + At, sizeof value);
    return value;
}

// A disk page manager that, at the end of each apply, notes which pages the journal holds
// old images of (page numbers as stored, -1 the header region) before the journal goes.
class TImageRecordingPages : public TACRDiskPageManager {
public:
    TImageRecordingPages() : TACRDiskPageManager(TACRLockParams{}) {}
    std::vector<std::int32_t> Imaged;

protected:
    void EndApply(bool Durable) override {
        Imaged.clear();
        std::ifstream in(VODJournalFileName(DatabaseFile), std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Head of 44 bytes, then records: PageNo int32, Size uint32, CRC uint32, Size bytes.
        for (std::size_t at = 44; at + 12 <= bytes.size();) {
            Imaged.push_back(Get<std::int32_t>(bytes, at));
            at += 12 + Get<std::uint32_t>(bytes, at + 4);
        }
        TACRDiskPageManager::EndApply(Durable);
    }
};

void Fill(TACRPage* Page, std::uint8_t Value) {
    Page->SetIsDirty(true);
    std::memset(Page->GetPageData(), Value, 16);
}

class JournalImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        pages->CreateAndOpenDatabase(path, u"", kPageSize, kExtent);
        for (int i = 0; i < 40; ++i) {
            TACRPage* page = pages->AddPage(S);
            Fill(page, 1);
            numbers.push_back(page->PageNo);
            pages->PutPage(page);
        }
        pages->ApplyChanges(S);
    }
    void TearDown() override {
        pages->CloseDatabase();
        std::remove(path.c_str());
        std::remove((path + "-journal").c_str());
    }
    std::set<std::int32_t> ImagedSet() const { return {pages->Imaged.begin(), pages->Imaged.end()}; }

    std::string path = TempPath();
    // Held by pointer: the page manager's destructor may report, a test fixture's may not.
    std::unique_ptr<TImageRecordingPages> pages = std::make_unique<TImageRecordingPages>();
    std::vector<std::int32_t> numbers;
};

TEST_F(JournalImagesTest, AChangedPageAndTheHeaderAreImagedOnceFreshPagesNot) {
    const std::int32_t changed = numbers[5];
    TACRPage* page = pages->GetPage(S, changed);
    Fill(page, 2);
    pages->PutPage(page);
    TACRPage* fresh = pages->AddPage(S);
    Fill(fresh, 3);
    const std::int32_t freshNo = fresh->PageNo;
    pages->PutPage(fresh);
    pages->ApplyChanges(S);

    const std::set<std::int32_t> imaged = ImagedSet();
    // The header region may come twice: a journal the build began holds it as the build and
    // as the apply found it. Every page comes once.
    const auto headers = std::count(pages->Imaged.begin(), pages->Imaged.end(), -1);
    EXPECT_LE(headers, 2);
    EXPECT_EQ(imaged.size() - 1, pages->Imaged.size() - static_cast<std::size_t>(headers)) << "a page imaged twice";
    EXPECT_TRUE(imaged.count(-1));
    EXPECT_TRUE(imaged.count(changed));
    EXPECT_FALSE(imaged.count(freshNo));
    for (std::int32_t n : numbers) {
        if (n != changed) {
            EXPECT_FALSE(imaged.count(n)) << "untouched page " << n;
        }
    }
}

// A released page in the middle of the file is only marked free: its bytes stay, so the
// journal needs the map pages that record it, not the page.
TEST_F(JournalImagesTest, AReleasedPageIsNotImagedButItsMapPagesAre) {
    const std::int32_t released = numbers[10];
    pages->RemovePage(S, released);
    pages->ApplyChanges(S);

    const std::set<std::int32_t> imaged = ImagedSet();
    EXPECT_FALSE(imaged.count(released));
    EXPECT_TRUE(imaged.count(0)) << "the PFS page";
    EXPECT_TRUE(imaged.count(-1));
    for (std::int32_t n : numbers) EXPECT_FALSE(imaged.count(n)) << n;
}

// Released pages at the end of the file are cut off: their bytes go, so the cut images them
// first (the kill tests of the journal check that a rollback then puts them back).
TEST_F(JournalImagesTest, ReleasedPagesCutOffTheEndAreImagedBeforeTheCut) {
    std::vector<char> before;
    {
        std::ifstream in(path, std::ios::binary);
        before.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::vector<std::int32_t> last(numbers.end() - 3, numbers.end());
    for (std::int32_t n : last) pages->RemovePage(S, n);
    pages->ApplyChanges(S);

    const std::set<std::int32_t> imaged = ImagedSet();
    for (std::int32_t n : last) EXPECT_TRUE(imaged.count(n)) << n;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_LT(after.size(), before.size()) << "the release did not cut the file";
}

}  // namespace
