// Runtime classes (a registry by name), CObject and the exceptions.
#include "ZVAfxArchive.h"

#include "ZVWin32CodePage.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The lock guards classes, which holds pointers to the registered descriptors and does not own
// them.
struct Registry {
    std::mutex lock;
    std::vector<CRuntimeClass*> classes;
};

// The registry is built on first use, so an AFX_CLASSINIT constructed during static initialisation
// finds it ready whatever order the source files initialise in.
Registry& Classes() {
    static auto* registry = new Registry;  // outlives the static destructors of other modules
    return *registry;
}

// Cuts the text to fit and terminates it: with max 5, "exception" becomes "exce" and a zero. A
// null buffer or a max of 0 writes nothing.
void CopyMessage(LPSTR out, UINT max, const char* text) {
    if (!out || max == 0) return;
    const size_t n = std::min<size_t>(max - 1, strlen(text));
    memcpy(out, text, n);
    out[n] = 0;
}

}  // namespace

// Duplicate names are not rejected; FromName then answers the class that registered first.
AFX_CLASSINIT::AFX_CLASSINIT(CRuntimeClass* pNewClass) : m_pClass(pNewClass) {
    Registry& r = Classes();
    std::lock_guard<std::mutex> lock(r.lock);
    r.classes.push_back(pNewClass);
}

// Removes the entry by address, not by name, so another module's class of the same name stays
// findable.
AFX_CLASSINIT::~AFX_CLASSINIT() {
    Registry& r = Classes();
    std::lock_guard<std::mutex> lock(r.lock);
    for (auto it = r.classes.begin(); it != r.classes.end(); ++it) {
        if (*it == m_pClass) {
            r.classes.erase(it);
            break;
        }
    }
}

CObject* CRuntimeClass::CreateObject() const {
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c; c = c->m_pfnGetBaseClass ? c->m_pfnGetBaseClass() : nullptr) {
        if (c == base) return TRUE;
        // A class seen through two modules is the same class when its name is.
        if (base && strcmp(c->m_lpszClassName, base->m_lpszClassName) == 0) return TRUE;
    }
    return FALSE;
}

// The match is exact and case-sensitive. The lock covers the search but not the use of the
// returned pointer, so the class must stay registered while the caller works with it.
CRuntimeClass* CRuntimeClass::FromName(LPCSTR name) {
    if (!name) return nullptr;
    Registry& r = Classes();
    std::lock_guard<std::mutex> lock(r.lock);
    for (CRuntimeClass* c : r.classes) {
        if (strcmp(c->m_lpszClassName, name) == 0) return c;
    }
    return nullptr;
}

CRuntimeClass* CRuntimeClass::FromName(LPCWSTR name) {
    if (!name) return nullptr;
    return FromName(ZVWideToUtf8(name).c_str());
}

// Null means either an unknown name or a class without a creation function.
CObject* CRuntimeClass::CreateObject(LPCSTR name) {
    CRuntimeClass* c = FromName(name);
    return c ? c->CreateObject() : nullptr;
}

CObject* CRuntimeClass::CreateObject(LPCWSTR name) {
    CRuntimeClass* c = FromName(name);
    return c ? c->CreateObject() : nullptr;
}

// The root of every base chain: with no base function the walk in IsDerivedFrom ends here. The
// schema 0xFFFF is what IsSerializable reads as "cannot be serialized".
CRuntimeClass* CObject::GetThisClass() {
    static CRuntimeClass rc = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr,
                               nullptr};
    return &rc;
}

CRuntimeClass* CObject::GetRuntimeClass() const {
    return GetThisClass();
}

void CObject::Serialize(CArchive&) {}

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const {
    return GetRuntimeClass()->IsDerivedFrom(pClass);
}

BOOL CObject::IsSerializable() const {
    return GetRuntimeClass()->m_wSchema != 0xFFFF;
}

BOOL CException::GetErrorMessage(LPSTR out, UINT max, UINT*) const {
    CopyMessage(out, max, "exception");
    return TRUE;
}

// The texts are indexed by cause, so their order must follow the cause values up to badSchema. A
// cause outside that range gets the general text.
BOOL CArchiveException::GetErrorMessage(LPSTR out, UINT max, UINT*) const {
    static const char* const texts[] = {"no error",
                                        "archive error",
                                        "archive is read-only",
                                        "unexpected end of archive",
                                        "archive is write-only",
                                        "bad object index",
                                        "bad class",
                                        "bad schema"};
    CopyMessage(out, max, (m_cause >= 0 && m_cause <= badSchema) ? texts[m_cause] : "archive error");
    return TRUE;
}

// The exceptions are thrown as pointers to heap objects, so a handler must catch the pointer type,
// and catching by reference misses them.
void AfxThrowArchiveException(int cause, LPCSTR) {
    throw new CArchiveException(cause);
}

void AfxThrowFileException(int cause, LONG osError, LPCSTR) {
    throw new CFileException(cause, osError);
}

void AfxThrowUserException() {
    throw new CUserException;
}

void AfxThrowMemoryException() {
    throw new CMemoryException;
}
