// Files and the archive framing documented in ZVAfxArchive.h.
#include "ZVAfxArchive.h"

#include "ZVWin32CodePage.h"
#include "ZVWin32Path.h"

#include <algorithm>
#include <map>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Each object starts with a DWORD tag: 0 is null, a value with the top bit clear is the number of
// an object already in the archive, a value with the top bit set is the number of a known class,
// and all ones announces a new class. kMaxObjects keeps object numbers below the class bit.
constexpr DWORD kNewClassTag = 0xFFFFFFFFu;
constexpr DWORD kClassTagBit = 0x80000000u;
// Marks a string header whose count is in UTF-16 units; with the bit clear the count is in bytes.
constexpr DWORD kWideString = 0x80000000u;
constexpr DWORD kMaxObjects = 0x7FFFFFFEu;
constexpr UINT kChunk = 65536;  // strings of a claimed length are read in chunks, never allocated at once

FILE* Handle(void* h) {
    return static_cast<FILE*>(h);
}

// Without modeCreate, writing uses "r+b": it keeps the existing content and fails if the file does
// not exist, whereas "wb" would empty or create it.
const char* ModeOf(UINT flags) {
    const bool create = flags & CFile::modeCreate;
    const bool keep = flags & CFile::modeNoTruncate;
    if (flags & CFile::modeReadWrite) return create ? (keep ? "a+b" : "w+b") : "r+b";
    if (flags & CFile::modeWrite) return create ? (keep ? "ab" : "wb") : "r+b";
    return "rb";
}

// Characters of a wide text as UTF-16 code units (wchar_t is UTF-32 here).
std::vector<uint16_t> ToUtf16(const std::wstring& text) {
    std::vector<uint16_t> out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give 0xD83D and its low ten bits
            // 0x200 give 0xDE00.
            c -= 0x10000;
            out.push_back(static_cast<uint16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            // Values above 0x10FFFF have no UTF-16 form and become the replacement character.
            out.push_back(static_cast<uint16_t>(c > 0xFFFF ? 0xFFFD : c));
        }
    }
    return out;
}

std::wstring FromUtf16(const std::vector<uint16_t>& units) {
    std::wstring out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t u = units[i];
        // A high surrogate counts only with a low one right behind it. 0xD83D 0xDE00 gives 0x10000
        // + 0xF400 + 0x200 = 0x1F600, and the extra ++i steps over the second half.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            out += static_cast<wchar_t>(0xFFFD);  // a lone surrogate
        } else {
            out += static_cast<wchar_t>(u);
        }
    }
    return out;
}

}  // namespace

CFile::CFile() = default;

CFile::CFile(LPCSTR fileName, UINT flags) {
    CFileException error;
    // A constructor cannot return FALSE, so a failed Open becomes an exception carrying the cause
    // it recorded.
    if (!Open(fileName, flags, &error)) AfxThrowFileException(error.m_cause, error.m_lOsError, fileName);
}

CFile::CFile(LPCWSTR fileName, UINT flags) {
    CFileException error;
    if (!Open(fileName, flags, &error)) AfxThrowFileException(error.m_cause, error.m_lOsError);
}

CFile::~CFile() {
    if (m_handle) fclose(Handle(m_handle));
}

BOOL CFile::Open(LPCSTR fileName, UINT flags, CFileException* error) {
    Close();
    if (!fileName) return FALSE;
    bool ok = true;
    const std::string utf8 = ZVAnsiToUtf8(fileName, &ok);
    // A name that does not convert from the ANSI code page is used with its bytes unchanged.
    const std::string path = ZVNormalizePath(ok ? utf8 : std::string(fileName));
    m_handle = fopen(path.c_str(), ModeOf(flags));
    if (!m_handle && error) {
        error->m_cause = errno == ENOENT ? CFileException::fileNotFound
                                         : (errno == EACCES ? CFileException::accessDenied
                                                            : CFileException::genericException);
        error->m_lOsError = errno;
    }
    return m_handle ? TRUE : FALSE;
}

BOOL CFile::Open(LPCWSTR fileName, UINT flags, CFileException* error) {
    if (!fileName) return FALSE;
    Close();
    const std::string path = ZVNormalizePath(ZVWideToUtf8(fileName));
    m_handle = fopen(path.c_str(), ModeOf(flags));
    if (!m_handle && error) {
        error->m_cause = errno == ENOENT ? CFileException::fileNotFound : CFileException::genericException;
        error->m_lOsError = errno;
    }
    return m_handle ? TRUE : FALSE;
}

UINT CFile::Read(void* buffer, UINT count) {
    if (!m_handle || count == 0) return 0;
    // A short count is returned as it is; CArchive::ReadExact turns it into an end-of-file
    // exception.
    return static_cast<UINT>(fread(buffer, 1, count, Handle(m_handle)));
}

void CFile::Write(const void* buffer, UINT count) {
    if (!m_handle) AfxThrowFileException(CFileException::genericException);
    if (count && fwrite(buffer, 1, count, Handle(m_handle)) != count)
        AfxThrowFileException(CFileException::genericException, errno);
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    if (!m_handle) AfxThrowFileException(CFileException::genericException);
    // Any origin other than current or end counts from the start of the file.
    const int whence = from == current ? SEEK_CUR : from == end ? SEEK_END : SEEK_SET;
    if (fseeko(Handle(m_handle), offset, whence) != 0)
        AfxThrowFileException(CFileException::genericException, errno);
    return GetPosition();
}

ULONGLONG CFile::GetLength() const {
    if (!m_handle) return 0;
    FILE* f = Handle(m_handle);
    // The length is found by seeking to the end, so the old position is saved and restored;
    // otherwise the next read or write would happen at the end.
    const off_t pos = ftello(f);
    fseeko(f, 0, SEEK_END);
    const off_t len = ftello(f);
    fseeko(f, pos, SEEK_SET);
    return len < 0 ? 0 : static_cast<ULONGLONG>(len);
}

ULONGLONG CFile::GetPosition() const {
    if (!m_handle) return 0;
    const off_t pos = ftello(Handle(m_handle));
    return pos < 0 ? 0 : static_cast<ULONGLONG>(pos);
}

void CFile::Flush() {
    if (m_handle) fflush(Handle(m_handle));
}

void CFile::Close() {
    if (m_handle) fclose(Handle(m_handle));
    // Cleared so that a second Close or the destructor does not close the stream again.
    m_handle = nullptr;
}

CMemFile::CMemFile(const BYTE* data, UINT size) : m_data(data, data + size) {}

UINT CMemFile::Read(void* buffer, UINT count) {
    // Seek may leave the position past the end. Limiting it to the size keeps the unsigned
    // subtraction from wrapping: with 10 bytes and position 12 this gives 10 - 10 = 0 bytes to
    // read.
    const size_t n = std::min<size_t>(count, m_data.size() - std::min(m_pos, m_data.size()));
    if (n) memcpy(buffer, m_data.data() + m_pos, n);
    m_pos += n;
    return static_cast<UINT>(n);
}

void CMemFile::Write(const void* buffer, UINT count) {
    // Writing past the end grows the buffer, and resize fills the gap with zeros: 10 bytes,
    // position 12 and count 4 give 16 bytes, of which 10 and 11 are zero.
    if (m_pos + count > m_data.size()) m_data.resize(m_pos + count);
    if (count) memcpy(m_data.data() + m_pos, buffer, count);
    m_pos += count;
}

ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from) {
    const LONGLONG base = from == current ? static_cast<LONGLONG>(m_pos)
                          : from == end   ? static_cast<LONGLONG>(m_data.size())
                                          : 0;
    const LONGLONG target = base + offset;
    // Only a target before the start is refused, and it is refused before m_pos changes.
    if (target < 0) AfxThrowFileException(CFileException::badPath);
    m_pos = static_cast<size_t>(target);
    return m_pos;
}

ULONGLONG CMemFile::GetLength() const {
    return m_data.size();
}

ULONGLONG CMemFile::GetPosition() const {
    return m_pos;
}

// Numbering of objects and classes, starting at 1. Storing looks numbers up by pointer; loading
// uses number - 1 as the vector index. Both sides must register entries in the same order, or
// references resolve to the wrong object. The pointers are not owned: deleting the maps leaves the
// objects alone.
struct CArchive::Maps {
    std::map<const CObject*, DWORD> storedObjects;
    std::map<const CRuntimeClass*, DWORD> storedClasses;
    std::vector<CObject*> loadedObjects;
    std::vector<CRuntimeClass*> loadedClasses;
};

CArchive::CArchive(CFile* file, UINT mode, int, void*) : m_file(file), m_mode(mode), m_maps(new Maps) {}

CArchive::~CArchive() {
    // After Close or Abort this flush is skipped. The file itself is neither closed nor deleted
    // here, so that stays with the caller.
    if (!m_closed && IsStoring() && m_file) m_file->Flush();
    delete m_maps;
}

UINT CArchive::Read(void* buffer, UINT count) {
    if (!IsLoading()) AfxThrowArchiveException(CArchiveException::writeOnly);
    return m_file ? m_file->Read(buffer, count) : 0;
}

void CArchive::ReadExact(void* buffer, UINT count) {
    if (Read(buffer, count) != count) AfxThrowArchiveException(CArchiveException::endOfFile);
}

void CArchive::Write(const void* buffer, UINT count) {
    if (!IsStoring()) AfxThrowArchiveException(CArchiveException::readOnly);
    if (m_file) m_file->Write(buffer, count);
}

void CArchive::Flush() {
    if (m_file && IsStoring()) m_file->Flush();
}

void CArchive::Close() {
    // Flush must do its work before the archive is marked closed, because the destructor will not
    // flush after that.
    Flush();
    m_closed = true;
}

void CArchive::Abort() {
    m_closed = true;
}

// Scalars are stored as their bytes in memory, without byte order conversion. The size comes from
// the C++ type, so a value must be read back with the same type it was written with, or all that
// follows is shifted.
#define ZVAFX_SCALAR(T)                    \
    CArchive& CArchive::operator<<(T v) {  \
        Write(&v, sizeof(v));              \
        return *this;                      \
    }                                      \
    CArchive& CArchive::operator>>(T& v) { \
        ReadExact(&v, sizeof(v));          \
        return *this;                      \
    }
ZVAFX_SCALAR(BYTE)
ZVAFX_SCALAR(WORD)
ZVAFX_SCALAR(SHORT)
ZVAFX_SCALAR(char)
ZVAFX_SCALAR(LONG)
ZVAFX_SCALAR(DWORD)
ZVAFX_SCALAR(LONGLONG)
ZVAFX_SCALAR(ULONGLONG)
ZVAFX_SCALAR(float)
ZVAFX_SCALAR(double)
#undef ZVAFX_SCALAR

CArchive& CArchive::operator<<(bool v) {
    // Stored as one BYTE, independent of the size of bool; on reading, any nonzero byte is true.
    return *this << static_cast<BYTE>(v ? 1 : 0);
}

CArchive& CArchive::operator>>(bool& v) {
    BYTE b = 0;
    *this >> b;
    v = b != 0;
    return *this;
}

void CArchive::WriteString(const CStringW& text) {
    const std::vector<uint16_t> units = ToUtf16(text.Str());
    // The count shares its DWORD with the flag bit, so it must stay below 0x80000000. It counts
    // UTF-16 units, not characters: "AB" is stored as 0x80000002 and four bytes, and a character
    // beyond U+FFFF counts as two.
    if (units.size() >= kWideString) AfxThrowArchiveException(CArchiveException::genericException);
    *this << static_cast<DWORD>(kWideString | units.size());
    if (!units.empty()) Write(units.data(), static_cast<UINT>(units.size() * 2));
}

void CArchive::WriteString(const CStringA& text) {
    // Narrow text is widened first, so both string types end up in the same UTF-16 form.
    WriteString(CStringW(text));
}

std::wstring CArchive::ReadStringWide() {
    DWORD header = 0;
    *this >> header;
    const DWORD count = header & ~kWideString;
    if (header & kWideString) {
        std::vector<uint16_t> units;
        for (DWORD done = 0; done < count;) {
            // Half of kChunk in units is 65536 bytes. The buffer grows only as data arrives, so a
            // huge count in a short file ends in an end-of-file exception after a small
            // allocation. 70000 units are read as 32768, 32768 and 4464.
            const DWORD n = std::min<DWORD>(count - done, kChunk / 2);
            const size_t at = units.size();
            units.resize(at + n);
            ReadExact(units.data() + at, n * 2);
            done += n;
        }
        return FromUtf16(units);
    }
    // Without the flag the text is in ANSI bytes, read in the same chunked way and then widened;
    // bytes that do not convert make the archive fail.
    std::string bytes;
    for (DWORD done = 0; done < count;) {
        const DWORD n = std::min<DWORD>(count - done, kChunk);
        const size_t at = bytes.size();
        bytes.resize(at + n);
        ReadExact(bytes.data() + at, n);
        done += n;
    }
    bool ok = true;
    std::wstring wide = ZVAnsiToWide(bytes, &ok);
    if (!ok) AfxThrowArchiveException(CArchiveException::genericException);
    return wide;
}

CArchive& CArchive::operator<<(const CStringW& v) {
    WriteString(v);
    return *this;
}

CArchive& CArchive::operator<<(const CStringA& v) {
    WriteString(v);
    return *this;
}

CArchive& CArchive::operator>>(CStringW& v) {
    v = ReadStringWide().c_str();
    return *this;
}

CArchive& CArchive::operator>>(CStringA& v) {
    const std::wstring wide = ReadStringWide();
    bool ok = true;
    const std::string ansi = ZVWideToAnsi(wide, &ok);
    // An empty text is accepted whatever the conversion reports.
    if (!ok && !wide.empty()) AfxThrowArchiveException(CArchiveException::genericException);
    v = CStringA(ansi.data(), static_cast<int>(ansi.size()));
    return *this;
}

void CArchive::WriteObject(const CObject* object) {
    if (!IsStoring()) AfxThrowArchiveException(CArchiveException::readOnly);
    if (!object) {
        *this << static_cast<DWORD>(0);
        return;
    }
    auto known = m_maps->storedObjects.find(object);
    // An object met before is stored as its number alone, so shared objects keep their identity
    // and cycles end.
    if (known != m_maps->storedObjects.end()) {
        *this << known->second;
        return;
    }
    CRuntimeClass* cls = object->GetRuntimeClass();
    // Schema 0xFFFF marks a class that cannot be archived; ReadObject refuses it too.
    if (cls->m_wSchema == 0xFFFF) AfxThrowArchiveException(CArchiveException::badClass);
    auto knownClass = m_maps->storedClasses.find(cls);
    // Name and schema are written once per class. A second object of the first class gets just
    // 0x80000001 before its data.
    if (knownClass != m_maps->storedClasses.end()) {
        *this << static_cast<DWORD>(kClassTagBit | knownClass->second);
    } else {
        const size_t nameLength = strlen(cls->m_lpszClassName);
        if (nameLength > 0xFFFF) AfxThrowArchiveException(CArchiveException::badClass);
        *this << kNewClassTag << static_cast<WORD>(cls->m_wSchema) << static_cast<WORD>(nameLength);
        Write(cls->m_lpszClassName, static_cast<UINT>(nameLength));
        const DWORD index = static_cast<DWORD>(m_maps->storedClasses.size()) + 1;
        m_maps->storedClasses[cls] = index;
    }
    if (m_maps->storedObjects.size() >= kMaxObjects) AfxThrowArchiveException(CArchiveException::badIndex);
    // Registered before Serialize, so that a reference back to this object from its own members
    // finds a number instead of recursing forever. Under C++17 rules the right side is evaluated
    // before the insertion, so the first object gets 1, matching slot 0 on loading.
    m_maps->storedObjects[object] = static_cast<DWORD>(m_maps->storedObjects.size()) + 1;
    const_cast<CObject*>(object)->Serialize(*this);
}

// Mirrors WriteObject. A reference to an object already loaded returns the same pointer again, so
// several callers may hold one object and must not each delete it.
CObject* CArchive::ReadObject(const CRuntimeClass* expected) {
    if (!IsLoading()) AfxThrowArchiveException(CArchiveException::writeOnly);
    DWORD tag = 0;
    *this >> tag;
    if (tag == 0) return nullptr;
    CRuntimeClass* cls = nullptr;
    UINT schema = 0;
    if (tag == kNewClassTag) {
        WORD wSchema = 0, nameLength = 0;
        *this >> wSchema >> nameLength;
        std::string name(nameLength, '\0');
        ReadExact(name.data(), nameLength);
        cls = CRuntimeClass::FromName(name.c_str());
        // The class must be registered under this name and be able to create objects.
        if (!cls || !cls->m_pfnCreateObject || cls->m_wSchema == 0xFFFF)
            AfxThrowArchiveException(CArchiveException::badClass);
        m_maps->loadedClasses.push_back(cls);
        schema = wSchema;
    } else if (tag & kClassTagBit) {
        const DWORD index = tag & ~kClassTagBit;
        if (index == 0 || index > m_maps->loadedClasses.size())
            AfxThrowArchiveException(CArchiveException::badIndex);
        cls = m_maps->loadedClasses[index - 1];
        // A class number carries no schema; the one stored with the class was already compared
        // when its name was read.
        schema = cls->m_wSchema;
    } else {
        // A null entry is an object whose loading failed and which has been deleted.
        if (tag > m_maps->loadedObjects.size() || !m_maps->loadedObjects[tag - 1])
            AfxThrowArchiveException(CArchiveException::badIndex);
        CObject* seen = m_maps->loadedObjects[tag - 1];
        if (expected && !seen->IsKindOf(expected)) AfxThrowArchiveException(CArchiveException::badClass);
        return seen;
    }
    // Schema and type are checked before anything is created, so a mismatch leaves no object to
    // free.
    if (schema != cls->m_wSchema) AfxThrowArchiveException(CArchiveException::badSchema);
    if (expected && !cls->IsDerivedFrom(expected)) AfxThrowArchiveException(CArchiveException::badClass);
    CObject* object = cls->CreateObject();
    if (!object) AfxThrowArchiveException(CArchiveException::badClass);
    if (m_maps->loadedObjects.size() >= kMaxObjects) {
        delete object;
        AfxThrowArchiveException(CArchiveException::badIndex);
    }
    // Registered before Serialize, as on storing, so that members can refer back to an object
    // still being loaded. The slot is remembered because nested objects append entries of their
    // own behind it.
    m_maps->loadedObjects.push_back(object);
    const size_t slot = m_maps->loadedObjects.size() - 1;
    // Nested ReadObject calls set m_schema for their own object, so the outer value is saved here
    // and put back on success and on failure.
    const UINT savedSchema = m_schema;
    m_schema = schema;
    try {
        object->Serialize(*this);
    } catch (...) {
        // The entry is emptied, not erased: erasing would renumber the objects loaded after it,
        // and keeping the pointer would leave it dangling after the delete.
        m_maps->loadedObjects[slot] = nullptr;
        delete object;
        m_schema = savedSchema;
        throw;
    }
    m_schema = savedSchema;
    return object;
}

UINT CArchive::GetObjectSchema() {
    const UINT schema = m_schema;
    // The schema can be fetched once per object; a second call in the same Serialize gets 0xFFFF.
    m_schema = 0xFFFF;
    return schema;
}

CArchive& CArchive::operator<<(const CObject* v) {
    WriteObject(v);
    return *this;
}

CArchive& CArchive::operator>>(CObject*& v) {
    // With no expected class, an object of any registered class is accepted; the caller has to
    // check the type.
    v = ReadObject(nullptr);
    return *this;
}
