// The form file stream: how a component's properties are written to a stream and read back
// into a new component of the same class. The format is this project's own.
//
// A form file is the signature "OVFF", the component's class name and name, then its
// properties: each a name (one length byte, then the bytes) followed by a value, the list
// ended by a zero length byte. A value is one marker byte (TValueType) and its payload:
// integers in the smallest of 1, 2, 4 or 8 bytes that holds them, doubles in 8 bytes, dates
// as a double, strings and binary blocks as a 32-bit length and the bytes, wide strings as
// a 32-bit count of UTF-16 units, lists of values ended by vaNull, and collections of items
// (each a vaList marker and a property list) ended by vaNull. All numbers little-endian.
//
// A class takes part through two virtual operations of TPersistent: its published
// properties (DefinePublishedProperties, written when they differ from their form default)
// and the extra data it stores under a name of its own (DefineProperties). Both register a
// reader and a writer per property with the filer; the writer writes those that have
// data, the reader dispatches each stored name to its reader.
//
// Reading trusts nothing: every length and count is checked against the bytes left in the
// stream, lists and collections nest at most 32 deep, a marker of the wrong kind or a name
// the component does not define raises EReadError, and a cut stream raises EReadError.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Classes.h"
#include "Streams.h"
#include "Variants.h"

namespace vcl {

VCL_DECLARE_EXCEPTION(EFilerError, EStreamError)

enum class TValueType : std::uint8_t {
    vaNull = 0,  // end of a list, a collection or an item
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaInt64 = 5,
    vaDouble = 6,
    vaString = 7,
    vaWString = 8,
    vaFalse = 9,
    vaTrue = 10,
    vaBinary = 11,
    vaCollection = 12,
    vaNil = 13,  // a null value
    vaEmpty = 14,  // an unassigned value
    vaDate = 15,
    vaCurrency = 16,  // a double, kept apart so a currency value reads back as currency
    vaSingle = 17,
};

class TReader;
class TWriter;

// What a component hands its property readers and writers to. The writer side writes a
// property that has data; the reader side remembers the reader under its name.
class TFiler {
public:
    virtual ~TFiler() = default;
    // A property whose value is written and read through the filer's typed calls.
    virtual void DefineProperty(const std::string& Name, std::function<void(TReader&)> ReadData,
                                std::function<void(TWriter&)> WriteData, bool HasData) = 0;
    // A property stored as one binary block; its reader gets a memory stream over exactly
    // the stored bytes, at position 0.
    virtual void DefineBinaryProperty(const std::string& Name, std::function<void(TStream&)> ReadData,
                                      std::function<void(TStream&)> WriteData, bool HasData) = 0;
    // The object this one is written against (its properties are compared with it), or nil.
    TPersistent* Ancestor() const { return ancestor_; }
    void SetAncestor(TPersistent* Value) { ancestor_ = Value; }

protected:
    TPersistent* ancestor_ = nullptr;
};

class TWriter : public TFiler {
public:
    explicit TWriter(TStream& Stream) : stream_(Stream) {}

    void DefineProperty(const std::string& Name, std::function<void(TReader&)> ReadData,
                        std::function<void(TWriter&)> WriteData, bool HasData) override;
    void DefineBinaryProperty(const std::string& Name, std::function<void(TStream&)> ReadData,
                              std::function<void(TStream&)> WriteData, bool HasData) override;

    // The signature, the class name and name, the properties and the end mark.
    void WriteComponent(TComponent& Component);
    // The published and then the defined properties of Instance, and the end mark.
    void WriteProperties(const TPersistent& Instance);

    void WriteValue(TValueType Value);
    void WriteInteger(std::int64_t Value);
    void WriteBoolean(bool Value);
    void WriteFloat(double Value);
    void WriteDate(double Value);
    void WriteString(const std::string& Value);
    void WriteWideString(const std::u16string& Value);
    void WriteBinary(const void* Data, std::int64_t Count);
    // One Variant with the marker of its type; arrays are refused (EFilerError).
    void WriteVariant(const Variant& Value);
    void WriteListBegin() { WriteValue(TValueType::vaList); }
    void WriteListEnd() { WriteValue(TValueType::vaNull); }
    // vaCollection, each item's properties as a list, vaNull.
    void WriteCollection(const std::vector<const TPersistent*>& Items);

private:
    void WritePropName(const std::string& Name);
    void WriteRaw(const void* Data, std::int64_t Count);

    TStream& stream_;
};

class TReader : public TFiler {
public:
    explicit TReader(TStream& Stream);

    void DefineProperty(const std::string& Name, std::function<void(TReader&)> ReadData,
                        std::function<void(TWriter&)> WriteData, bool HasData) override;
    void DefineBinaryProperty(const std::string& Name, std::function<void(TStream&)> ReadData,
                              std::function<void(TStream&)> WriteData, bool HasData) override;

    // Reads a form file into Component, which must be of the stored class: the component
    // is marked as loading and reading while its properties are read, takes the stored
    // name, and hears Loaded() at the end. Raises EReadError on any fault of the stream;
    // the component may then hold some of the stored properties.
    void ReadComponent(TComponent& Component);
    // Reads a property list into Instance, up to and including its end mark.
    void ReadProperties(TPersistent& Instance);

    // The next marker, consumed / not consumed.
    TValueType ReadValue();
    TValueType NextValue();
    std::int64_t ReadInteger();
    bool ReadBoolean();
    // A double (an integer is taken as well).
    double ReadFloat();
    double ReadDate();
    std::string ReadString();
    std::u16string ReadWideString();
    std::vector<std::uint8_t> ReadBinary();
    Variant ReadVariant();
    void ReadListBegin() { CheckValue(TValueType::vaList); }
    bool EndOfList();
    void ReadListEnd() { CheckValue(TValueType::vaNull); }
    // After the vaCollection marker: for every item, NewItem() gives the object its
    // properties are read into.
    void ReadCollection(const std::function<TPersistent*()>& NewItem);

private:
    struct Definition {
        std::string name;
        std::function<void(TReader&)> read;
        std::function<void(TStream&)> readBinary;
    };
    void CheckValue(TValueType Expected);
    std::string ReadPropName();
    // Raises EReadError unless Count bytes are left in the stream.
    void CheckLeft(std::int64_t Count);
    void ReadRaw(void* Data, std::int64_t Count);
    std::int64_t ReadIntegerOf(TValueType Marker);
    [[noreturn]] void Invalid() const;

    TStream& stream_;
    std::int64_t size_;
    std::vector<Definition> definitions_;
    int depth_ = 0;
};

// Writes Component as a form file at the stream's position.
void WriteComponentToStream(TStream& Stream, TComponent& Component);
// Reads a form file from the stream's position into Component.
void ReadComponentFromStream(TStream& Stream, TComponent& Component);

}  // namespace vcl
