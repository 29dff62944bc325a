/*
 * Pins down the observable behaviour of TACRVariant, a typed value that owns or borrows one data
 * buffer, has a null state and converts between types. Values are set through typed setters,
 * SetData, Assign, LoadFromStream or class-library variants, then checked by type, size, raw bytes
 * and buffer address. Address comparisons carry much of the meaning: an equal address shows reuse
 * or borrowing, a different one shows an independent block. Refusals are checked by native error
 * code through NativeErrorOf. The tests share no values, so they can run in any order; within a
 * test, later steps often depend on the state left by earlier ones.
 */
#include "VODVariant.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Streams.h"
#include "TestSupport.h"
#include "VODConst.h"
#include "VODExcept.h"
#include "VODMemory.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::NativeErrorOf;

// Gives the in-memory bytes as a vector that can be compared directly. A value without a buffer
// gives an empty vector, so the pointer is tested before any arithmetic on it.
Bytes DataOf(const TACRVariant& v) {
    const auto* p = static_cast<const std::uint8_t*>(v.GetDataBuffer());
    return p ? Bytes(p, p + v.GetDataSize()) : Bytes();
}

// Reads the stream's memory from its start rather than from the current position, and copies it
// because the stream is gone on return.
Bytes StreamFormOf(const TACRVariant& v) {
    vcl::TMemoryStream stream;
    v.SaveToStream(stream);
    return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

// A memory stream holding `bytes`, positioned at its start.
struct StoredForm {
    explicit StoredForm(const Bytes& bytes) {
        stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        // Writing leaves the position after the last byte, so without this step a load would find
        // nothing left to read.
        stream.SetPosition(0);
    }
    vcl::TMemoryStream stream;
};

TEST(TypedValue, NewValueIsNullWithItsType) {
    TACRVariant v(bftDouble);
    EXPECT_TRUE(v.GetIsNull());
    EXPECT_EQ(v.GetDataType(), bftDouble);
    EXPECT_EQ(v.GetDataSize(), 0);
    EXPECT_EQ(v.GetDataBuffer(), nullptr);
    // Reading a null number is an error, not a zero. The same code 30016 is expected wherever a
    // null value is asked for a number.
    EXPECT_EQ(NativeErrorOf([&] { v.GetDataAsDouble(); }), 30016);
}

TEST(TypedValue, InMemoryFormOfEveryFixedAndTextType) {
    struct Case {
        const char* name;
        // Lambdas without captures convert to plain function pointers, so a row's setter must not
        // capture anything.
        void (*set)(TACRVariant&);
        TACRBaseFieldType type;
        Bytes data;
    };
    // The expected bytes are little-endian: 0x1234 is stored as 34 12, and the date 693594 is
    // 0x0A955A, hence 5A 95 0A 00. Logical takes two bytes, extended ten, and currency has the
    // form of a double (0.5 is 0x3FE0000000000000). Text includes its terminator, one byte for
    // narrow and two for wide.
    const Case cases[] = {
        {"int8", [](TACRVariant& v) { v.SetDataAsSignedInt8(-2); }, bftSignedInt8, {0xFE}},
        {"int16", [](TACRVariant& v) { v.SetDataAsSignedInt16(0x1234); }, bftSignedInt16, {0x34, 0x12}},
        {"int32", [](TACRVariant& v) { v.SetDataAsSignedInt32(5); }, bftSignedInt32, {5, 0, 0, 0}},
        {"int64", [](TACRVariant& v) { v.SetDataAsSignedInt64(-1); }, bftSignedInt64, Bytes(8, 0xFF)},
        {"uint8", [](TACRVariant& v) { v.SetDataAsUnsignedInt8(200); }, bftUnsignedInt8, {200}},
        {"uint16", [](TACRVariant& v) { v.SetDataAsUnsignedInt16(0xBEEF); }, bftUnsignedInt16, {0xEF, 0xBE}},
        {"uint32", [](TACRVariant& v) { v.SetDataAsUnsignedInt32(0xDEADBEEF); }, bftUnsignedInt32, {0xEF, 0xBE, 0xAD, 0xDE}},
        {"single", [](TACRVariant& v) { v.SetDataAsSingle(1.0f); }, bftSingle, {0, 0, 0x80, 0x3F}},
        {"double", [](TACRVariant& v) { v.SetDataAsDouble(-2.0); }, bftDouble, {0, 0, 0, 0, 0, 0, 0, 0xC0}},
        {"extended", [](TACRVariant& v) { v.SetDataAsExtended(1.0L); }, bftExtended, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
        {"date", [](TACRVariant& v) { v.SetDataAsVODDate(693594); }, bftDate, {0x5A, 0x95, 0x0A, 0x00}},
        {"time", [](TACRVariant& v) { v.SetDataAsVODTime(-1); }, bftTime, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"datetime", [](TACRVariant& v) { v.SetDataAsVODDateTime({1, 2}); }, bftDateTime, {1, 0, 0, 0, 2, 0, 0, 0}},
        {"logical", [](TACRVariant& v) { v.SetDataAsBoolean(1); }, bftLogical, {1, 0}},
        {"currency", [](TACRVariant& v) { v.SetDataAsCurrency(0.5); }, bftCurrency, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}},
        {"string", [](TACRVariant& v) { v.SetDataAsString("AB"); }, bftVarchar, {'A', 'B', 0}},
        {"wide", [](TACRVariant& v) { v.SetDataAsWideString(u"A\u20AC"); }, bftWideVarchar, {'A', 0, 0xAC, 0x20, 0, 0}},
    };
    for (const Case& c : cases) {
        // A fresh value for each row matters: one that already had a type would convert the input
        // to that type instead of adopting the setter's.
        TACRVariant v;
        c.set(v);
        EXPECT_FALSE(v.GetIsNull()) << c.name;
        EXPECT_EQ(v.GetDataType(), c.type) << c.name;
        EXPECT_EQ(DataOf(v), c.data) << c.name;
    }
}

TEST(TypedValue, EmptyTextIsNoBuffer) {
    // For these two types empty text and null are the same state. The text getter still answers
    // with an empty string, while a numeric getter raises the null error.
    for (TACRBaseFieldType type : {bftVarchar, bftUnknown}) {
        TACRVariant v(type);
        v.SetDataAsString("");
        EXPECT_TRUE(v.GetIsNull());
        EXPECT_EQ(v.GetDataBuffer(), nullptr);
        EXPECT_EQ(v.GetDataAsString(), "");
        EXPECT_EQ(NativeErrorOf([&] { v.GetDataAsSignedInt32(); }), 30016);
    }
    // These types refuse empty text with 30052. The refusal leaves the value null and its type
    // unchanged.
    for (TACRBaseFieldType type : {bftChar, bftWideVarchar}) {
        TACRVariant v(type);
        EXPECT_EQ(NativeErrorOf([&] { v.SetDataAsString(""); }), 30052);
        EXPECT_TRUE(v.GetIsNull());
        EXPECT_EQ(v.GetDataType(), type);
    }
}

TEST(TypedValue, AFixedTypeConvertsWhatItIsGiven) {
    TACRVariant d(bftDouble);
    // The type given at construction wins over the setter's: the integer 7 is stored as the double
    // 7.0.
    d.SetDataAsSignedInt32(7);
    EXPECT_EQ(d.GetDataType(), bftDouble);
    EXPECT_EQ(d.GetDataAsDouble(), 7.0);

    // With no type given, the value adopts the type of the first setter used.
    TACRVariant u;
    u.SetDataAsSignedInt32(7);
    EXPECT_EQ(u.GetDataType(), bftSignedInt32);

    TACRVariant i(bftSignedInt32);
    i.SetDataAsString("42");
    EXPECT_EQ(i.GetDataType(), bftSignedInt32);
    EXPECT_EQ(i.GetDataAsSignedInt32(), 42);
    // A failed conversion also loses the earlier 42: the value ends up null, but it keeps its
    // integer type.
    EXPECT_EQ(NativeErrorOf([&] { i.SetDataAsString("x"); }), 30051);
    EXPECT_TRUE(i.GetIsNull());
    EXPECT_EQ(i.GetDataType(), bftSignedInt32);

    // A BLOB value takes the type of what it is given.
    TACRVariant blob(bftClob);
    blob.SetDataAsString("memo");
    EXPECT_EQ(blob.GetDataType(), bftVarchar);
}

TEST(TypedValue, OwnFixedTypeIsWrittenInPlace) {
    TACRVariant v;
    v.SetDataAsSignedInt64(1);
    const void* buffer = v.GetDataBuffer();
    v.SetDataAsSignedInt64(2);
    // Setting a value of the type already held does not allocate. A pointer fetched earlier
    // therefore stays valid but now sees the new number.
    EXPECT_EQ(v.GetDataBuffer(), buffer);
    EXPECT_EQ(v.GetDataAsSignedInt64(), 2);
}

TEST(TypedValue, SetNullKeepsBufferClearReleasesIt) {
    TACRVariant v;
    v.SetDataAsSignedInt32(9);
    v.SetNull();
    EXPECT_TRUE(v.GetIsNull());
    // A non-null buffer pointer does not prove that there is a value, since SetNull leaves the
    // block in place. GetIsNull is the test to use.
    EXPECT_NE(v.GetDataBuffer(), nullptr);
    EXPECT_EQ(v.GetDataType(), bftSignedInt32);
    v.Clear(bftDate);
    EXPECT_EQ(v.GetDataBuffer(), nullptr);
    EXPECT_EQ(v.GetDataType(), bftDate);
    EXPECT_EQ(v.GetDataSize(), 0);
}

TEST(TypedValue, ClearKeepingBufferIsNullAndTheNextCopyOfThatSizeReusesTheBuffer) {
    std::int64_t seven = 7, eight = 8;
    TACRVariant v;
    // The last two arguments decide ownership: true, false copies the bytes; false, false borrows
    // the caller's buffer; false, true takes it over.
    v.SetData(&seven, 8, bftSignedInt64, true, false);
    const void* buffer = v.GetDataBuffer();
    v.ClearKeepingBuffer(bftVarchar);
    EXPECT_TRUE(v.GetIsNull());
    EXPECT_EQ(v.GetDataType(), bftVarchar);
    EXPECT_EQ(v.GetDataSize(), 0);
    // The kept block is 8 bytes and so is the new data, so the address must not change, even
    // though the type went to bftVarchar and back in between.
    v.SetData(&eight, 8, bftSignedInt64, true, false);
    EXPECT_EQ(v.GetDataBuffer(), buffer);
    EXPECT_EQ(v.GetDataAsSignedInt64(), 8);

    // Another size gets a buffer of that size.
    char text[] = "abc";
    v.ClearKeepingBuffer(bftVarchar);
    // Only the three letters are passed, without a terminator, so the result is checked with
    // memcmp and not read as text. The 8-byte block is not kept for the smaller data: the new one
    // measures exactly 3.
    v.SetData(text, 3, bftVarchar, true, false);
    EXPECT_EQ(MemoryManager.GetMemoryBufferSize(v.GetDataBuffer()), 3);
    EXPECT_EQ(v.GetDataSize(), 3);
    EXPECT_EQ(std::memcmp(v.GetDataBuffer(), "abc", 3), 0);

    // A borrowed buffer is let go, never written: the owner's value stays.
    TACRVariant owner;
    owner.SetDataAsSignedInt64(5);
    TACRVariant borrower;
    borrower.Assign(owner, false);
    borrower.ClearKeepingBuffer(bftSignedInt64);
    EXPECT_EQ(borrower.GetDataBuffer(), nullptr);
    EXPECT_FALSE(borrower.IsBorrowed());
    // Having let go of the owner's block, the borrower has nothing to reuse, so this copy must
    // allocate. Writing through the old address would turn the owner's 5 into 7.
    borrower.SetData(&seven, 8, bftSignedInt64, true, false);
    EXPECT_NE(borrower.GetDataBuffer(), owner.GetDataBuffer());
    EXPECT_EQ(owner.GetDataAsSignedInt64(), 5);
    EXPECT_EQ(borrower.GetDataAsSignedInt64(), 7);
}

TEST(TypedValue, BorrowedBufferIsNeverWritten) {
    TACRVariant source;
    source.SetDataAsSignedInt32(10);
    TACRVariant copy;
    copy.Assign(source, false);
    EXPECT_TRUE(copy.IsBorrowed());
    EXPECT_EQ(copy.GetDataBuffer(), source.GetDataBuffer());
    // An owned buffer of this type would be written in place. Because this one is borrowed, the
    // setter must give the copy its own block first, which also ends the borrowing.
    copy.SetDataAsSignedInt32(11);
    EXPECT_EQ(source.GetDataAsSignedInt32(), 10);
    EXPECT_EQ(copy.GetDataAsSignedInt32(), 11);
    EXPECT_FALSE(copy.IsBorrowed());

    TACRVariant sized;
    sized.Assign(source, false);
    // Resizing counts as a write too: the value moves to a block of its own and the lender's block
    // stays as it was.
    sized.SetDataSize(16);
    EXPECT_NE(sized.GetDataBuffer(), source.GetDataBuffer());
    EXPECT_EQ(source.GetDataAsSignedInt32(), 10);
}

TEST(TypedValue, CallerBufferCanBeBorrowedOrTaken) {
    char text[] = "xyz";
    TACRVariant borrowed;
    // The size 4 counts the terminator. The array must outlive the value, which only points at it.
    borrowed.SetData(text, 4, bftVarchar, false, false);
    EXPECT_TRUE(borrowed.IsBorrowed());
    EXPECT_EQ(borrowed.GetDataAsString(), "xyz");

    // A block that is handed over has to come from MemoryManager, because the value releases it
    // later. The test must not free it itself.
    void* block = MemoryManager.GetMem(4);
    std::memcpy(block, "abc", 4);
    TACRVariant owner;
    owner.SetData(block, 4, bftVarchar, false, true);
    EXPECT_FALSE(owner.IsBorrowed());
    EXPECT_EQ(owner.GetDataAsString(), "abc");

    TACRVariant copied;
    copied.SetData(text, 4, bftVarchar, true, false);
    EXPECT_NE(copied.GetDataBuffer(), static_cast<const void*>(text));
    // Changing the caller's array after the copy shows that the value no longer depends on it.
    text[0] = 'q';
    EXPECT_EQ(copied.GetDataAsString(), "xyz");
    const void* reused = copied.GetDataBuffer();
    copied.SetData(text, 4, bftVarchar, true, false);  // same size: the owned buffer is reused
    EXPECT_EQ(copied.GetDataBuffer(), reused);
    EXPECT_EQ(copied.GetDataAsString(), "qyz");
}

TEST(TypedValue, HandedBuffersAndCopiesOut) {
    TACRVariant v(bftSignedInt16);
    void* block = MemoryManager.GetMem(2);
    std::memcpy(block, "\x01\x02", 2);
    // The block is taken over without changing the type, so bytes 01 02 read as the 16-bit number
    // 0x0201.
    v.InternalSetBuffer(block, 2);
    EXPECT_FALSE(v.GetIsNull());
    EXPECT_FALSE(v.IsBorrowed());
    EXPECT_EQ(v.GetDataAsSignedInt16(), 0x0201);

    std::uint8_t out[2] = {0, 0};
    // The second argument limits the bytes copied: 1 leaves out[1] untouched, and -1 copies the
    // whole data.
    EXPECT_TRUE(v.CopyDataToAddress(out, 1));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 0);
    EXPECT_TRUE(v.CopyDataToAddress(out, -1));
    EXPECT_EQ(out[1], 2);

    v.InternalSetBuffer(nullptr, 0);  // the previous block is released, the value cleared
    EXPECT_TRUE(v.GetIsNull());
    EXPECT_EQ(v.GetDataType(), bftSignedInt16);
    // With a null value there is nothing to copy, and the false result tells the caller so.
    EXPECT_FALSE(v.CopyDataToAddress(out, -1));

    // Giving a null value a size makes it non-null, even at 8 bytes for a 16-bit type. Size 0
    // makes it null again.
    v.SetDataSize(8);
    EXPECT_FALSE(v.GetIsNull());
    EXPECT_EQ(v.GetDataSize(), 8);
    v.SetDataSize(0);
    EXPECT_TRUE(v.GetIsNull());
}

TEST(TypedValue, BlobCopiesKeepTheirTwoTrailingZeros) {
    // The block has 3 data bytes and 2 zero bytes after them, while SetData is told only about the
    // 3.
    void* block = MemoryManager.AllocMem(5);
    std::memcpy(block, "abc", 3);
    TACRVariant blob;
    blob.SetData(block, 3, bftBlob, false, true);
    TACRVariant copy;
    copy.Assign(blob, true);
    EXPECT_FALSE(copy.IsBorrowed());
    EXPECT_EQ(copy.GetDataSize(), 3);
    // The copy's block is two bytes larger than its reported size: 3 + 2 = 5. Code that sizes a
    // BLOB block from GetDataSize alone would leave out the trailing zeros.
    EXPECT_EQ(MemoryManager.GetMemoryBufferSize(copy.GetDataBuffer()), 5);
    EXPECT_EQ(std::memcmp(copy.GetDataBuffer(), "abc\0\0", 5), 0);
    EXPECT_EQ(copy.GetDataAsString(), "abc");
    EXPECT_EQ(copy.StrLen(), 3);
}

TEST(TypedValue, CopyIntoAValueWithABufferGivesAnIndependentEqualValue) {
    // Same size, same type: the copy is equal and does not follow later changes.
    TACRVariant source;
    source.SetDataAsSignedInt32(7);
    TACRVariant dest;
    dest.SetDataAsSignedInt32(5);
    dest.Assign(source, true);
    // The source is changed after the copy, so a shared buffer would show up here as 9 instead of
    // 7.
    source.SetDataAsSignedInt32(9);
    EXPECT_EQ(dest.GetDataAsSignedInt32(), 7);
    EXPECT_FALSE(dest.IsBorrowed());
    EXPECT_NE(dest.GetDataBuffer(), source.GetDataBuffer());

    // Same size, another type: the type comes along ("abcdefg" and a double are 8 bytes).
    TACRVariant text;
    text.SetDataAsString("abcdefg");
    TACRVariant number;
    number.SetDataAsDouble(2.5);
    text.Assign(number, true);
    EXPECT_EQ(text.GetDataType(), bftDouble);
    EXPECT_EQ(text.GetDataAsDouble(), 2.5);

    // A BLOB over a BLOB block of the same size: the two trailing zeros are written again.
    auto blobOf = [](const char* bytes) {
        void* block = MemoryManager.AllocMem(5);
        std::memcpy(block, bytes, 5);
        auto value = std::make_unique<TACRVariant>();
        value->SetData(block, 3, bftBlob, false, true);
        return value;
    };
    // The old block ends in two exclamation marks. Reusing it and copying only the 3 data bytes
    // would leave them there and fail the 5-byte comparison.
    auto old = blobOf("xyz!!");
    auto fresh = blobOf("abc\0\0");
    old->Assign(*fresh, true);
    EXPECT_EQ(std::memcmp(old->GetDataBuffer(), "abc\0\0", 5), 0);
    EXPECT_EQ(old->GetDataSize(), 3);

    // A borrowed buffer is left alone: the copy takes a block of its own.
    TACRVariant lender;
    lender.SetDataAsSignedInt32(1);
    TACRVariant borrower;
    borrower.Assign(lender, false);
    // Both values are 4 bytes, so a check on size alone would allow reuse and overwrite the
    // lender's 1 with 9. Ownership has to be checked as well.
    borrower.Assign(source, true);
    EXPECT_EQ(lender.GetDataAsSignedInt32(), 1);
    EXPECT_EQ(borrower.GetDataAsSignedInt32(), 9);
    EXPECT_FALSE(borrower.IsBorrowed());

    // Copying back a value that borrows this value's own block, into a block of another
    // size (a BLOB copy takes two bytes more), reads the source before the block goes.
    TACRVariant owner;
    char bytes[] = {'q', 'r', 's'};
    owner.SetData(bytes, 3, bftBlob, true, false);
    TACRVariant borrowing;
    borrowing.Assign(owner, false);
    // After this call the borrowing value must not be read, since the block it points at belonged
    // to the owner, which now holds another.
    owner.Assign(borrowing, true);
    EXPECT_EQ(owner.GetDataSize(), 3);
    EXPECT_EQ(std::memcmp(owner.GetDataBuffer(), "qrs\0\0", 5), 0);
    EXPECT_FALSE(owner.IsBorrowed());

    // A NULL source makes the value NULL whatever buffer it had.
    TACRVariant null(bftSignedInt32);
    dest.Assign(null, true);
    EXPECT_TRUE(dest.GetIsNull());
}

TEST(TypedValue, TextReadsStopAtTheTerminatorOrTheData) {
    TACRVariant wide;
    wide.SetDataAsWideString(u"\u00E9");
    EXPECT_EQ(wide.GetDataAsWideString(), u"\u00E9");
    // StrLen counts characters, not bytes: this one character takes two bytes of data.
    EXPECT_EQ(wide.StrLen(), 1);

    char memo[] = {'h', 'i', 0, 'x'};
    TACRVariant clob;
    clob.SetData(memo, 4, bftClob, false, false);
    // The expected string is built with an explicit length, as the constructor would otherwise
    // stop at the zero in the middle.
    EXPECT_EQ(clob.GetDataAsString(), std::string("hi\0x", 4));  // BLOB data is read whole
    EXPECT_EQ(clob.StrLen(), 4);

    TACRVariant number(bftSignedInt32);
    // A value that is not text reports -1, which keeps it distinct from text of length zero.
    EXPECT_EQ(number.StrLen(), -1);
}

TEST(TypedValue, CastChangesTypeOrFailsWithoutTouchingTheValue) {
    TACRVariant v;
    v.SetDataAsString("AB");
    const void* buffer = v.GetDataBuffer();
    // Varchar and char share one in-memory form, so this cast changes only the type and keeps the
    // same block.
    v.Cast(bftChar);
    EXPECT_EQ(v.GetDataType(), bftChar);
    EXPECT_EQ(v.GetDataBuffer(), buffer);

    EXPECT_EQ(NativeErrorOf([&] { v.Cast(bftSignedInt32); }), 30051);
    EXPECT_EQ(v.GetDataType(), bftChar);
    EXPECT_EQ(v.GetDataAsString(), "AB");

    // Unlike Cast, which raised 30051 and kept the text, SetDataType always ends with the
    // requested type and gives up the data when it cannot be converted.
    v.SetDataType(bftSignedInt32);  // the failure is swallowed
    EXPECT_TRUE(v.GetIsNull());
    EXPECT_EQ(v.GetDataType(), bftSignedInt32);

    TACRVariant n;
    n.SetDataAsString("12");
    // When the conversion succeeds the data survives the change of type: the text 12 becomes the
    // number 12.
    n.SetDataType(bftUnsignedInt8);
    EXPECT_EQ(n.GetDataAsUnsignedInt8(), 12);
}

TEST(TypedValue, GettersConvertWithoutChangingTheValue) {
    TACRVariant v;
    v.SetDataAsSignedInt32(-5);
    EXPECT_EQ(v.GetDataAsString(), "-5");
    EXPECT_EQ(v.GetDataAsWideString(), u"-5");
    EXPECT_EQ(v.GetDataAsExtended(), -5.0L);
    // Only the low byte is kept: -5 ends in 0xFB, which is 251.
    EXPECT_EQ(v.GetDataAsUnsignedInt8(), 251);  // signed narrowing is unchecked
    EXPECT_EQ(v.GetDataType(), bftSignedInt32);

    TACRVariant t;
    t.SetDataAsTDateTime(vcl::EncodeDate(2024, 2, 29) + vcl::EncodeTime(6, 30, 0, 0));
    // The time part is in milliseconds since midnight: 6.5 hours * 3600 * 1000 = 23400000. The
    // date getter then drops that part.
    EXPECT_EQ(t.GetDataAsVODDateTime().Time, 23400000);
    EXPECT_EQ(t.GetDataAsTDate(), vcl::EncodeDate(2024, 2, 29));
}

TEST(TypedValue, StreamFormByteForByte) {
    TACRVariant nullInt(bftSignedInt32);
    // The layout is a type byte, a null marker, a 4-byte little-endian size and the data. A null
    // value stops after the marker, here 0xFF, and has no size field.
    EXPECT_EQ(StreamFormOf(nullInt), (Bytes{0x07, 0xFF}));
    TACRVariant five;
    five.SetDataAsSignedInt32(5);
    EXPECT_EQ(StreamFormOf(five), (Bytes{0x07, 0x00, 4, 0, 0, 0, 5, 0, 0, 0}));
    TACRVariant ab;
    ab.SetDataAsString("AB");
    // The stored size includes the terminator, so two letters give 3.
    EXPECT_EQ(StreamFormOf(ab), (Bytes{0x03, 0x00, 3, 0, 0, 0, 0x41, 0x42, 0x00}));
}

TEST(TypedValue, StreamFormRoundTrips) {
    TACRVariant a, b, c, d, e, f;
    a.SetDataAsWideString(u"wide");
    b.SetDataAsExtended(-1.5e300L);
    c.SetDataAsVODDateTime({700000, 1});
    d.SetDataAsBoolean(0xFFFF);
    // The zero in the middle checks that BLOB data is saved by its size and not cut off as text
    // would be.
    char memo[] = {1, 0, 2};
    e.SetData(memo, 3, bftBlob, true, false);
    // f stays a null bftUnknown
    for (TACRVariant* v : {&a, &b, &c, &d, &e, &f}) {
        StoredForm form(StreamFormOf(*v));
        // The target starts as a double, so a matching type afterwards can only have come from the
        // stream.
        TACRVariant loaded(bftDouble);
        loaded.LoadFromStream(form.stream);
        EXPECT_EQ(loaded.GetDataType(), v->GetDataType());
        EXPECT_EQ(loaded.GetIsNull(), v->GetIsNull());
        EXPECT_EQ(DataOf(loaded), DataOf(*v));
        // A load must consume exactly its own bytes, or a value stored directly after it would be
        // read from the wrong place.
        EXPECT_EQ(form.stream.Position(), form.stream.Size());
    }
}

TEST(TypedValue, AnyNonZeroNullMarkerLoadsNull) {
    // Saving writes 0xFF as the marker, but loading accepts 1 as well. The form ends there, so the
    // loader must not look for a size once it knows the value is null.
    StoredForm form({0x0D, 0x01});
    TACRVariant v;
    v.SetDataAsString("old");
    v.LoadFromStream(form.stream);
    EXPECT_TRUE(v.GetIsNull());
    EXPECT_EQ(v.GetDataType(), bftDouble);
}

TEST(TypedValue, DamagedStreamFormsAreRefusedWithTheItemsCode) {
    struct Case {
        const char* what;
        Bytes form;
        std::int32_t code;
    };
    // The codes follow the reading order: 10183 for the type, 10184 for the null marker, 10185 for
    // the size and 10186 for the terminator. A size must be positive, fit in what is left of the
    // stream, equal the width of a fixed type and be even for wide text.
    const Case cases[] = {
        {"empty stream", {}, 10183},
        {"type beyond the last", {26, 0}, 10183},
        {"no null marker", {7}, 10184},
        {"short size", {7, 0, 4, 0}, 10185},
        {"size zero", {7, 0, 0, 0, 0, 0}, 10185},
        {"negative size", {7, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 10185},
        {"size beyond the stream", {18, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2}, 10185},
        {"int32 of 3 bytes", {7, 0, 3, 0, 0, 0, 1, 2, 3}, 10185},
        {"odd wide text", {4, 0, 3, 0, 0, 0, 'A', 0, 0}, 10185},
        {"text without terminator", {3, 0, 2, 0, 0, 0, 'A', 'B'}, 10186},
        {"wide text without terminator", {4, 0, 4, 0, 0, 0, 'A', 0, 'B', 0}, 10186},
    };
    for (const Case& c : cases) {
        StoredForm form(c.form);
        TACRVariant v;
        EXPECT_EQ(NativeErrorOf([&] { v.LoadFromStream(form.stream); }), c.code) << c.what;
        EXPECT_TRUE(v.GetIsNull()) << c.what;
    }
}

TEST(TypedValue, BinaryHashIsTheFieldCrcOfTheDataAsZlibComputesIt) {
    // The engine's CRC32 runs without inversion: CRC32(s, data) = ~zlib.crc32(data, ~s).
    auto reference = [](const void* data, std::size_t size) {
        return ~static_cast<std::uint32_t>(
            crc32(~VOD_FIELD_HASH_BASE & 0xFFFFFFFFu, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
    };
    TACRVariant text;
    text.SetDataAsString("AB");
    // The terminator is left out of the hash: 2 of the 3 stored bytes count here, and 4 of the 6
    // for the wide text below.
    EXPECT_EQ(text.GetBinaryHash(), reference("AB", 2));
    TACRVariant wide;
    wide.SetDataAsWideString(u"AB");
    EXPECT_EQ(wide.GetBinaryHash(), reference("A\0B\0", 4));
    TACRVariant number;
    number.SetDataAsSignedInt64(0x0102030405060708LL);
    EXPECT_EQ(number.GetBinaryHash(), reference(number.GetDataBuffer(), 8));

    TACRVariant other;
    other.SetDataAsWideString(u"AC");
    EXPECT_NE(other.GetBinaryHash(), wide.GetBinaryHash());
    // Null values share one hash whatever their type. SetNull leaves the old bytes in the buffer,
    // so the hash has to check for null before it looks at the data.
    for (TACRBaseFieldType type : {bftUnknown, bftSignedInt32, bftBlob}) EXPECT_EQ(TACRVariant(type).GetBinaryHash(), 0x73B58EAFu);
    number.SetNull();
    EXPECT_EQ(number.GetBinaryHash(), 0x73B58EAFu);
}

TEST(TypedValue, FromClassLibraryVariants) {
    struct Case {
        vcl::Variant in;
        TACRBaseFieldType type;
        std::string text;
    };
    // The fractions are exact in binary, so their text form has no rounding digits.
    const Case cases[] = {
        {vcl::Variant::OfInteger(-3, vcl::varSmallint), bftSignedInt16, "-3"},
        {vcl::Variant(70000), bftSignedInt32, "70000"},
        {vcl::Variant::OfFloat(0.5, vcl::varSingle), bftSingle, "0.5"},
        {vcl::Variant(2.25), bftDouble, "2.25"},
        {vcl::Variant::OfFloat(1.5, vcl::varCurrency), bftCurrency, "1.5"},
        {vcl::Variant(std::u16string(u"w")), bftWideVarchar, "w"},
        {vcl::Variant(true), bftLogical, "True"},
        {vcl::Variant::OfInteger(-8, vcl::varShortInt), bftSignedInt8, "-8"},
        {vcl::Variant::OfInteger(200, vcl::varByte), bftUnsignedInt8, "200"},
        {vcl::Variant::OfInteger(60000, vcl::varWord), bftUnsignedInt16, "60000"},
        {vcl::Variant::OfInteger(4000000000LL, vcl::varLongWord), bftUnsignedInt32, "4000000000"},
        {vcl::Variant(std::int64_t{-5000000000LL}), bftSignedInt64, "-5000000000"},
        {vcl::Variant("s"), bftVarchar, "s"},
    };
    for (const Case& c : cases) {
        TACRVariant v;
        v.SetDataAsVariant(c.in);
        EXPECT_EQ(v.GetDataType(), c.type) << c.text;
        EXPECT_EQ(v.GetDataAsString(), c.text);
        // Single and currency come back as varDouble, so the round trip keeps their value but not
        // their variant type. The other rows return with the type they came in with.
        EXPECT_EQ(v.GetDataAsVariant().VarType(), c.in.VarType() == vcl::varCurrency || c.in.VarType() == vcl::varSingle
                                                      ? vcl::varDouble
                                                      : c.in.VarType());
    }
    TACRVariant date;
    // The quarter day is 6:00, or 21600000 milliseconds, so the conversion to date and time and
    // back loses nothing and an exact comparison holds.
    date.SetDataAsVariant(vcl::Variant::OfDate(45000.25));
    EXPECT_EQ(date.GetDataType(), bftDateTime);
    EXPECT_EQ(date.GetDataAsVariant().AsDateTime(), 45000.25);

    TACRVariant nulled;
    nulled.SetDataAsSignedInt32(1);
    // A Null variant clears the value but keeps its type. An empty variant, tried below, is
    // refused instead.
    nulled.SetDataAsVariant(vcl::Variant::Null());
    EXPECT_TRUE(nulled.GetIsNull());
    EXPECT_EQ(nulled.GetDataType(), bftSignedInt32);

    TACRVariant bad;
    EXPECT_EQ(NativeErrorOf([&] { bad.SetDataAsVariant(vcl::Variant()); }), 30113);
    // An array is accepted only for byte elements; this one holds an ordinary integer.
    EXPECT_EQ(NativeErrorOf([&] { bad.SetDataAsVariant(vcl::VarArrayOf({vcl::Variant(1)})); }), 30113);
}

TEST(TypedValue, BytesTravelAsByteArrays) {
    TACRVariant v;
    v.SetDataAsVariant(vcl::VarArrayOf({vcl::Variant::OfInteger(1, vcl::varByte), vcl::Variant::OfInteger(255, vcl::varByte)}));
    EXPECT_EQ(v.GetDataType(), bftBytes);
    EXPECT_EQ(DataOf(v), (Bytes{1, 255}));
    const vcl::Variant back = v.GetDataAsVariant();
    // These two checks stop the test on failure, because indexing below needs an array with at
    // least two elements.
    ASSERT_TRUE(back.IsArray());
    ASSERT_EQ(back.ArrayCount(), 2);
    EXPECT_EQ(back[1].AsInteger(), 255);
}

TEST(TypedValue, ToClassLibraryVariantsOfNullValues) {
    // What a null value turns into depends on its type: an empty string for text, varEmpty for
    // bytes, varNull for a CLOB, and error 30016 for a number.
    EXPECT_EQ(TACRVariant(bftVarchar).GetDataAsVariant().VarType(), vcl::varString);
    EXPECT_EQ(TACRVariant(bftVarchar).GetDataAsVariant().AsString(), "");
    EXPECT_EQ(TACRVariant(bftWideChar).GetDataAsVariant().VarType(), vcl::varOleStr);
    EXPECT_EQ(TACRVariant(bftBytes).GetDataAsVariant().VarType(), vcl::varEmpty);
    EXPECT_EQ(TACRVariant(bftClob).GetDataAsVariant().VarType(), vcl::varNull);
    EXPECT_EQ(NativeErrorOf([] { TACRVariant(bftSignedInt32).GetDataAsVariant(); }), 30016);

    TACRVariant clob(bftClob);
    const std::string memo = "x";
    // SetDataValue takes the address of a std::string and keeps the CLOB type, whereas
    // SetDataAsString would turn the value into bftVarchar. Once it holds data, a CLOB has no
    // variant form and the getter raises 30114.
    clob.SetDataValue(&memo, bftClob);
    EXPECT_EQ(clob.GetDataType(), bftClob);
    EXPECT_EQ(NativeErrorOf([&] { clob.GetDataAsVariant(); }), 30114);
}

}  // namespace
