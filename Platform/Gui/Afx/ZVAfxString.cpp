// CStringA and CStringW.
#include "ZVAfxString.h"

#include "ZVWin32CodePage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace {

size_t Length(const char* s) {
    return s ? strlen(s) : 0;
}
size_t Length(const wchar_t* s) {
    return s ? wcslen(s) : 0;
}

// The second parameter carries no value; its type picks the overload, since a return type alone
// cannot. Null converts to an empty string.
std::string Convert(const wchar_t* s, char*) {
    return s ? ZVWideToAnsi(s) : std::string();
}
std::wstring Convert(const char* s, wchar_t*) {
    return s ? ZVAnsiToWide(s) : std::wstring();
}

template <typename T>
T Upper(T c);
// The 8-bit version changes a to z alone, so accented letters of the code page stay as they are.
// The wide version below follows the C locale through towupper.
template <>
char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
template <>
wchar_t Upper(wchar_t c) {
    return static_cast<wchar_t>(towupper(static_cast<wint_t>(c)));
}
template <typename T>
T Lower(T c);
template <>
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
template <>
wchar_t Lower(wchar_t c) {
    return static_cast<wchar_t>(towlower(static_cast<wint_t>(c)));
}
template <typename T>
bool Space(T c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Windows format strings name the string's own width with %s and %c and the other width with %S
// and %C; the C library names wide with %ls. Rewrites one into the other.
template <typename T>
std::basic_string<T> PortableFormat(const T* format) {
    // Examples: in a wide string %s becomes %ls and %S becomes %s; in an 8-bit string %s stays and
    // %S becomes %ls. In both, %hs becomes %s and %I64d becomes %lld.
    constexpr bool kWide = sizeof(T) == sizeof(wchar_t);
    auto isFlag = [](T c) {
        return c == '-' || c == '+' || c == ' ' || c == '#' || c == '.' || c == '*' || (c >= '0' && c <= '9');
    };
    std::basic_string<T> out;
    for (const T* p = format; *p; ++p) {
        out += *p;
        // The percent sign is already in the output at this point; what follows decides which
        // length prefix and conversion come after it.
        if (*p != '%') continue;
        ++p;
        if (!*p) break;
        if (*p == '%') {
            out += *p;
            continue;
        }
        while (*p && isFlag(*p)) out += *p++;
        int width = 0;  // 0: as written, 1: narrow, 2: wide
        // An h is swallowed just before s or c, where it means narrow. In %hd it is a real length
        // prefix, and the last branch copies it.
        if (*p == 'h' && (p[1] == 's' || p[1] == 'c')) {
            width = 1;
            ++p;
        } else if (*p == 'w' || (*p == 'l' && (p[1] == 's' || p[1] == 'c'))) {
            width = 2;
            ++p;
        } else if (*p == 'I' && p[1] == '6' && p[2] == '4') {
            // I64 is the Windows prefix for 64-bit integers; the C library spells it ll.
            out += 'l';
            out += 'l';
            p += 3;
        } else {
            while (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'z' || *p == 'j' || *p == 't') out += *p++;
        }
        if (!*p) break;
        const T conv = *p;
        if (conv == 's' || conv == 'c' || conv == 'S' || conv == 'C') {
            const bool upper = conv == 'S' || conv == 'C';
            // An explicit width prefix wins. Without one, lower case takes the string's own width
            // and upper case the other.
            const bool wide = width == 2 || (width == 0 && (upper ? !kWide : kWide));
            if (wide) out += 'l';
            out += static_cast<T>(conv == 'S' ? 's' : conv == 'C' ? 'c' : conv);
        } else {
            out += conv;
        }
    }
    return out;
}

// The two overloads let FormatV serve both widths, but they fail differently: vsnprintf returns
// the length it needed, vswprintf just a negative number.
int VPrint(char* buf, size_t size, const char* format, va_list args) {
    return vsnprintf(buf, size, format, args);
}
int VPrint(wchar_t* buf, size_t size, const wchar_t* format, va_list args) {
    return vswprintf(buf, size, format, args);
}

}  // namespace

template <typename T>
CStringT<T>::CStringT(const T* text) : s_(text ? text : std::basic_string<T>()) {}

template <typename T>
CStringT<T>::CStringT(const YCHAR* text) : s_(Convert(text, static_cast<T*>(nullptr))) {}

// Takes exactly length characters, zeros included, so text must really hold that many. A negative
// length gives an empty string.
template <typename T>
CStringT<T>::CStringT(const T* text, int length)
    : s_(text ? std::basic_string<T>(text, static_cast<size_t>(std::max(0, length)))
              : std::basic_string<T>()) {}

template <typename T>
CStringT<T>::CStringT(T ch, int repeat) : s_(static_cast<size_t>(std::max(0, repeat)), ch) {}

// The new value is built before the old one is dropped, so text may point into this same string.
template <typename T>
CStringT<T>& CStringT<T>::operator=(const T* text) {
    s_ = text ? std::basic_string<T>(text) : std::basic_string<T>();
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::operator=(const YCHAR* text) {
    s_ = Convert(text, static_cast<T*>(nullptr));
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::operator=(T ch) {
    s_.assign(1, ch);
    return *this;
}

// Grows the string but never shrinks it. The added characters are zeros and count in GetLength
// until ReleaseBuffer: "ab" with GetBuffer(10) reports 10, then 2 again after ReleaseBuffer() if
// nothing was written.
template <typename T>
T* CStringT<T>::GetBuffer(int minLength) {
    if (minLength > static_cast<int>(s_.size())) s_.resize(static_cast<size_t>(minLength));
    return s_.data();
}

// Unlike GetBuffer this also shortens. The length is final as it stands, so ReleaseBuffer is
// needed just when the text written turns out shorter.
template <typename T>
T* CStringT<T>::GetBufferSetLength(int length) {
    s_.resize(static_cast<size_t>(std::max(0, length)));
    return s_.data();
}

// Any negative length means "up to the first zero". A given length is taken as it is, and one
// beyond the current size pads with zeros.
template <typename T>
void CStringT<T>::ReleaseBuffer(int newLength) {
    if (newLength < 0) {
        s_.resize(Length(s_.c_str()));
    } else {
        s_.resize(static_cast<size_t>(newLength));
    }
}

template <typename T>
CStringT<T>& CStringT<T>::operator+=(const CStringT& other) {
    s_ += other.s_;
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::operator+=(const T* text) {
    if (text) s_ += text;
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::operator+=(T ch) {
    s_ += ch;
    return *this;
}

// Copies length characters without stopping at a zero; a null text or a length of 0 or less
// changes nothing.
template <typename T>
CStringT<T>& CStringT<T>::Append(const T* text, int length) {
    if (text && length > 0) s_.append(text, static_cast<size_t>(length));
    return *this;
}

// Orders by character code, not by locale, and reduces the result to -1, 0 or 1. Null compares as
// an empty string.
template <typename T>
int CStringT<T>::Compare(const T* text) const {
    const int c = s_.compare(text ? text : std::basic_string<T>());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Folds both sides to lower case one character at a time. When one text is the start of the other
// the shorter sorts first: "Abc" against "abcd" gives -1.
template <typename T>
int CStringT<T>::CompareNoCase(const T* text) const {
    const std::basic_string<T> b = text ? text : std::basic_string<T>();
    const size_t n = std::min(s_.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const T x = Lower(s_[i]), y = Lower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return s_.size() == b.size() ? 0 : (s_.size() < b.size() ? -1 : 1);
}

template <typename T>
CStringT<T> CStringT<T>::Mid(int first) const {
    return Mid(first, GetLength());
}

// The start is clamped first because the limit for count depends on it. On "Hello", Mid(3, 10)
// gives "lo" and Mid(9, 2) gives an empty string.
template <typename T>
CStringT<T> CStringT<T>::Mid(int first, int count) const {
    first = std::clamp(first, 0, GetLength());
    count = std::clamp(count, 0, GetLength() - first);
    CStringT r;
    r.s_ = s_.substr(static_cast<size_t>(first), static_cast<size_t>(count));
    return r;
}

template <typename T>
CStringT<T> CStringT<T>::Left(int count) const {
    return Mid(0, count);
}

template <typename T>
CStringT<T> CStringT<T>::Right(int count) const {
    count = std::clamp(count, 0, GetLength());
    return Mid(GetLength() - count, count);
}

template <typename T>
int CStringT<T>::Find(T ch, int start) const {
    if (start < 0 || start > GetLength()) return -1;
    const size_t p = s_.find(ch, static_cast<size_t>(start));
    return p == std::basic_string<T>::npos ? -1 : static_cast<int>(p);
}

// A start equal to the length is allowed. An empty sub is found at start itself, while a null sub
// gives -1.
template <typename T>
int CStringT<T>::Find(const T* sub, int start) const {
    if (!sub || start < 0 || start > GetLength()) return -1;
    const size_t p = s_.find(sub, static_cast<size_t>(start));
    return p == std::basic_string<T>::npos ? -1 : static_cast<int>(p);
}

template <typename T>
int CStringT<T>::ReverseFind(T ch) const {
    const size_t p = s_.rfind(ch);
    return p == std::basic_string<T>::npos ? -1 : static_cast<int>(p);
}

template <typename T>
int CStringT<T>::FindOneOf(const T* chars) const {
    if (!chars) return -1;
    const size_t p = s_.find_first_of(chars);
    return p == std::basic_string<T>::npos ? -1 : static_cast<int>(p);
}

template <typename T>
int CStringT<T>::Replace(T oldCh, T newCh) {
    int n = 0;
    for (T& c : s_) {
        if (c == oldCh) {
            c = newCh;
            ++n;
        }
    }
    return n;
}

// The search resumes behind the inserted text, so a replacement that contains the old text cannot
// loop: "aaa" with "a" to "aa" gives six letters and returns 3. oldText is read again after each
// change and must not point into this string; newText is copied first.
template <typename T>
int CStringT<T>::Replace(const T* oldText, const T* newText) {
    const size_t oldLen = Length(oldText);
    if (oldLen == 0) return 0;
    const std::basic_string<T> repl = newText ? newText : std::basic_string<T>();
    int n = 0;
    for (size_t p = s_.find(oldText); p != std::basic_string<T>::npos;
         p = s_.find(oldText, p + repl.size())) {
        s_.replace(p, oldLen, repl);
        ++n;
    }
    return n;
}

template <typename T>
int CStringT<T>::Remove(T ch) {
    const size_t before = s_.size();
    s_.erase(std::remove(s_.begin(), s_.end(), ch), s_.end());
    return static_cast<int>(before - s_.size());
}

template <typename T>
int CStringT<T>::Insert(int index, T ch) {
    index = std::clamp(index, 0, GetLength());
    s_.insert(s_.begin() + index, ch);
    return GetLength();
}

// An index outside the string is moved to the nearer end. The result is the new length, also when
// a null text inserted nothing.
template <typename T>
int CStringT<T>::Insert(int index, const T* text) {
    index = std::clamp(index, 0, GetLength());
    if (text) s_.insert(static_cast<size_t>(index), text);
    return GetLength();
}

// A negative index counts as 0 without reducing count, so Delete(-1, 2) on "Hello" leaves "llo". A
// count past the end removes the rest.
template <typename T>
int CStringT<T>::Delete(int index, int count) {
    if (index < 0) index = 0;
    if (index < GetLength() && count > 0) s_.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

template <typename T>
CStringT<T>& CStringT<T>::MakeUpper() {
    for (T& c : s_) c = Upper(c);
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::MakeLower() {
    for (T& c : s_) c = Lower(c);
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::MakeReverse() {
    std::reverse(s_.begin(), s_.end());
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::TrimLeft() {
    size_t i = 0;
    while (i < s_.size() && Space(s_[i])) ++i;
    s_.erase(0, i);
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::TrimLeft(T ch) {
    size_t i = 0;
    while (i < s_.size() && s_[i] == ch) ++i;
    s_.erase(0, i);
    return *this;
}

// When every character belongs to the set nothing is found, and the whole string is erased.
template <typename T>
CStringT<T>& CStringT<T>::TrimLeft(const T* chars) {
    if (!chars) return *this;
    const size_t p = s_.find_first_not_of(chars);
    s_.erase(0, p == std::basic_string<T>::npos ? s_.size() : p);
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::TrimRight() {
    while (!s_.empty() && Space(s_.back())) s_.pop_back();
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::TrimRight(T ch) {
    while (!s_.empty() && s_.back() == ch) s_.pop_back();
    return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::TrimRight(const T* chars) {
    if (!chars) return *this;
    const size_t p = s_.find_last_not_of(chars);
    s_.erase(p == std::basic_string<T>::npos ? 0 : p + 1);
    return *this;
}

// The right end goes first, so the left erase has fewer characters to move.
template <typename T>
CStringT<T>& CStringT<T>::Trim() {
    return TrimRight().TrimLeft();
}

template <typename T>
CStringT<T>& CStringT<T>::Trim(T ch) {
    return TrimRight(ch).TrimLeft(ch);
}

template <typename T>
CStringT<T>& CStringT<T>::Trim(const T* chars) {
    return TrimRight(chars).TrimLeft(chars);
}

// Runs of delimiters count as one, so an empty result means the end. On "a,,b" with "," and start
// 0, the calls give "a" with start 2, "b" with start 4, then an empty string with start -1. The
// last token leaves start at the length, so callers loop until start is -1.
template <typename T>
CStringT<T> CStringT<T>::Tokenize(const T* delimiters, int& start) const {
    if (start < 0 || start >= GetLength() || !delimiters) {
        start = -1;
        return CStringT();
    }
    const size_t from = s_.find_first_not_of(delimiters, static_cast<size_t>(start));
    if (from == std::basic_string<T>::npos) {
        start = -1;
        return CStringT();
    }
    size_t to = s_.find_first_of(delimiters, from);
    if (to == std::basic_string<T>::npos) to = s_.size();
    start = static_cast<int>(std::min(to + 1, s_.size()));
    if (to == s_.size()) start = static_cast<int>(s_.size());
    CStringT r;
    r.s_ = s_.substr(from, to - from);
    return r;
}

// The leading run made of chars: "123abc" with the digits gives "123". A null set gives an empty
// string, whereas SpanExcluding answers the whole string for null.
template <typename T>
CStringT<T> CStringT<T>::SpanIncluding(const T* chars) const {
    if (!chars) return CStringT();
    const size_t p = s_.find_first_not_of(chars);
    return Left(p == std::basic_string<T>::npos ? GetLength() : static_cast<int>(p));
}

template <typename T>
CStringT<T> CStringT<T>::SpanExcluding(const T* chars) const {
    if (!chars) return *this;
    const size_t p = s_.find_first_of(chars);
    return Left(p == std::basic_string<T>::npos ? GetLength() : static_cast<int>(p));
}

// The string is emptied before the arguments are read, so no argument may point into it. If
// formatting keeps failing it stays empty.
template <typename T>
void CStringT<T>::FormatV(const T* format, va_list args) {
    s_.clear();
    if (!format) return;
    const std::basic_string<T> portable = PortableFormat(format);
    std::vector<T> buf(256);
    for (;;) {
        // Each attempt uses up its argument list, so every try works on a fresh copy of args.
        va_list copy;
        va_copy(copy, args);
        const int n = VPrint(buf.data(), buf.size(), portable.c_str(), copy);
        va_end(copy);
        // A result equal to the buffer size did not fit, because the terminating zero needs a
        // place too.
        if (n >= 0 && static_cast<size_t>(n) < buf.size()) {
            s_.assign(buf.data(), static_cast<size_t>(n));
            return;
        }
        // vswprintf gives -1 for a short buffer (and for bad wide conversions): grow to a bound.
        if (buf.size() >= (1u << 24)) return;
        // A known length is met exactly: 300 characters need 301 places and fit on the second try.
        // Otherwise the buffer grows fourfold from 256 up to 16777216, the last size tried before
        // giving up.
        buf.resize(n >= 0 ? static_cast<size_t>(n) + 1 : buf.size() * 4);
    }
}

template <typename T>
void CStringT<T>::Format(const T* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

// Formats into a separate string first, so the arguments may refer to this one, which FormatV
// would have emptied.
template <typename T>
void CStringT<T>::AppendFormat(const T* format, ...) {
    CStringT tail;
    va_list args;
    va_start(args, format);
    tail.FormatV(format, args);
    va_end(args);
    s_ += tail.s_;
}

// The member bodies live in this source file, so these two instantiations are what other files
// link against. Another character type would compile against the header but find no definitions.
template class CStringT<char>;
template class CStringT<wchar_t>;
