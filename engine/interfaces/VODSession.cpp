/*
 * Gives sessions their shared defaults: sequence values are stored and found through one linear
 * name search, and operations a derived session doesn't override either raise or do nothing.
 */
#include "VODSession.h"

#include <cstring>

#include "VODConst.h"
#include "VODExcept.h"

namespace {

// Overwrites every byte the text's buffer holds, including what a longer earlier value left
// behind its end, then empties it.
void WipeText(std::string& Text) {
    // Growing only to the capacity never reallocates, so the old bytes stay in place to be
    // overwritten.
    Text.resize(Text.capacity());
    // Unlike memset, this call isn't optimised away when the buffer is about to be freed.
    explicit_bzero(Text.data(), Text.size());
    Text.clear();
}

}  // namespace

TACRBaseSession::~TACRBaseSession() {
    // Must happen in the body, because members are destroyed right after it.
    WipeText(CryptoParams.Password);
    WipeText(SecondarySettings.CryptoParams.Password);
}

TACRSessionNamedObject* TACRBaseSession::GetNamedObject(const std::string& Name) const {
    for (const auto& object : NamedObjects)
        if (object->Name == Name) return object.get();
    return nullptr;
}

void TACRBaseSession::SetSequenceValue(const std::string& SequenceName, std::int64_t Value) {
    // Updating in place means that storing 5, then 6, leaves one entry holding 6.
    if (auto* sequence = dynamic_cast<TACRSessionNamedObjectSequenceValue*>(GetNamedObject(SequenceName))) {
        sequence->Value = Value;
        return;
    }
    NamedObjects.push_back(std::make_unique<TACRSessionNamedObjectSequenceValue>(SequenceName, Value));
}

void TACRBaseSession::CreateDatabase() { throw EACRException(10888, ErrorLErrorOperationIsNotSupported); }

void TACRBaseSession::DeleteDatabase() { throw EACRException(10889, ErrorLErrorOperationIsNotSupported); }

void TACRBaseSession::RenameDatabase(const std::string&) {
    throw EACRException(10890, ErrorLErrorOperationIsNotSupported);
}

void TACRBaseSession::ReceiveData(const void*, std::int32_t) {}

void TACRBaseSession::OnDisconnect() {}

void TACRBaseSession::RemoveAllLocks() {}

void TACRBaseSession::ClearCache() {}
