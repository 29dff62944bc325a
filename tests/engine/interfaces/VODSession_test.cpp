#include "VODSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <string>

#include "TestFakes.h"
#include "VODExcept.h"

// This program replaces the global allocation functions so that every block handed back can
// be searched for a secret before it is released: that is how a test sees whether a password
// was left readable in freed memory.
namespace {

// The text searched for in released blocks (empty: no search), kept in static storage so
// that it never lies in a heap block itself.
char watchedText[64];
std::atomic<int> blocksHoldingWatchedText{0};

void Inspect(const void* block, std::size_t size) {
    const std::size_t length = std::strlen(watchedText);
    if (length == 0 || !block || size < length) return;
    if (memmem(block, size, watchedText, length)) ++blocksHoldingWatchedText;
}

void Watch(const char* text) {
    std::strncpy(watchedText, text, sizeof watchedText - 1);
    blocksHoldingWatchedText = 0;
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    if (block) Inspect(block, malloc_usable_size(block));
    std::free(block);
}
void operator delete(void* block, std::size_t size) noexcept {
    Inspect(block, size);
    std::free(block);
}

namespace {

// A session that tracks its connection and counts disconnects; nothing else is modelled.
class TTestSession : public testfakes::TUnusedSession {
public:
    ~TTestSession() override { SetConnected(false); }

    bool GetConnected() override { return connected; }
    void SetConnected(bool Value) override {
        connected = Value;
        if (disconnects && !Value) ++*disconnects;
    }

    bool connected = false;
    int* disconnects = nullptr;
};

std::int64_t SequenceValue(const TACRBaseSession& session, const std::string& name) {
    auto* object = dynamic_cast<TACRSessionNamedObjectSequenceValue*>(session.GetNamedObject(name));
    return object ? object->Value : -999;
}

TEST(BaseSession, StartsWithoutNamedObjectsAndWithoutId) {
    TTestSession session;
    EXPECT_EQ(session.SessionId, -1);
    EXPECT_TRUE(session.NamedObjects.empty());
    EXPECT_EQ(session.GetNamedObject("SEQ"), nullptr);
}

TEST(BaseSession, SequenceValuesAreKeptOncePerExactName) {
    TTestSession session;
    session.SetSequenceValue("Orders", 5);
    session.SetSequenceValue("Orders", 9);
    ASSERT_EQ(session.NamedObjects.size(), 1u);
    EXPECT_EQ(SequenceValue(session, "Orders"), 9);

    session.SetSequenceValue("ORDERS", -3);
    session.SetSequenceValue("Legs", INT64_MAX);
    ASSERT_EQ(session.NamedObjects.size(), 3u);
    EXPECT_EQ(SequenceValue(session, "Orders"), 9);
    EXPECT_EQ(SequenceValue(session, "ORDERS"), -3);
    EXPECT_EQ(SequenceValue(session, "Legs"), INT64_MAX);
    EXPECT_EQ(session.GetNamedObject("orders"), nullptr);
    EXPECT_EQ(session.NamedObjects[0]->Name, "Orders");
    EXPECT_EQ(session.NamedObjects[2]->Name, "Legs");
}

TEST(BaseSession, DatabaseOperationsOfTheBaseAreNotSupported) {
    TTestSession session;
    struct Case {
        std::int32_t code;
        void (*call)(TACRBaseSession&);
    };
    const Case cases[] = {
        {10888, [](TACRBaseSession& s) { s.CreateDatabase(); }},
        {10889, [](TACRBaseSession& s) { s.DeleteDatabase(); }},
        {10890, [](TACRBaseSession& s) { s.RenameDatabase("other.adb"); }},
    };
    for (const Case& c : cases) {
        try {
            c.call(session);
            ADD_FAILURE() << c.code << " was not raised";
        } catch (const EACRException& e) {
            EXPECT_EQ(e.NativeError, c.code);
            EXPECT_EQ(e.Message.rfind("Error - operation is not supported", 0), 0u) << e.Message;
        }
    }
    EXPECT_NO_THROW(session.ReceiveData("x", 1));
    EXPECT_NO_THROW(session.OnDisconnect());
    EXPECT_NO_THROW(session.RemoveAllLocks());
    EXPECT_NO_THROW(session.ClearCache());
}

TEST(BaseSession, AFreedSessionLeavesNoPasswordInReleasedMemory) {
    // Long passwords live in heap blocks of their own; the first one was shortened, which
    // leaves its old tail in the same block behind the new end.
    Watch("open-2026-");
    int disconnects = 0;
    auto* session = new TTestSession;
    session->disconnects = &disconnects;
    session->connected = true;
    session->CryptoParams.Password = "Sesame-open-2026-and-more-to-come";
    session->CryptoParams.Password = "Sesame";
    session->SecondarySettings.CryptoParams.Password = "Second-Sesame-open-2026-long-enough";
    session->SecondarySettings.Text = "settings";
    session->SetSequenceValue("S", 1);
    delete session;
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(blocksHoldingWatchedText.load(), 0);
    Watch("");
}

TEST(BaseSession, TheWatcherSeesAPasswordThatIsNotWiped) {
    // The same observation on a plain string shows that a left-over secret is caught.
    Watch("Sesame-open-2026");
    auto* text = new std::string("Sesame-open-2026-and-more-to-come");
    delete text;
    EXPECT_EQ(blocksHoldingWatchedText.load(), 1);
    Watch("");
}

TEST(BaseSession, AShortPasswordInsideTheSessionIsWipedToo) {
    // A short text is kept inside the session object itself: build the session in storage
    // the test owns and look at that storage after the destructor ran.
    alignas(TTestSession) unsigned char storage[sizeof(TTestSession)];
    auto* session = new (storage) TTestSession;
    session->CryptoParams.Password = "Pw-1x7";
    session->SecondarySettings.CryptoParams.Password = "Pw-2y8";
    ASSERT_NE(memmem(storage, sizeof storage, "Pw-1x7", 6), nullptr);
    session->~TTestSession();
    EXPECT_EQ(memmem(storage, sizeof storage, "Pw-1x7", 6), nullptr);
    EXPECT_EQ(memmem(storage, sizeof storage, "Pw-2y8", 6), nullptr);
}

}  // namespace
