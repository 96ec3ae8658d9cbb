/*
 * Wraps std::basic_string in a value class whose integer indexes and null pointers are mostly
 * tolerated: the methods that take text treat null as empty or as nothing to do. Editing methods
 * change the string in place and return either the string itself, for chaining, or a count or
 * length. Extracting methods return new strings, and searches return an index or -1. Direct
 * writing goes through GetBuffer and must end with ReleaseBuffer before the length is right again.
 * The longer bodies are compiled once for each of the two widths, and the operators and conversion
 * macros below build on the constructors.
 */
#pragma once
// CStringA (8-bit, the ANSI code page) and CStringW (wide); CString is the one the library's
// _UNICODE setting selects. Each converts from the other through the ANSI code page. Format takes
// the Windows meaning of %s and %c: the string's own width; %S and %C the other width.
#include "ZVAfxCore.h"

#include <cstdarg>
#include <string>
#include <type_traits>

template <typename T>
class ZV_AFX_API CStringT {
public:
    typedef T XCHAR;
    // The other width: wchar_t for CStringA, char for CStringW.
    typedef typename std::conditional<std::is_same<T, char>::value, wchar_t, char>::type YCHAR;

    CStringT() = default;
    CStringT(const CStringT& other) = default;
    CStringT(CStringT&& other) noexcept = default;
    CStringT(const T* text);
    CStringT(const YCHAR* text);  // converted through the ANSI code page
    // Passes through a plain pointer, so text behind an embedded zero is not carried over. The
    // assignment from the other width does the same.
    CStringT(const CStringT<YCHAR>& other) : CStringT(other.GetString()) {}
    CStringT(const T* text, int length);
    CStringT(T ch, int repeat = 1);
    CStringT& operator=(const CStringT& other) = default;
    CStringT& operator=(CStringT&& other) noexcept = default;
    CStringT& operator=(const T* text);
    CStringT& operator=(const YCHAR* text);
    CStringT& operator=(const CStringT<YCHAR>& other) { return *this = other.GetString(); }
    CStringT& operator=(T ch);

    int GetLength() const { return static_cast<int>(s_.size()); }
    BOOL IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    // Indexes are not checked. GetAt at GetLength() reads the terminating zero, but SetAt needs an
    // index below the length.
    T GetAt(int index) const { return s_[static_cast<size_t>(index)]; }
    void SetAt(int index, T ch) { s_[static_cast<size_t>(index)] = ch; }
    T operator[](int index) const { return s_[static_cast<size_t>(index)]; }
    // The pointer stays valid until the string is next changed or destroyed.
    const T* GetString() const { return s_.c_str(); }
    operator const T*() const { return s_.c_str(); }

    // The buffer holds at least minLength characters; ReleaseBuffer(-1) takes the text up to its
    // first zero.
    T* GetBuffer(int minLength = 0);
    T* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

    CStringT& operator+=(const CStringT& other);
    CStringT& operator+=(const T* text);
    CStringT& operator+=(T ch);
    CStringT& Append(const T* text, int length);

    int Compare(const T* text) const;
    int CompareNoCase(const T* text) const;
    // Against a pointer the comparison sees text up to its first zero, and null equals an empty
    // string. Against another CStringT the full contents count, embedded zeros included.
    BOOL operator==(const T* text) const { return Compare(text) == 0; }
    BOOL operator==(const CStringT& other) const { return s_ == other.s_; }
    BOOL operator!=(const T* text) const { return Compare(text) != 0; }
    BOOL operator!=(const CStringT& other) const { return s_ != other.s_; }
    BOOL operator<(const CStringT& other) const { return s_ < other.s_; }

    CStringT Mid(int first) const;
    CStringT Mid(int first, int count) const;
    CStringT Left(int count) const;
    CStringT Right(int count) const;
    int Find(T ch, int start = 0) const;
    int Find(const T* sub, int start = 0) const;
    int ReverseFind(T ch) const;
    int FindOneOf(const T* chars) const;
    int Replace(T oldCh, T newCh);
    int Replace(const T* oldText, const T* newText);
    int Remove(T ch);
    int Insert(int index, T ch);
    int Insert(int index, const T* text);
    int Delete(int index, int count = 1);
    CStringT& MakeUpper();
    CStringT& MakeLower();
    CStringT& MakeReverse();
    CStringT& Trim();
    CStringT& Trim(T ch);
    CStringT& Trim(const T* chars);
    CStringT& TrimLeft();
    CStringT& TrimLeft(T ch);
    CStringT& TrimLeft(const T* chars);
    CStringT& TrimRight();
    CStringT& TrimRight(T ch);
    CStringT& TrimRight(const T* chars);
    // The next token after start, skipping leading delimiters; start becomes -1 at the end.
    CStringT Tokenize(const T* delimiters, int& start) const;
    CStringT SpanIncluding(const T* chars) const;
    CStringT SpanExcluding(const T* chars) const;

    void Format(const T* format, ...);
    void AppendFormat(const T* format, ...);
    void FormatV(const T* format, va_list args);

    // A reference to the live contents, not a copy; it follows later changes and ends with the
    // string.
    const std::basic_string<T>& Str() const { return s_; }

private:
    // May hold embedded zeros; GetLength counts them, while readers of GetString stop at the
    // first.
    std::basic_string<T> s_;
};

// Keeps including files from instantiating the members themselves, so the copies compiled in the
// library's source are used.
extern template class ZV_AFX_API CStringT<char>;
extern template class ZV_AFX_API CStringT<wchar_t>;

typedef CStringT<char> CStringA;
typedef CStringT<wchar_t> CStringW;
#if defined(_UNICODE) || defined(UNICODE)
// Files that pass a CString to each other must agree on this setting, or the same name means two
// different classes.
typedef CStringW CString;
#else
typedef CStringA CString;
#endif

// T is deduced from both operands, so they must have the same width; convert one side explicitly
// to join the two kinds. Each operator copies its left operand and appends to the copy.
template <typename T>
CStringT<T> operator+(const CStringT<T>& a, const CStringT<T>& b) {
    CStringT<T> r(a);
    r += b;
    return r;
}
template <typename T>
CStringT<T> operator+(const CStringT<T>& a, const T* b) {
    CStringT<T> r(a);
    r += b;
    return r;
}
template <typename T>
CStringT<T> operator+(const T* a, const CStringT<T>& b) {
    CStringT<T> r(a);
    r += b;
    return r;
}
template <typename T>
CStringT<T> operator+(const CStringT<T>& a, T b) {
    CStringT<T> r(a);
    r += b;
    return r;
}
template <typename T>
CStringT<T> operator+(T a, const CStringT<T>& b) {
    CStringT<T> r(a);
    r += b;
    return r;
}
template <typename T>
BOOL operator==(const T* a, const CStringT<T>& b) {
    return b == a;
}
template <typename T>
BOOL operator!=(const T* a, const CStringT<T>& b) {
    return b != a;
}

// Conversion helpers named as in MFC code.
#define CW2A(x) CStringA(x)
// Each macro makes a temporary string that dies at the end of the full expression. Passing it
// straight to a call works; to keep the text, store it in a string object, not in a pointer.
#define CA2W(x) CStringW(x)
#define CT2A(x) CStringA(x)
#define CA2T(x) CString(x)
#define CW2T(x) CString(x)
#define CT2W(x) CStringW(x)
