// The SQL time stamp of the class library: its parts against Python's datetime for the same
// days, the field that holds it as its 16-byte value, and the application's handler of
// exceptions that no caller takes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DB.h"
#include "DateTimeText.h"
#include "TestDataSet.h"

using namespace vcl;
using testds::TTestDataSet;

namespace {

bool SameStamp(const TSQLTimeStamp& A, const TSQLTimeStamp& B) { return std::memcmp(&A, &B, sizeof A) == 0; }

TEST(SQLTimeStamp, PartsOfADateTime) {
    // Parts from Python: datetime(1899, 12, 30) + timedelta(days=value).
    struct Case {
        TDateTime Value;
        TSQLTimeStamp Parts;
    } cases[] = {
        {45000.5, {2023, 3, 15, 12, 0, 0, 0}},
        {36526.0, {2000, 1, 1, 0, 0, 0, 0}},
        {12345.678901, {1933, 10, 18, 16, 17, 37, 46}},
        // Before the epoch the fraction is the time of day of the day before: -1.25 is
        // 29 December 1899, 06:00.
        {-1.25, {1899, 12, 29, 6, 0, 0, 0}},
        // A time that rounds up to a whole day is the next midnight.
        {36526.9999999999, {2000, 1, 2, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const TSQLTimeStamp parts = DateTimeToSQLTimeStamp(c.Value);
        EXPECT_TRUE(SameStamp(parts, c.Parts)) << c.Value << " -> " << parts.Year << "-" << parts.Month << "-"
                                               << parts.Day << " " << parts.Hour << ":" << parts.Minute << ":"
                                               << parts.Second << "." << parts.Fractions;
        EXPECT_NEAR(SQLTimeStampToDateTime(c.Parts), c.Value, 1e-8) << c.Value;
    }
    EXPECT_EQ(SQLTimeStampToDateTime(TSQLTimeStamp{}), 0.0);
    EXPECT_THROW(SQLTimeStampToDateTime({2023, 13, 1, 0, 0, 0, 0}), EConvertError);
    EXPECT_THROW(SQLTimeStampToDateTime({2023, 1, 1, 24, 0, 0, 0}), EConvertError);
    EXPECT_THROW(SQLTimeStampToDateTime({2023, 1, 1, 0, 0, 0, 1000}), EConvertError);
}

TEST(SQLTimeStamp, TheFieldHoldsTheSixteenByteRecord) {
    TTestDataSet ds;
    ds.FieldDefs().Add("When", ftTimeStamp);
    ds.Open();
    ds.Append();
    auto* field = dynamic_cast<TSQLTimeStampField*>(ds.FieldByName("When"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->DataSize(), 16);
    EXPECT_EQ(field->DataType(), ftTimeStamp);
    EXPECT_TRUE(field->IsNull());
    EXPECT_EQ(field->AsString(), "");

    const TSQLTimeStamp stamp{2026, 12, 16, 15, 45, 30, 125};
    field->SetAsSQLTimeStamp(stamp);
    EXPECT_TRUE(SameStamp(field->AsSQLTimeStamp(), stamp));
    TSQLTimeStamp native{};
    ASSERT_TRUE(field->GetData(&native));
    EXPECT_TRUE(SameStamp(native, stamp));
    const TDateTime when = EncodeDate(2026, 12, 16) + EncodeTime(15, 45, 30, 125);
    EXPECT_NEAR(field->AsDateTime(), when, 1e-9);
    EXPECT_EQ(field->AsString(), DateTimeToStr(when));
    field->DisplayFormat = "yyyy-mm-dd hh:nn:ss.zzz";
    EXPECT_EQ(field->DisplayText(), "2026-12-16 15:45:30.125");
    EXPECT_EQ(field->AsString(), DateTimeToStr(when));

    field->SetAsDateTime(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 59, 999));
    EXPECT_TRUE(SameStamp(field->AsSQLTimeStamp(), {1999, 12, 31, 23, 59, 59, 999}));
    field->SetValue(Variant::OfDate(when));
    EXPECT_TRUE(SameStamp(field->AsSQLTimeStamp(), stamp));
    field->Clear();
    EXPECT_TRUE(field->IsNull());
    ds.Post();
}

TEST(ApplicationExceptionHandler, TakesTheExceptionBeingHandled) {
    std::vector<std::string> seen;
    TObject sender;
    TObject* reported = nullptr;
    SetApplicationExceptionHandler([&](TObject* Sender, std::exception_ptr Error) {
        reported = Sender;
        try {
            std::rethrow_exception(Error);
        } catch (const Exception& e) {
            seen.push_back(e.Message);
        }
    });
    try {
        throw EConvertError("bad number");
    } catch (...) {
        ApplicationHandleException(&sender);
    }
    // Outside a catch block there is nothing to hand over.
    ApplicationHandleException(&sender);
    SetApplicationExceptionHandler(nullptr);
    EXPECT_EQ(seen, std::vector<std::string>{"bad number"});
    EXPECT_EQ(reported, &sender);
    // Without a handler the exception is reported on the error stream and goes no further.
    testing::internal::CaptureStderr();
    try {
        throw Exception("unhandled");
    } catch (...) {
        ApplicationHandleException(nullptr);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "unhandled\n");
}

}  // namespace
