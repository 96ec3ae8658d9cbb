#pragma once
// Shared memory: a handle (ZVSharedMemory) to a reference-counted mapping (ZVSharedMemoryImpl)
// of either a named region or an existing file. Copies of a handle share one mapping, which is
// unmapped when the last handle goes.
//
// Named regions are files of the effective user, mode 0600, "ZVSharedMemory.<uid>.<name>" in the
// user's runtime folder ($XDG_RUNTIME_DIR when it is the user's own, mode 0700), else in /dev/shm
// (where they are POSIX shared memory objects). The processes of one user share a name; another
// user's processes have their own, and an object of this user's name made by someone else, a link
// or anything but a plain file is refused (Create fails). The handle that created the
// object (the first to open the name) unlinks it when its mapping is released; a process that
// still has it mapped keeps its view, and a later open of the name makes a new region. So the
// creator should be the last user, as with a page-file section that lives while it is open.
//
// A read-write file-backed mapping opens the file for writing, and its stores reach the file.
// A Create that fails at any step leaves nothing open, so it may simply be called again.
#include <cstdint>
#include <string>

#include "ZVExport.h"
#include "ZVRefCountedObject.h"

class ZV_BEDROCK_API ZVSharedMemoryImpl : public ZVRefCountedObject {
public:
    // Named region of `size` bytes.
    ZVSharedMemoryImpl(const char* name, unsigned size, bool writable);
    // The whole existing file at `path`.
    ZVSharedMemoryImpl(const char* path, bool writable);

    // Opens or creates the object and maps it; prints why on failure.
    bool Create();
    // View start / view start + size; null while not mapped.
    char* Begin() const;
    char* End() const;

protected:
    ~ZVSharedMemoryImpl() override;
    bool Map();
    void Unmap();
    void Close();

private:
    std::string ObjectPath() const;  // the named region's file

    std::string m_name;   // region name or file path
    int m_hMapping;       // shared memory object, -1 when none
    int m_hFile;          // file of a file-backed mapping, -1 when none
    uint32_t m_nSize;
    int m_nProtect;       // PROT_READ, or PROT_READ | PROT_WRITE for read-write
    char* m_pView;
    bool m_bFile;
    bool m_bCreator;      // this handle created the named object and unlinks it
    std::string m_objectPath;  // where the named object was opened
};

class ZV_BEDROCK_API ZVSharedMemory {
public:
    // 1 is read-write, anything else read-only.
    enum EnumAccessMode {
        AM_READONLY = 0,
        AM_READWRITE = 1,
    };

    ZVSharedMemory();
    // A named region; `address` and `flag` are accepted and not used.
    ZVSharedMemory(const char* name, unsigned size, EnumAccessMode mode, const void* address = nullptr,
                   bool flag = true);
    // A mapping of the whole existing file; `address` is not used.
    ZVSharedMemory(const char* path, EnumAccessMode mode, const void* address = nullptr);
    ZVSharedMemory(const ZVSharedMemory& other);
    ZVSharedMemory& operator=(const ZVSharedMemory& other);
    ~ZVSharedMemory();

    bool Create();
    char* Begin() const;
    char* End() const;
    void Swap(ZVSharedMemory& other);

private:
    ZVSharedMemoryImpl* m_pImpl;
};
