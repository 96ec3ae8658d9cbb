/*
 * Answers record deletions with VMS_NOT_INITIALISED and shares one storage object across the
 * process.
 */
#include "modules/ModuleHost.h"

#include "VmsclientError.h"

int CDBStorage::DeleteRecordRow(const char*) {
    return VMS_NOT_INITIALISED;
}

CDBStorage* GetDBStorage() {
    static CDBStorage* db = new CDBStorage;
    return db;
}
