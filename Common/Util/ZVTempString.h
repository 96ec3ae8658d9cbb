#pragma once
// A byte string that keeps short texts (under 128 bytes) inline and moves to the heap only for
// longer ones; once on the heap it stays there.
#include "ZVToolbeltExport.h"

class ZV_TOOLBELT_API ZVTempString {
public:
    ZVTempString();
    ZVTempString(const ZVTempString& other);
    ZVTempString(const char* text);
    ~ZVTempString();

    bool empty() const;
    void clear();
    int size() const;
    int length() const;
    const char* c_str() const;
    const char* operator()() const;

    ZVTempString& operator=(const ZVTempString& other);
    ZVTempString& operator=(const char* text);
    ZVTempString& operator+=(const ZVTempString& other);
    ZVTempString& operator+=(const char* text);
    ZVTempString operator+(const ZVTempString& other) const;
    bool operator==(const ZVTempString& other) const;
    bool operator!=(const ZVTempString& other) const;
    bool operator<(const ZVTempString& other) const;
    bool operator>(const ZVTempString& other) const;
    char operator[](int index);
    char operator[](int index) const;

private:
    enum { kInlineSize = 128 };
    void assign(const char* text, int len);
    void append(const char* text, int len);
    // Makes the buffer hold a text of `len` bytes, keeping the current text when `keep`. Returns
    // the old heap buffer, which the caller frees once the new text is in place (that text may
    // lie inside it).
    char* reserve(int len, bool keep);

    int m_iOffset;
    char m_szInline[kInlineSize];
    char* m_pDynamicBuf;
    int m_iCapacity;
};
