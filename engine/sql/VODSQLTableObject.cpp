// The registry of the table-object factory that the database components install.
#include "VODSQLTableObject.h"

#include <atomic>

#include "VODConst.h"
#include "VODExcept.h"

namespace {

// Borrowed and never deleted here; atomic, so one thread may set it while another reads it.
std::atomic<TACRSQLTableObjectFactory*> registeredFactory{nullptr};

}  // namespace

void SetSQLTableObjectFactory(TACRSQLTableObjectFactory* factory) { registeredFactory.store(factory); }

TACRSQLTableObjectFactory* GetSQLTableObjectFactory() { return registeredFactory.load(); }

TACRSQLTableObjectFactory& RequireSQLTableObjectFactory() {
    // One load serves both the null check and the dereference, so a concurrent change cannot slip
    // between them.
    TACRSQLTableObjectFactory* factory = registeredFactory.load();
    if (factory == nullptr) throw EACRException(11300, ErrorLNilPointerOccured);
    return *factory;
}
