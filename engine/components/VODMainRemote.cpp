// The database's messages to a remote server. This engine opens local databases only, so
// every message is refused once the database is open; nothing is ever sent.
#include "VODConst.h"
#include "VODMainDatabase.h"

namespace {

[[noreturn]] void RefuseRemoteOperation() { vcl::DatabaseError(ErrorLErrorOperationIsNotSupported); }

}  // namespace

void TACRDatabase::SendMessage(const std::string&) {
    CheckOpen();
    RefuseRemoteOperation();
}

void TACRDatabase::SendMessage(const std::u16string&) {
    CheckOpen();
    RefuseRemoteOperation();
}

void TACRDatabase::SendMessage(const void*, std::int32_t) {
    CheckOpen();
    RefuseRemoteOperation();
}

void TACRDatabase::SendMessage(vcl::TStream&) {
    CheckOpen();
    RefuseRemoteOperation();
}

void TACRDatabase::ReceiveMessage(vcl::TStream&) {
    CheckOpen();
    RefuseRemoteOperation();
}

void TACRDatabase::DisconnectAllRemoteDatasets() { CheckOpen(); }
