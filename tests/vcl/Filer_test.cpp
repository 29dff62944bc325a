#include "Filer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "DB.h"

using namespace vcl;

namespace {

// A component with one property of every kind the form file stores.
class TFormSample : public TComponent {
public:
    explicit TFormSample(TComponent* AOwner) : TComponent(AOwner), Params(this) {}

    std::string Caption;
    std::int64_t Count = 0;
    bool Enabled = true;
    double Ratio = 0;
    std::u16string Title;
    std::vector<std::string> Lines;
    std::vector<std::uint8_t> Blob;
    bool HasBlob = false;
    TParams Params;
    bool WasReading = false;
    bool LoadedCalled = false;

protected:
    void DefinePublishedProperties(TFiler* Filer) override {
        TComponent::DefinePublishedProperties(Filer);
        Filer->DefineProperty(
            "Caption",
            [this](TReader& R) {
                WasReading = ComponentState().Contains(csReading);
                Caption = R.ReadString();
            },
            [this](TWriter& W) { W.WriteString(Caption); }, !Caption.empty());
        Filer->DefineProperty(
            "Count", [this](TReader& R) { Count = R.ReadInteger(); }, [this](TWriter& W) { W.WriteInteger(Count); },
            Count != 0);
        Filer->DefineProperty(
            "Enabled", [this](TReader& R) { Enabled = R.ReadBoolean(); },
            [this](TWriter& W) { W.WriteBoolean(Enabled); }, !Enabled);
        Filer->DefineProperty(
            "Ratio", [this](TReader& R) { Ratio = R.ReadFloat(); }, [this](TWriter& W) { W.WriteFloat(Ratio); },
            Ratio != 0);
        Filer->DefineProperty(
            "Title", [this](TReader& R) { Title = R.ReadWideString(); },
            [this](TWriter& W) { W.WriteWideString(Title); }, !Title.empty());
        Filer->DefineProperty(
            "Lines",
            [this](TReader& R) {
                R.ReadListBegin();
                while (!R.EndOfList()) Lines.push_back(R.ReadString());
                R.ReadListEnd();
            },
            [this](TWriter& W) {
                W.WriteListBegin();
                for (const auto& l : Lines) W.WriteString(l);
                W.WriteListEnd();
            },
            !Lines.empty());
    }
    void DefineProperties(TFiler* Filer) override {
        TComponent::DefineProperties(Filer);
        Filer->DefineBinaryProperty(
            "Blob",
            [this](TStream& S) {
                Blob.assign(static_cast<std::size_t>(S.Size()), 0);
                if (!Blob.empty()) S.ReadBuffer(Blob.data(), static_cast<std::int32_t>(Blob.size()));
                HasBlob = true;
            },
            [this](TStream& S) { S.WriteBuffer(Blob.data(), static_cast<std::int32_t>(Blob.size())); }, HasBlob);
        Filer->DefineProperty(
            "Items",
            [this](TReader& R) {
                if (R.ReadValue() != TValueType::vaCollection) throw EReadError("not a collection");
                Params.Clear();
                R.ReadCollection([this]() -> TPersistent* { return Params.AddParam(); });
            },
            [this](TWriter& W) {
                std::vector<const TPersistent*> items;
                for (int i = 0; i < Params.Count(); ++i) items.push_back(Params[i]);
                W.WriteCollection(items);
            },
            Params.Count() > 0);
    }
    void Loaded() override {
        TComponent::Loaded();
        LoadedCalled = true;
    }
};

class TOtherSample : public TComponent {
public:
    using TComponent::TComponent;
};

std::vector<std::uint8_t> Bytes(TMemoryStream& s) {
    return std::vector<std::uint8_t>(s.Memory(), s.Memory() + s.Size());
}

void Fill(TFormSample& c) {
    c.SetName("Sample1");
    c.Caption = std::string("Route \x80 1\r\nline two", 20);
    c.Count = -5000000000LL;
    c.Enabled = false;
    c.Ratio = 0.1;
    c.Title = u"Z\u00fcrich \u65e5\u672c";
    c.Lines = {"first", "", "third with ' quote"};
    c.Blob = {0, 1, 2, 0, 255};
    c.HasBlob = true;
    c.Params.CreateParam(ftInteger, "A", ptInput)->SetValue(Variant(42));
    c.Params.CreateParam(ftString, "B", ptInput)->SetValue(Variant(std::string("it's")));
    c.Params.CreateParam(ftFloat, "C", ptInput)->SetValue(Variant(1e300));
    c.Params.CreateParam(ftDateTime, "D", ptInput)->SetValue(Variant::OfDate(45000.25));
    c.Params.CreateParam(ftBoolean, "E", ptInput)->SetValue(Variant(true));
    c.Params.CreateParam(ftLargeint, "F", ptOutput)->SetValue(Variant(std::int64_t{1} << 40));
    c.Params.CreateParam(ftWideString, "G", ptInput)->SetValue(Variant(std::u16string(u"\u00e9t\u00e9")));
    c.Params.CreateParam(ftCurrency, "H", ptInput)->SetValue(Variant::OfFloat(12.34, varCurrency));
    c.Params.CreateParam(ftString, "I", ptInput);  // null value: not stored
}

TEST(FormFile, EveryKindOfPropertyReadsBackIntoANewComponent) {
    TFormSample a(nullptr);
    Fill(a);
    TMemoryStream s;
    WriteComponentToStream(s, a);
    s.SetPosition(0);

    TFormSample b(nullptr);
    ReadComponentFromStream(s, b);
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_EQ("Sample1", b.Name());
    EXPECT_EQ(a.Caption, b.Caption);
    EXPECT_EQ(a.Count, b.Count);
    EXPECT_FALSE(b.Enabled);
    EXPECT_EQ(0.1, b.Ratio);
    EXPECT_EQ(a.Title, b.Title);
    EXPECT_EQ(a.Lines, b.Lines);
    EXPECT_TRUE(b.HasBlob);
    EXPECT_EQ(a.Blob, b.Blob);
    ASSERT_EQ(a.Params.Count(), b.Params.Count());
    for (int i = 0; i < a.Params.Count(); ++i) {
        SCOPED_TRACE(a.Params[i]->Name);
        EXPECT_EQ(a.Params[i]->Name, b.Params[i]->Name);
        EXPECT_EQ(a.Params[i]->DataType, b.Params[i]->DataType);
        EXPECT_EQ(a.Params[i]->ParamType, b.Params[i]->ParamType);
        EXPECT_EQ(a.Params[i]->Value().VarType() == varNull, b.Params[i]->Value().VarType() == varNull);
        EXPECT_TRUE(a.Params[i]->Value() == b.Params[i]->Value());
    }
    EXPECT_EQ(varDate, b.Params.ParamByName("D")->Value().VarType());
    EXPECT_EQ(varCurrency, b.Params.ParamByName("H")->Value().VarType());
    EXPECT_EQ(varOleStr, b.Params.ParamByName("G")->Value().VarType());
    EXPECT_TRUE(b.Params.ParamByName("I")->IsNull());
    // Read as loading and reading; Loaded() ends it.
    EXPECT_TRUE(b.WasReading);
    EXPECT_TRUE(b.LoadedCalled);
    EXPECT_FALSE(b.ComponentState().Contains(csReading));
    EXPECT_FALSE(b.ComponentState().Contains(csLoading));
}

TEST(FormFile, PropertiesAtTheirDefaultsAreNotWritten) {
    TFormSample a(nullptr);
    TMemoryStream s;
    WriteComponentToStream(s, a);
    // Signature, class name and empty name as strings, end of the property list.
    const std::vector<std::uint8_t> expected = {'O', 'V', 'F', 'F', 7, 11, 0, 0, 0, 'T', 'F', 'o', 'r', 'm', 'S',
                                                'a', 'm', 'p', 'l', 'e', 7, 0, 0, 0, 0, 0};
    EXPECT_EQ(expected, Bytes(s));
}

TEST(FormFile, IntegersTakeTheSmallestMarkerThatHoldsThem) {
    struct Case {
        std::int64_t value;
        TValueType marker;
        int bytes;
    } cases[] = {
        {0, TValueType::vaInt8, 1},
        {-128, TValueType::vaInt8, 1},
        {127, TValueType::vaInt8, 1},
        {128, TValueType::vaInt16, 2},
        {-32769, TValueType::vaInt32, 4},
        {32767, TValueType::vaInt16, 2},
        {std::numeric_limits<std::int32_t>::max(), TValueType::vaInt32, 4},
        {std::int64_t{std::numeric_limits<std::int32_t>::min()} - 1, TValueType::vaInt64, 8},
        {std::numeric_limits<std::int64_t>::min(), TValueType::vaInt64, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TMemoryStream s;
        TWriter w(s);
        w.WriteInteger(c.value);
        ASSERT_EQ(1 + c.bytes, s.Size());
        EXPECT_EQ(static_cast<std::uint8_t>(c.marker), s.Memory()[0]);
        s.SetPosition(0);
        TReader r(s);
        EXPECT_EQ(c.value, r.ReadInteger());
    }
}

TEST(FormFile, EveryCutOfAFormFileIsRefusedAsAReadError) {
    TFormSample a(nullptr);
    Fill(a);
    TMemoryStream full;
    WriteComponentToStream(full, a);
    const std::vector<std::uint8_t> bytes = Bytes(full);
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        TMemoryStream cut;
        if (length > 0) cut.WriteBuffer(bytes.data(), static_cast<std::int32_t>(length));
        cut.SetPosition(0);
        TFormSample b(nullptr);
        EXPECT_THROW(ReadComponentFromStream(cut, b), EReadError);
        EXPECT_FALSE(b.ComponentState().Contains(csReading));
    }
}

// A form file of TFormSample whose one property is given as raw bytes.
TMemoryStream* SampleWith(const std::string& propName, const std::vector<std::uint8_t>& value) {
    auto* s = new TMemoryStream;
    TWriter w(*s);
    s->WriteBuffer("OVFF", 4);
    w.WriteString("TFormSample");
    w.WriteString("");
    const auto length = static_cast<std::uint8_t>(propName.size());
    s->WriteBuffer(&length, 1);
    s->WriteBuffer(propName.data(), length);
    if (!value.empty()) s->WriteBuffer(value.data(), static_cast<std::int32_t>(value.size()));
    const std::uint8_t end = 0;
    s->WriteBuffer(&end, 1);
    s->SetPosition(0);
    return s;
}

TEST(FormFile, DamagedValuesAreRefusedAsReadErrors) {
    struct Case {
        const char* what;
        std::string prop;
        std::vector<std::uint8_t> value;
    } cases[] = {
        {"string longer than the stream", "Caption", {7, 0xFF, 0xFF, 0xFF, 0x7F, 'x'}},
        {"negative string length", "Caption", {7, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"wide string longer than the stream", "Title", {8, 0x00, 0x00, 0x00, 0x40, 'x', 0}},
        {"binary block longer than the stream", "Blob", {11, 0x10, 0, 0, 0, 1, 2}},
        {"marker beyond the known ones", "Count", {200}},
        {"integer where a string belongs", "Caption", {2, 5}},
        {"string where a Boolean belongs", "Enabled", {7, 0, 0, 0, 0}},
        {"list that never ends", "Lines", {1, 7, 1, 0, 0, 0, 'a'}},
        {"property the class does not have", "Colour", {2, 1}},
        {"collection item without its list marker", "Items", {12, 7, 0, 0, 0, 0, 0}},
        {"parameter type out of range", "Items", {12, 1, 8, 'D', 'a', 't', 'a', 'T', 'y', 'p', 'e', 2, 100, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TMemoryStream> s(SampleWith(c.prop, c.value));
        TFormSample b(nullptr);
        EXPECT_THROW(ReadComponentFromStream(*s, b), EReadError);
    }
}

TEST(FormFile, AFormFileOfAnotherClassOrWithoutTheSignatureIsRefused) {
    TOtherSample other(nullptr);
    TMemoryStream s;
    WriteComponentToStream(s, other);
    s.SetPosition(0);
    TFormSample b(nullptr);
    EXPECT_THROW(ReadComponentFromStream(s, b), EReadError);

    TMemoryStream wrong;
    wrong.WriteBuffer("TPF0\x07\x00\x00\x00\x00\x00", 10);
    wrong.SetPosition(0);
    EXPECT_THROW(ReadComponentFromStream(wrong, b), EReadError);
}

}  // namespace
