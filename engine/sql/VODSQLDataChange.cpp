// INSERT, UPDATE, DELETE and SetVODVariantIntoField (see the header).
#include "VODSQLDataChange.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "VODConst.h"
#include "VODExcept.h"

namespace {

// Writes `value` whole into a BLOB field through the dataset's BLOB stream. A BLOB value
// gives its bytes, a text its characters; a memo takes any other value as its text, a
// binary BLOB as the value's bytes.
void WriteBlobField(const TACRVariant& value, vcl::TField& field) {
    const bool memo = field.DataType() == vcl::ftMemo || field.DataType() == vcl::ftFmtMemo;
    std::string text;
    const void* data = value.GetDataBuffer();
    std::int32_t size = value.GetDataSize();
    if (value.IsBlobDataType()) {
        // The data size counts the bytes of the value only.
    } else if (value.IsStringDataType() || memo) {
        text = value.GetDataAsString();
        data = text.data();
        size = static_cast<std::int32_t>(text.size());
    }
    std::unique_ptr<vcl::TStream> stream(field.DataSet()->CreateBlobStream(&field, vcl::bmWrite));
    if (size > 0) stream->WriteBuffer(data, size);
}

}  // namespace

void SetVODVariantIntoField(const TACRVariant* value, vcl::TField* field) {
    if (!value) throw EACRException(30359, ErrorGValueIsNull);
    if (value->GetIsNull()) {
        field->Clear();
        return;
    }
    switch (field->DataType()) {
        case vcl::ftDate:
        case vcl::ftTime:
        case vcl::ftDateTime:
        case vcl::ftTimeStamp:
            field->SetAsDateTime(value->GetDataAsTDateTime());
            break;
        case vcl::ftBytes: {
            // The field takes exactly its size; a shorter value is padded with zeros.
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(field->DataSize(), 0)), 0);
            const std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(std::max(value->GetDataSize(), 0)));
            if (n > 0) std::memcpy(bytes.data(), value->GetDataBuffer(), n);
            field->SetData(bytes.data());
            break;
        }
        case vcl::ftBlob:
        case vcl::ftMemo:
        case vcl::ftGraphic:
        case vcl::ftFmtMemo:
            WriteBlobField(*value, *field);
            break;
        case vcl::ftLargeint:
            field->SetAsLargeInt(value->GetDataAsSignedInt64());
            break;
        default:
            field->SetValue(value->GetDataAsVariant());
            break;
    }
}
