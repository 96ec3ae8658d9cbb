#pragma once
// Operating-system utilities: sleeping, processor count, program folder, memory use, 32-bit
// atomics, folders/files/disks, interface addresses and local-address guessing.
//
// Paths may use '/' or '\' as separators; paths handed back always use '/'.
#include <cstdint>

#include "ZVExport.h"

// Results of the folder and file functions.
enum ZVFileResult : int32_t {
    ZV_FILE_OK = 0,
    ZV_FILE_FAILED = -1,
    ZV_FILE_NOT_EXIST = -3,
    ZV_FILE_STOPPED = -5,  // the enumeration callback returned false
    ZV_FILE_INVALID = -6,  // null path, or a path the C library calls invalid
    ZV_FILE_OTHER = -7,
};

// Entry types of ZVDirEntry.
enum ZVDirEntryType : int32_t {
    ZV_DIRENTRY_FILE = 1,
    ZV_DIRENTRY_FOLDER = 2,
    ZV_DIRENTRY_DRIVE = 3,
};

// Handed to enumeration callbacks; path lives only for the duration of the call.
struct ZVDirEntry {
    const char* path;
    int32_t type;
};

// Returns false to stop the enumeration.
typedef bool (*ZVFetchDirCallback)(ZVDirEntry* entry, void* user);

// One IPv4 interface address; records are packed one after another.
#pragma pack(push, 1)
struct ZVIFAddr {
    uint8_t flag;  // always 0
    char address[128];
    char mask[128];
    char gateway[128];
};
#pragma pack(pop)
static_assert(sizeof(ZVIFAddr) == 385, "ZVIFAddr records are 385 bytes");

extern "C" {

ZV_BEDROCK_API void ZVSleep(uint32_t milliseconds);
// Logical processors online; at least 1.
ZV_BEDROCK_API int ZVGetCPUProcessorNumber();
// Folder of the running program with a final '/'; empty when it cannot be read.
ZV_BEDROCK_API const char* ZVGetApplicationPath();
// Resident set and private (anonymous, resident or swapped) memory of this process in KiB;
// -1 when unreadable.
ZV_BEDROCK_API void ZVGetAppMemoryStatus(int* workingSetKB, int* pagefileKB);

// Atomic exchange; returns the previous value.
ZV_BEDROCK_API int32_t ZVAtomicSet(volatile int32_t* target, int32_t value);
ZV_BEDROCK_API int32_t ZVAtomicGet(volatile int32_t* target);
// Return the new value.
ZV_BEDROCK_API int32_t ZVAtomicInc(volatile int32_t* target);
ZV_BEDROCK_API int32_t ZVAtomicDec(volatile int32_t* target);
// Stores desired when the value equals expected; true when it did.
ZV_BEDROCK_API bool ZVAtomicCompareExchange(volatile int32_t* target, int32_t expected, int32_t desired);

ZV_BEDROCK_API int32_t ZVMakeDir(const char* path);
ZV_BEDROCK_API int32_t ZVRecursiveMakeDir(const char* path);
ZV_BEDROCK_API int32_t ZVRemoveDir(const char* path);
// Deletes the files directly inside the folder, then the folder itself.
ZV_BEDROCK_API int32_t ZVForcedRemoveDir(const char* path);
// True when the folder holds nothing but (recursively) empty, non-hidden folders.
ZV_BEDROCK_API bool ZVIsFolderEmpty(const char* path);
ZV_BEDROCK_API int32_t ZVIsFolder(const char* path);
ZV_BEDROCK_API int32_t ZVIsFile(const char* path);
ZV_BEDROCK_API int32_t ZVIsFileExist(const char* path);
ZV_BEDROCK_API int32_t ZVRemove(const char* path);
ZV_BEDROCK_API int32_t ZVGetFileInfo(const char* path, int64_t* modified, int64_t* size);
ZV_BEDROCK_API int64_t ZVGetFileSize(const char* path);
ZV_BEDROCK_API int64_t ZVGetLastModifiedTime(const char* path);
ZV_BEDROCK_API int32_t ZVFetchDir(const char* path, ZVFetchDirCallback callback, void* user);
ZV_BEDROCK_API int32_t ZVGetEmptyFolderList(const char* path, ZVFetchDirCallback callback, void* user);
// Mount points of disk-backed, network and overlay file systems, as type 3.
ZV_BEDROCK_API int32_t ZVGetDiskList(ZVFetchDirCallback callback, void* user);
ZV_BEDROCK_API int32_t ZVGetSpaceSize(const char* path, uint64_t* total, uint64_t* used, uint64_t* free);

// Allocates the records of the machine's IPv4 addresses into *out and returns their number
// (at least 1: the loopback record closes the list). Free with ZVFreeIFAddrLists.
ZV_BEDROCK_API int32_t ZVGetIFAddrLists(ZVIFAddr** out);
ZV_BEDROCK_API void ZVFreeIFAddrLists(ZVIFAddr* list);
// Whether ip1 and ip2 agree under mask; false for a zero mask or an invalid text.
ZV_BEDROCK_API bool ZVIsSubnet(const char* ip1, const char* ip2, const char* mask);
// Writes a new random UUID as upper-case text into buffer (at least 64 bytes).
ZV_BEDROCK_API char* ZVGenerateUUID(char* buffer);
// Writes into out (128 bytes) the local address that reaches peer (null: the first
// non-loopback address); true when an address was written.
ZV_BEDROCK_API bool ZVGuessLocalIp(const char* peer, char* out);

}  // extern "C"
