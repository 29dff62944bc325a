// The form file writer and reader (see Filer.h for the format and its checks).
#include "Filer.h"

#include <cstring>
#include <limits>

#include "Collation.h"

namespace vcl {

namespace {

constexpr char kSignature[4] = {'O', 'V', 'F', 'F'};
// Lists, collections and the property lists of their items nest at most this deep.
constexpr int kMaxDepth = 32;

}  // namespace

void TPersistent::DefinePublishedProperties(TFiler*) {}
void TPersistent::DefineProperties(TFiler*) {}

// ---------------------------------------------------------------------------------------
// Writer

void TWriter::WriteRaw(const void* Data, std::int64_t Count) {
    const auto* p = static_cast<const std::uint8_t*>(Data);
    while (Count > 0) {
        const std::int32_t chunk =
            static_cast<std::int32_t>(std::min<std::int64_t>(Count, std::numeric_limits<std::int32_t>::max()));
        stream_.WriteBuffer(p, chunk);
        p += chunk;
        Count -= chunk;
    }
}

void TWriter::WriteValue(TValueType Value) {
    const auto b = static_cast<std::uint8_t>(Value);
    WriteRaw(&b, 1);
}

void TWriter::WritePropName(const std::string& Name) {
    if (Name.empty() || Name.size() > 255) throw EFilerError("Invalid property name '" + Name + "'");
    const auto length = static_cast<std::uint8_t>(Name.size());
    WriteRaw(&length, 1);
    WriteRaw(Name.data(), static_cast<std::int64_t>(Name.size()));
}

void TWriter::WriteInteger(std::int64_t Value) {
    std::uint8_t bytes[8];
    if (Value >= std::numeric_limits<std::int8_t>::min() && Value <= std::numeric_limits<std::int8_t>::max()) {
        WriteValue(TValueType::vaInt8);
        const auto v = static_cast<std::int8_t>(Value);
        std::memcpy(bytes, &v, 1);
        WriteRaw(bytes, 1);
    } else if (Value >= std::numeric_limits<std::int16_t>::min() && Value <= std::numeric_limits<std::int16_t>::max()) {
        WriteValue(TValueType::vaInt16);
        const auto v = static_cast<std::int16_t>(Value);
        std::memcpy(bytes, &v, 2);
        WriteRaw(bytes, 2);
    } else if (Value >= std::numeric_limits<std::int32_t>::min() && Value <= std::numeric_limits<std::int32_t>::max()) {
        WriteValue(TValueType::vaInt32);
        const auto v = static_cast<std::int32_t>(Value);
        std::memcpy(bytes, &v, 4);
        WriteRaw(bytes, 4);
    } else {
        WriteValue(TValueType::vaInt64);
        std::memcpy(bytes, &Value, 8);
        WriteRaw(bytes, 8);
    }
}

void TWriter::WriteBoolean(bool Value) { WriteValue(Value ? TValueType::vaTrue : TValueType::vaFalse); }

void TWriter::WriteFloat(double Value) {
    WriteValue(TValueType::vaDouble);
    WriteRaw(&Value, 8);
}

void TWriter::WriteDate(double Value) {
    WriteValue(TValueType::vaDate);
    WriteRaw(&Value, 8);
}

void TWriter::WriteString(const std::string& Value) {
    if (Value.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw EFilerError("String too long for a form file");
    WriteValue(TValueType::vaString);
    const auto length = static_cast<std::int32_t>(Value.size());
    WriteRaw(&length, 4);
    WriteRaw(Value.data(), length);
}

void TWriter::WriteWideString(const std::u16string& Value) {
    if (Value.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2))
        throw EFilerError("String too long for a form file");
    WriteValue(TValueType::vaWString);
    const auto count = static_cast<std::int32_t>(Value.size());
    WriteRaw(&count, 4);
    for (char16_t c : Value) {
        const auto unit = static_cast<std::uint16_t>(c);
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(unit & 0xFF), static_cast<std::uint8_t>(unit >> 8)};
        WriteRaw(bytes, 2);
    }
}

void TWriter::WriteBinary(const void* Data, std::int64_t Count) {
    if (Count < 0 || Count > std::numeric_limits<std::int32_t>::max())
        throw EFilerError("Binary block too long for a form file");
    WriteValue(TValueType::vaBinary);
    const auto length = static_cast<std::int32_t>(Count);
    WriteRaw(&length, 4);
    WriteRaw(Data, Count);
}

void TWriter::WriteVariant(const Variant& Value) {
    switch (Value.VarType()) {
        case varEmpty: WriteValue(TValueType::vaEmpty); return;
        case varNull: WriteValue(TValueType::vaNil); return;
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varByte:
        case varWord:
        case varLongWord:
        case varInt64: WriteInteger(Value.AsInt64()); return;
        case varSingle: {
            const auto v = static_cast<float>(Value.AsDouble());
            WriteValue(TValueType::vaSingle);
            WriteRaw(&v, 4);
            return;
        }
        case varDouble: WriteFloat(Value.AsDouble()); return;
        case varCurrency: {
            const double v = Value.AsDouble();
            WriteValue(TValueType::vaCurrency);
            WriteRaw(&v, 8);
            return;
        }
        case varDate: WriteDate(Value.AsDateTime()); return;
        case varBoolean: WriteBoolean(Value.AsBoolean()); return;
        case varString: WriteString(Value.AsString()); return;
        case varOleStr: WriteWideString(Value.AsWideString()); return;
        default: throw EFilerError("Cannot write a " + VarTypeAsText(Value.VarType()) + " value to a form file");
    }
}

void TWriter::WriteCollection(const std::vector<const TPersistent*>& Items) {
    WriteValue(TValueType::vaCollection);
    for (const TPersistent* item : Items) {
        WriteListBegin();
        WriteProperties(*item);
    }
    WriteValue(TValueType::vaNull);
}

void TWriter::DefineProperty(const std::string& Name, std::function<void(TReader&)>,
                             std::function<void(TWriter&)> WriteData, bool HasData) {
    if (!HasData || !WriteData) return;
    WritePropName(Name);
    WriteData(*this);
}

void TWriter::DefineBinaryProperty(const std::string& Name, std::function<void(TStream&)>,
                                   std::function<void(TStream&)> WriteData, bool HasData) {
    if (!HasData || !WriteData) return;
    TMemoryStream block;
    WriteData(block);
    WritePropName(Name);
    WriteBinary(block.Memory(), block.Size());
}

void TWriter::WriteProperties(const TPersistent& Instance) {
    // The filer calls only register readers and writers; writing changes no property.
    auto& instance = const_cast<TPersistent&>(Instance);
    instance.DefinePublishedProperties(this);
    instance.DefineProperties(this);
    const std::uint8_t end = 0;
    WriteRaw(&end, 1);
}

void TWriter::WriteComponent(TComponent& Component) {
    WriteRaw(kSignature, 4);
    WriteString(Component.ClassName());
    WriteString(Component.Name());
    Component.state_.Include(csWriting);
    try {
        WriteProperties(Component);
    } catch (...) {
        Component.state_.Exclude(csWriting);
        throw;
    }
    Component.state_.Exclude(csWriting);
}

// ---------------------------------------------------------------------------------------
// Reader

TReader::TReader(TStream& Stream) : stream_(Stream), size_(Stream.Size()) {}

void TReader::Invalid() const { throw EReadError("Invalid form file: damaged or cut property value"); }

void TReader::CheckLeft(std::int64_t Count) {
    if (Count < 0 || Count > size_ - stream_.Position()) Invalid();
}

void TReader::ReadRaw(void* Data, std::int64_t Count) {
    CheckLeft(Count);
    auto* p = static_cast<std::uint8_t*>(Data);
    while (Count > 0) {
        const std::int32_t chunk =
            static_cast<std::int32_t>(std::min<std::int64_t>(Count, std::numeric_limits<std::int32_t>::max()));
        stream_.ReadBuffer(p, chunk);
        p += chunk;
        Count -= chunk;
    }
}

TValueType TReader::ReadValue() {
    std::uint8_t b = 0;
    ReadRaw(&b, 1);
    if (b > static_cast<std::uint8_t>(TValueType::vaSingle)) Invalid();
    return static_cast<TValueType>(b);
}

TValueType TReader::NextValue() {
    const std::int64_t at = stream_.Position();
    const TValueType value = ReadValue();
    stream_.SetPosition(at);
    return value;
}

void TReader::CheckValue(TValueType Expected) {
    if (ReadValue() != Expected) Invalid();
}

std::int64_t TReader::ReadIntegerOf(TValueType Marker) {
    switch (Marker) {
        case TValueType::vaInt8: {
            std::int8_t v;
            ReadRaw(&v, 1);
            return v;
        }
        case TValueType::vaInt16: {
            std::int16_t v;
            ReadRaw(&v, 2);
            return v;
        }
        case TValueType::vaInt32: {
            std::int32_t v;
            ReadRaw(&v, 4);
            return v;
        }
        case TValueType::vaInt64: {
            std::int64_t v;
            ReadRaw(&v, 8);
            return v;
        }
        default: Invalid();
    }
}

std::int64_t TReader::ReadInteger() { return ReadIntegerOf(ReadValue()); }

bool TReader::ReadBoolean() {
    const TValueType value = ReadValue();
    if (value == TValueType::vaTrue) return true;
    if (value == TValueType::vaFalse) return false;
    Invalid();
}

double TReader::ReadFloat() {
    const TValueType value = ReadValue();
    if (value != TValueType::vaDouble) return static_cast<double>(ReadIntegerOf(value));
    double v;
    ReadRaw(&v, 8);
    return v;
}

double TReader::ReadDate() {
    CheckValue(TValueType::vaDate);
    double v;
    ReadRaw(&v, 8);
    return v;
}

std::string TReader::ReadString() {
    CheckValue(TValueType::vaString);
    std::int32_t length;
    ReadRaw(&length, 4);
    CheckLeft(length);
    std::string s(static_cast<std::size_t>(length), '\0');
    ReadRaw(s.data(), length);
    return s;
}

std::u16string TReader::ReadWideString() {
    CheckValue(TValueType::vaWString);
    std::int32_t count;
    ReadRaw(&count, 4);
    if (count < 0) Invalid();
    CheckLeft(std::int64_t{count} * 2);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * 2);
    ReadRaw(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    std::u16string s(static_cast<std::size_t>(count), u'\0');
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return s;
}

std::vector<std::uint8_t> TReader::ReadBinary() {
    CheckValue(TValueType::vaBinary);
    std::int32_t length;
    ReadRaw(&length, 4);
    CheckLeft(length);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(length));
    ReadRaw(data.data(), length);
    return data;
}

Variant TReader::ReadVariant() {
    const TValueType value = NextValue();
    switch (value) {
        case TValueType::vaEmpty: ReadValue(); return Variant();
        case TValueType::vaNil: ReadValue(); return Variant::Null();
        case TValueType::vaInt8:
        case TValueType::vaInt16:
        case TValueType::vaInt32: return Variant(static_cast<int>(ReadInteger()));
        case TValueType::vaInt64: return Variant(ReadInteger());
        case TValueType::vaDouble: return Variant(ReadFloat());
        case TValueType::vaSingle: {
            ReadValue();
            float v;
            ReadRaw(&v, 4);
            return Variant::OfFloat(v, varSingle);
        }
        case TValueType::vaCurrency: {
            ReadValue();
            double v;
            ReadRaw(&v, 8);
            return Variant::OfFloat(v, varCurrency);
        }
        case TValueType::vaDate: return Variant::OfDate(ReadDate());
        case TValueType::vaTrue:
        case TValueType::vaFalse: return Variant(ReadBoolean());
        case TValueType::vaString: return Variant(ReadString());
        case TValueType::vaWString: return Variant(ReadWideString());
        default: Invalid();
    }
}

bool TReader::EndOfList() { return NextValue() == TValueType::vaNull; }

void TReader::ReadCollection(const std::function<TPersistent*()>& NewItem) {
    if (++depth_ > kMaxDepth) Invalid();
    while (!EndOfList()) {
        ReadListBegin();
        TPersistent* item = NewItem();
        ReadProperties(*item);
    }
    ReadListEnd();
    --depth_;
}

void TReader::DefineProperty(const std::string& Name, std::function<void(TReader&)> ReadData,
                             std::function<void(TWriter&)>, bool) {
    definitions_.push_back({Name, std::move(ReadData), nullptr});
}

void TReader::DefineBinaryProperty(const std::string& Name, std::function<void(TStream&)> ReadData,
                                   std::function<void(TStream&)>, bool) {
    definitions_.push_back({Name, nullptr, std::move(ReadData)});
}

std::string TReader::ReadPropName() {
    std::uint8_t length = 0;
    ReadRaw(&length, 1);
    std::string name(length, '\0');
    ReadRaw(name.data(), length);
    return name;
}

void TReader::ReadProperties(TPersistent& Instance) {
    if (++depth_ > kMaxDepth) Invalid();
    // The definitions of an enclosing object are set aside while an item's are read.
    std::vector<Definition> outer;
    outer.swap(definitions_);
    Instance.DefinePublishedProperties(this);
    Instance.DefineProperties(this);
    std::vector<Definition> own;
    own.swap(definitions_);
    definitions_.swap(outer);
    for (;;) {
        const std::string name = ReadPropName();
        if (name.empty()) break;
        const Definition* found = nullptr;
        for (const Definition& d : own)
            if (os::CompareText(d.name, name, true) == 0) found = &d;
        if (found == nullptr) throw EReadError("Invalid form file: property " + name + " does not exist");
        if (found->read) {
            found->read(*this);
        } else {
            const std::vector<std::uint8_t> data = ReadBinary();
            TMemoryStream block;
            if (!data.empty()) block.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
            block.SetPosition(0);
            if (found->readBinary) found->readBinary(block);
        }
    }
    --depth_;
}

void TReader::ReadComponent(TComponent& Component) {
    char signature[4];
    ReadRaw(signature, 4);
    if (std::memcmp(signature, kSignature, 4) != 0) throw EReadError("Invalid form file: wrong signature");
    const std::string className = ReadString();
    if (className != Component.ClassName())
        throw EReadError("Invalid form file: it holds a " + className + ", not a " + Component.ClassName());
    const std::string name = ReadString();
    Component.state_.Include(csLoading);
    Component.state_.Include(csReading);
    try {
        Component.SetName(name);
        ReadProperties(Component);
    } catch (...) {
        Component.state_.Exclude(csReading);
        Component.state_.Exclude(csLoading);
        throw;
    }
    Component.state_.Exclude(csReading);
    Component.Loaded();
}

void WriteComponentToStream(TStream& Stream, TComponent& Component) {
    TWriter writer(Stream);
    writer.WriteComponent(Component);
}

void ReadComponentFromStream(TStream& Stream, TComponent& Component) {
    TReader reader(Stream);
    reader.ReadComponent(Component);
}

}  // namespace vcl
