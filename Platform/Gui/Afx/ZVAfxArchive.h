#pragma once
// Files and object archives.
//
// Archive framing (our own; all numbers little-endian, fixed width):
//   BYTE, WORD, SHORT, LONG/int, DWORD/UINT, LONGLONG, ULONGLONG, float, double: their bytes.
//   A string: a DWORD header. With bit 31 set its low 31 bits count UTF-16 code units that follow
//     (2 bytes each, characters beyond the BMP as surrogate pairs); with bit 31 clear they count
//     bytes of 8-bit text in the ANSI code page. Writers always write UTF-16; readers take both.
//   An object pointer: a DWORD tag.
//     0                    a NULL pointer;
//     0xFFFFFFFF           a class seen for the first time: WORD schema, WORD name length, the
//                          name's ASCII bytes, then the object's data (its Serialize);
//     0x80000000 | n       the n-th class of this archive (from 1), then the object's data;
//     n (1..0x7FFFFFFE)    the n-th object of this archive again (a reference, no data).
// Reading past the end, a bad tag or class, an unknown class name, a class of the wrong kind or a
// schema other than the class's throws a CArchiveException* (the caller deletes it); the object
// being read then is deleted.
#include "ZVAfxString.h"

#include <vector>

class ZV_AFX_API CFile : public CObject {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile();
    // Paths from the Windows side: both separators are accepted.
    CFile(LPCSTR fileName, UINT openFlags);
    CFile(LPCWSTR fileName, UINT openFlags);
    ~CFile() override;

    virtual BOOL Open(LPCSTR fileName, UINT openFlags, CFileException* error = nullptr);
    virtual BOOL Open(LPCWSTR fileName, UINT openFlags, CFileException* error = nullptr);
    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    virtual ULONGLONG GetLength() const;
    virtual ULONGLONG GetPosition() const;
    virtual void Flush();
    virtual void Close();
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    void SeekToBegin() { Seek(0, begin); }

protected:
    void* m_handle = nullptr;  // FILE*
};

// A file in memory that grows as it is written.
class ZV_AFX_API CMemFile : public CFile {
public:
    CMemFile() = default;
    CMemFile(const BYTE* data, UINT size);
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetLength() const override;
    ULONGLONG GetPosition() const override;
    void Flush() override {}
    void Close() override {}
    const std::vector<BYTE>& Data() const { return m_data; }

private:
    std::vector<BYTE> m_data;
    size_t m_pos = 0;
};

class ZV_AFX_API CArchive {
public:
    enum Mode { store = 0, load = 1, bNoFlushOnDelete = 2 };

    CArchive(CFile* file, UINT mode, int bufferSize = 4096, void* buffer = nullptr);
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    BOOL IsLoading() const { return (m_mode & load) != 0; }
    BOOL IsStoring() const { return (m_mode & load) == 0; }
    CFile* GetFile() const { return m_file; }
    // Raw bytes: Read returns what it got (short at the end); Write writes all.
    UINT Read(void* buffer, UINT count);
    void Write(const void* buffer, UINT count);
    void Flush();
    void Close();
    void Abort();

    void WriteString(const CStringW& text);
    void WriteString(const CStringA& text);
    void WriteObject(const CObject* object);
    // Reads an object; when expected is given the object's class must derive from it.
    CObject* ReadObject(const CRuntimeClass* expected);
    UINT GetObjectSchema();
    void SetObjectSchema(UINT schema) { m_schema = schema; }

    CArchive& operator<<(BYTE v);
    CArchive& operator<<(WORD v);
    CArchive& operator<<(SHORT v);
    CArchive& operator<<(char v);
    CArchive& operator<<(LONG v);
    CArchive& operator<<(DWORD v);
    CArchive& operator<<(LONGLONG v);
    CArchive& operator<<(ULONGLONG v);
    CArchive& operator<<(float v);
    CArchive& operator<<(double v);
    CArchive& operator<<(bool v);
    CArchive& operator<<(const CStringA& v);
    CArchive& operator<<(const CStringW& v);
    CArchive& operator<<(const CObject* v);

    CArchive& operator>>(BYTE& v);
    CArchive& operator>>(WORD& v);
    CArchive& operator>>(SHORT& v);
    CArchive& operator>>(char& v);
    CArchive& operator>>(LONG& v);
    CArchive& operator>>(DWORD& v);
    CArchive& operator>>(LONGLONG& v);
    CArchive& operator>>(ULONGLONG& v);
    CArchive& operator>>(float& v);
    CArchive& operator>>(double& v);
    CArchive& operator>>(bool& v);
    CArchive& operator>>(CStringA& v);
    CArchive& operator>>(CStringW& v);
    CArchive& operator>>(CObject*& v);

private:
    void ReadExact(void* buffer, UINT count);
    std::wstring ReadStringWide();

    CFile* m_file;
    UINT m_mode;
    UINT m_schema = 0xFFFF;
    bool m_closed = false;
    // Storing: what was written, with its index. Loading: what was read, by index.
    struct Maps;
    Maps* m_maps;
};
