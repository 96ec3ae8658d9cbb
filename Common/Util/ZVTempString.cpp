#include "ZVTempString.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "ZVAbort.h"

namespace {

int CheckedLength(const char* text) {
    size_t len = strlen(text);
    // Lengths are ints; the headroom must fit as well.
    ZV_ABORT_OUT_IF_NOT(len < static_cast<size_t>(INT_MAX) - 256);
    return static_cast<int>(len);
}

}  // namespace

ZVTempString::ZVTempString()
    : m_iOffset(0), m_szInline(), m_pDynamicBuf(m_szInline), m_iCapacity(kInlineSize) {}

ZVTempString::ZVTempString(const ZVTempString& other) : ZVTempString() {
    *this = other;
}

ZVTempString::ZVTempString(const char* text) : ZVTempString() {
    *this = text;
}

ZVTempString::~ZVTempString() {
    if (m_pDynamicBuf != m_szInline) free(m_pDynamicBuf);
}

bool ZVTempString::empty() const {
    return m_iOffset == 0;
}

void ZVTempString::clear() {
    m_iOffset = 0;
    m_pDynamicBuf[0] = '\0';
}

int ZVTempString::size() const {
    return m_iOffset;
}
int ZVTempString::length() const {
    return m_iOffset;
}
const char* ZVTempString::c_str() const {
    return m_pDynamicBuf;
}
const char* ZVTempString::operator()() const {
    return m_pDynamicBuf;
}

char* ZVTempString::reserve(int len, bool keep) {
    if (len < m_iCapacity) return nullptr;
    ZV_ABORT_OUT_IF_NOT(len < INT_MAX - 256);
    int capacity = len + kInlineSize;
    char* buf = static_cast<char*>(malloc(static_cast<size_t>(capacity)));
    if (!buf) ZVAbortReportOut("m_pDynamicBuf", __FILE__, __LINE__);
    if (keep) memcpy(buf, m_pDynamicBuf, static_cast<size_t>(m_iOffset));
    buf[keep ? m_iOffset : 0] = '\0';
    char* old = m_pDynamicBuf != m_szInline ? m_pDynamicBuf : nullptr;
    m_pDynamicBuf = buf;
    m_iCapacity = capacity;
    return old;
}

void ZVTempString::assign(const char* text, int len) {
    if (len == 0) {
        clear();
        return;
    }
    char* old = reserve(len, false);
    memmove(m_pDynamicBuf, text, static_cast<size_t>(len));
    m_pDynamicBuf[len] = '\0';
    m_iOffset = len;
    free(old);
}

void ZVTempString::append(const char* text, int len) {
    ZV_ABORT_OUT_IF_NOT(len < INT_MAX - 256 - m_iOffset);
    int total = m_iOffset + len;
    char* old = reserve(total, true);
    memmove(m_pDynamicBuf + m_iOffset, text, static_cast<size_t>(len));
    m_pDynamicBuf[total] = '\0';
    m_iOffset = total;
    free(old);
}

ZVTempString& ZVTempString::operator=(const ZVTempString& other) {
    if (*this == other) return *this;
    assign(other.m_pDynamicBuf, other.m_iOffset);
    return *this;
}

ZVTempString& ZVTempString::operator=(const char* text) {
    if (!text) {
        clear();
        return *this;
    }
    if (text == m_pDynamicBuf) return *this;
    assign(text, CheckedLength(text));
    return *this;
}

ZVTempString& ZVTempString::operator+=(const ZVTempString& other) {
    append(other.m_pDynamicBuf, other.m_iOffset);
    return *this;
}

ZVTempString& ZVTempString::operator+=(const char* text) {
    if (text) append(text, CheckedLength(text));
    return *this;
}

ZVTempString ZVTempString::operator+(const ZVTempString& other) const {
    ZVTempString result(*this);
    result += other;
    return result;
}

bool ZVTempString::operator==(const ZVTempString& other) const {
    if (this == &other) return true;
    return strcmp(m_pDynamicBuf, other.m_pDynamicBuf) == 0;
}

bool ZVTempString::operator!=(const ZVTempString& other) const {
    return !(*this == other);
}

bool ZVTempString::operator<(const ZVTempString& other) const {
    if (this == &other) return false;
    // strcmp compares as unsigned char: 0x80 sorts after 0x61.
    return strcmp(m_pDynamicBuf, other.m_pDynamicBuf) < 0;
}

bool ZVTempString::operator>(const ZVTempString& other) const {
    return other < *this;
}

char ZVTempString::operator[](int index) {
    ZV_ABORT_OUT_IF_NOT(index >= 0 && index < m_iOffset);
    return m_pDynamicBuf[index];
}

char ZVTempString::operator[](int index) const {
    ZV_ABORT_OUT_IF_NOT(index >= 0 && index < m_iOffset);
    return m_pDynamicBuf[index];
}
