#include "ZVSharedMemory.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "ZVOSUtil.h"
#include "ZVRuntimeFolder.h"

ZVSharedMemoryImpl::ZVSharedMemoryImpl(const char* name, unsigned size, bool writable)
    : m_name(name ? name : ""),
      m_hMapping(-1),
      m_hFile(-1),
      m_nSize(size),
      m_nProtect(writable ? PROT_READ | PROT_WRITE : PROT_READ),
      m_pView(nullptr),
      m_bFile(false),
      m_bCreator(false) {}

ZVSharedMemoryImpl::ZVSharedMemoryImpl(const char* path, bool writable)
    : m_name(path ? path : ""),
      m_hMapping(-1),
      m_hFile(-1),
      // A missing file gives a negative size; Create then reports the failed open.
      m_nSize(static_cast<uint32_t>(path ? ZVGetFileSize(path) : 0)),
      m_nProtect(writable ? PROT_READ | PROT_WRITE : PROT_READ),
      m_pView(nullptr),
      m_bFile(true),
      m_bCreator(false) {}

ZVSharedMemoryImpl::~ZVSharedMemoryImpl() {
    Unmap();
    Close();
}

bool ZVSharedMemoryImpl::Create() {
    if (m_hMapping != -1 || m_hFile != -1) {
        printf("Shared Memory had Created: %s \n", m_name.c_str());
        return true;
    }
    if (m_name.empty() || m_nSize == 0) {
        printf("Cannot create shared memory object: param error \n");
        return false;
    }
    bool writable = (m_nProtect & PROT_WRITE) != 0;
    if (m_bFile) {
        m_hFile = open(m_name.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (m_hFile == -1) {
            printf("Cannot open memory mapped file: %s \n", m_name.c_str());
            return false;
        }
        // A view past the end of the file would fault on access.
        struct stat st;
        if (fstat(m_hFile, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) < m_nSize) {
            Close();
            printf("Cannot map file into shared memory: %s \n", m_name.c_str());
            return false;
        }
    } else {
        // Links are not followed; an object of this user's name that another user made, or
        // anything but a plain file, is refused rather than shared. A name is one file name.
        m_objectPath = m_name.find('/') == std::string::npos ? ObjectPath() : "";
        if (!m_objectPath.empty()) {
            m_hMapping = open(m_objectPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (m_hMapping != -1) {
                m_bCreator = true;
            } else if (errno == EEXIST) {
                m_hMapping = open(m_objectPath.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            }
        }
        struct stat st;
        bool ok = m_hMapping != -1 && fstat(m_hMapping, &st) == 0 && S_ISREG(st.st_mode) &&
                  st.st_uid == geteuid();
        // Grow only: another process may already use a larger region of this name.
        if (ok && static_cast<uint64_t>(st.st_size) < m_nSize) ok = ftruncate(m_hMapping, m_nSize) == 0;
        if (!ok) {
            Close();
            printf("Cannot create shared memory object: %s \n", m_name.c_str());
            return false;
        }
    }
    if (!Map()) {
        Close();
        printf("Cannot map shared memory object: %s \n", m_name.c_str());
        return false;
    }
    return true;
}

std::string ZVSharedMemoryImpl::ObjectPath() const {
    return ZVUserRuntimeFolder() + "/ZVSharedMemory." + std::to_string(geteuid()) + "." + m_name;
}

char* ZVSharedMemoryImpl::Begin() const { return m_pView; }

char* ZVSharedMemoryImpl::End() const { return m_pView ? m_pView + m_nSize : nullptr; }

bool ZVSharedMemoryImpl::Map() {
    void* view = mmap(nullptr, m_nSize, m_nProtect, MAP_SHARED, m_bFile ? m_hFile : m_hMapping, 0);
    if (view == MAP_FAILED) return false;
    m_pView = static_cast<char*>(view);
    return true;
}

void ZVSharedMemoryImpl::Unmap() {
    if (m_pView) munmap(m_pView, m_nSize);
    m_pView = nullptr;
}

void ZVSharedMemoryImpl::Close() {
    if (m_hMapping != -1) close(m_hMapping);
    if (m_hFile != -1) close(m_hFile);
    m_hMapping = -1;
    m_hFile = -1;
    // The path it was created at: the runtime folder may have changed since.
    if (m_bCreator) unlink(m_objectPath.c_str());
    m_bCreator = false;
}

ZVSharedMemory::ZVSharedMemory() : m_pImpl(nullptr) {}

ZVSharedMemory::ZVSharedMemory(const char* name, unsigned size, EnumAccessMode mode, const void*, bool)
    : m_pImpl(new ZVSharedMemoryImpl(name, size, mode == AM_READWRITE)) {}

ZVSharedMemory::ZVSharedMemory(const char* path, EnumAccessMode mode, const void*)
    : m_pImpl(new ZVSharedMemoryImpl(path, mode == AM_READWRITE)) {}

ZVSharedMemory::ZVSharedMemory(const ZVSharedMemory& other) : m_pImpl(other.m_pImpl) {
    if (m_pImpl) m_pImpl->Duplicate();
}

ZVSharedMemory& ZVSharedMemory::operator=(const ZVSharedMemory& other) {
    ZVSharedMemory copy(other);
    Swap(copy);
    return *this;
}

ZVSharedMemory::~ZVSharedMemory() {
    if (m_pImpl) m_pImpl->Release();
}

bool ZVSharedMemory::Create() { return m_pImpl ? m_pImpl->Create() : false; }

char* ZVSharedMemory::Begin() const { return m_pImpl ? m_pImpl->Begin() : nullptr; }

char* ZVSharedMemory::End() const { return m_pImpl ? m_pImpl->End() : nullptr; }

void ZVSharedMemory::Swap(ZVSharedMemory& other) {
    if (this != &other) std::swap(m_pImpl, other.m_pImpl);
}
