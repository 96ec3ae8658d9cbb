/*
 * Lets objects be recognised, created by name and serialised without compiler RTTI. The IMPLEMENT_
 * macros give a class one static CRuntimeClass, tied to its base by a function pointer and
 * registered by a static AFX_CLASSINIT as the module loads. From then on a name, for instance one
 * read from an archive, leads through FromName to the record and through its factory to a new
 * object. Errors leave as heap pointers that the final handler must release. The geometry classes
 * add no fields to the Win32 structures they derive from, so either form can be passed where the
 * other is expected.
 */
#pragma once
// The object model of the MFC-shaped classes: CObject with runtime classes (registered by name
// when their module loads, created by name), exceptions thrown as pointers, and the geometry
// helpers CPoint, CSize and CRect.
#include "ZVGuiUser.h"

#include <utility>

// Classes keep default visibility on both sides, so their virtual tables and runtime classes are
// shared across modules.
#define ZV_AFX_API __attribute__((visibility("default")))

#ifndef afx_msg
#define afx_msg
#endif

class CObject;
class CArchive;
class CDumpContext;

struct ZV_AFX_API CRuntimeClass {
    // The macros point this at a literal inside the class's module, so it is valid only while that
    // module is loaded.
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;  // 0xFFFF: not serialisable
    // Null for a class declared with IMPLEMENT_DYNAMIC alone: it can be recognised but not created
    // by name.
    CObject* (*m_pfnCreateObject)();
    // A function and not a pointer to the record, so the base's record is built on first use,
    // whatever order the static objects are initialised in.
    CRuntimeClass* (*m_pfnGetBaseClass)();
    CRuntimeClass* m_pNextClass;

    CObject* CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
    // The class registered under the name (NULL when none); names are ASCII.
    static CRuntimeClass* FromName(LPCSTR lpszClassName);
    static CRuntimeClass* FromName(LPCWSTR lpszClassName);
    static CObject* CreateObject(LPCSTR lpszClassName);
    static CObject* CreateObject(LPCWSTR lpszClassName);
};

// Registers a runtime class while its module is loaded.
struct ZV_AFX_API AFX_CLASSINIT {
    explicit AFX_CLASSINIT(CRuntimeClass* pNewClass);
    // The record and its name lie in the module's memory, so the registration must not outlive the
    // module.
    ~AFX_CLASSINIT();
    CRuntimeClass* m_pClass;
};

class ZV_AFX_API CObject {
public:
    // Virtual because objects are deleted through base pointers, as in CException::Delete.
    virtual ~CObject() = default;
    virtual CRuntimeClass* GetRuntimeClass() const;
    // One method serves both directions: it asks the archive whether it is storing, and must read
    // the fields in the order in which it writes them.
    virtual void Serialize(CArchive& ar);
    virtual void AssertValid() const {}
    virtual void Dump(CDumpContext&) const {}

    BOOL IsKindOf(const CRuntimeClass* pClass) const;
    BOOL IsSerializable() const;
    static CRuntimeClass* GetThisClass();

protected:
    // Protected, so a CObject exists only as a base and cannot be copied as one from outside,
    // which would cut off the derived part.
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

// A class without a DECLARE_ macro of its own inherits its base's GetThisClass, so this then
// silently yields the base's record.
#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())

// It leaves the access at public, so whatever follows the macro in the class is public until the
// next access word.
#define DECLARE_DYNAMIC(class_name)       \
public:                                   \
    static CRuntimeClass* GetThisClass(); \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
    DECLARE_DYNAMIC(class_name)       \
    static CObject* CreateObject();

#define DECLARE_SERIAL(class_name) \
    DECLARE_DYNCREATE(class_name)  \
    friend CArchive& operator>>(CArchive& ar, class_name*& pOb);

// Use it at namespace scope, in one source file, with an unqualified class name, since the name is
// pasted into a variable's name. The same spelling is registered as text and is what archives
// store, so renaming a class cuts it off from data already written.
#define ZVAFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, pfnNew)              \
    CRuntimeClass* class_name::GetThisClass() {                                                 \
        static CRuntimeClass rc = {#class_name, static_cast<int>(sizeof(class_name)), wSchema,  \
                                   pfnNew,      &base_class_name::GetThisClass,       nullptr}; \
        return &rc;                                                                             \
    }                                                                                           \
    CRuntimeClass* class_name::GetRuntimeClass() const {                                        \
        return class_name::GetThisClass();                                                      \
    }                                                                                           \
    static const AFX_CLASSINIT _init_##class_name(class_name::GetThisClass());

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
    ZVAFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)

// The class needs a default constructor, since the factory passes no arguments.
#define IMPLEMENT_DYNCREATE(class_name, base_class_name) \
    CObject* class_name::CreateObject() {                \
        return new class_name;                           \
    }                                                    \
    ZVAFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)

// The static_cast relies on ReadObject having thrown already if the object's class does not derive
// from class_name. Raising wSchema makes archives with the earlier number fail on reading; 0xFFFF
// must not be used, as it marks a class that cannot be serialised.
#define IMPLEMENT_SERIAL(class_name, base_class_name, wSchema)                                   \
    CObject* class_name::CreateObject() {                                                        \
        return new class_name;                                                                   \
    }                                                                                            \
    ZVAFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, class_name::CreateObject) \
    CArchive& operator>>(CArchive& ar, class_name*& pOb) {                                       \
        pOb = static_cast<class_name*>(ar.ReadObject(RUNTIME_CLASS(class_name)));                \
        return ar;                                                                               \
    }

// Exceptions are thrown as heap pointers and released with Delete(), as MFC code expects.
class ZV_AFX_API CException : public CObject {
public:
    // The object must come from new, and the pointer is dead afterwards. A handler that passes the
    // exception on with a bare throw must not call this.
    void Delete() { delete this; }
    virtual BOOL GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const;
};

// Carries no data; the type alone tells the handler what happened.
class ZV_AFX_API CUserException : public CException {};
class ZV_AFX_API CMemoryException : public CException {};

class ZV_AFX_API CArchiveException : public CException {
public:
    enum {
        none,
        genericException,
        readOnly,
        endOfFile,
        writeOnly,
        badIndex,
        badClass,
        badSchema,
    };
    explicit CArchiveException(int cause = none) : m_cause(cause) {}
    BOOL GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;
    int m_cause;
};

class ZV_AFX_API CFileException : public CException {
public:
    // Causes are comparable only within one exception class: endOfFile is 14 here but 3 in
    // CArchiveException.
    enum { none, genericException, fileNotFound, badPath, accessDenied, endOfFile = 14 };
    // An osError of -1 means that no system error code was given.
    explicit CFileException(int cause = none, LONG osError = -1) : m_cause(cause), m_lOsError(osError) {}
    int m_cause;
    LONG m_lOsError;
};

// With noreturn, a function may end in this call without returning a value.
[[noreturn]] ZV_AFX_API void AfxThrowArchiveException(int cause, LPCSTR lpszArchiveName = nullptr);
[[noreturn]] ZV_AFX_API void AfxThrowFileException(int cause, LONG lOsError = -1,
                                                   LPCSTR lpszFileName = nullptr);
[[noreturn]] ZV_AFX_API void AfxThrowUserException();
[[noreturn]] ZV_AFX_API void AfxThrowMemoryException();

class CSize : public SIZE {
public:
    CSize() : SIZE{0, 0} {}
    CSize(int cx_, int cy_) : SIZE{cx_, cy_} {}
    CSize(SIZE s) : SIZE(s) {}
    BOOL operator==(SIZE s) const { return cx == s.cx && cy == s.cy; }
    BOOL operator!=(SIZE s) const { return !(*this == s); }
    CSize operator+(SIZE s) const { return CSize(cx + s.cx, cy + s.cy); }
    CSize operator-(SIZE s) const { return CSize(cx - s.cx, cy - s.cy); }
};

class CPoint : public POINT {
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int x_, int y_) : POINT{x_, y_} {}
    CPoint(POINT p) : POINT(p) {}
    // Takes the two signed 16-bit halves of a mouse message's lParam: 0xFFFB000A gives x = 10 and
    // y = -5, as happens left of or above the window's origin. Explicit, so that a plain number
    // does not turn into a point unnoticed.
    explicit CPoint(LPARAM lParam) : POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)} {}
    void Offset(int dx, int dy) {
        x += dx;
        y += dy;
    }
    void Offset(POINT p) { Offset(p.x, p.y); }
    BOOL operator==(POINT p) const { return x == p.x && y == p.y; }
    BOOL operator!=(POINT p) const { return !(*this == p); }
    void operator+=(SIZE s) { Offset(s.cx, s.cy); }
    void operator-=(SIZE s) { Offset(-s.cx, -s.cy); }
    void operator+=(POINT p) { Offset(p.x, p.y); }
    void operator-=(POINT p) { Offset(-p.x, -p.y); }
    CPoint operator+(SIZE s) const { return CPoint(x + s.cx, y + s.cy); }
    CPoint operator-(SIZE s) const { return CPoint(x - s.cx, y - s.cy); }
    CPoint operator+(POINT p) const { return CPoint(x + p.x, y + p.y); }
    // The distance between two points is a size, while subtracting a SIZE gives a point again:
    // (7,9) minus (2,3) is 5 by 6.
    CSize operator-(POINT p) const { return CSize(x - p.x, y - p.y); }
    CPoint operator-() const { return CPoint(-x, -y); }
};

// The right and bottom edges lie just outside. {2,3,10,8} is 8 wide and 5 high, and contains (9,7)
// but not (10,8).
class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}
    // Reads through the pointer at once, so it must not be null; CopyRect comes through here too.
    CRect(LPCRECT r) : RECT(*r) {}
    CRect(POINT topLeft, SIZE size) : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}
    CRect(POINT topLeft, POINT bottomRight) : RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y} {}
    // Negative when the sides are swapped; call NormalizeRect first if that can happen.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    // Rests on left and top, like right and bottom, lying side by side in RECT as x and y do in
    // POINT. The reference is live, so writing to it moves that corner.
    CPoint& TopLeft() { return *reinterpret_cast<CPoint*>(&left); }
    CPoint& BottomRight() { return *reinterpret_cast<CPoint*>(&right); }
    const CPoint& TopLeft() const { return *reinterpret_cast<const CPoint*>(&left); }
    const CPoint& BottomRight() const { return *reinterpret_cast<const CPoint*>(&right); }
    // The division drops the fraction toward zero: the sides 0 and 5 give 2, and -5 and 0 give -2.
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
    // Empty means without area, swapped sides included; null means four zeros. {5,5,5,9} is empty
    // but not null.
    BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
    BOOL IsRectNull() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }
    BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(int l, int t, int r, int b) { *this = CRect(l, t, r, b); }
    void SetRectEmpty() { *this = CRect(); }
    void CopyRect(LPCRECT r) { *this = CRect(r); }
    BOOL EqualRect(LPCRECT r) const { return ::EqualRect(this, r); }
    void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
    void OffsetRect(POINT p) { ::OffsetRect(this, p.x, p.y); }
    void OffsetRect(SIZE s) { ::OffsetRect(this, s.cx, s.cy); }
    // Shifts by the difference to the present corner, so the size stays the same.
    void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
    void MoveToX(int x) { OffsetRect(x - left, 0); }
    void MoveToY(int y) { OffsetRect(0, y - top); }
    void InflateRect(int dx, int dy) { ::InflateRect(this, dx, dy); }
    void InflateRect(int l, int t, int r, int b) {
        left -= l;
        top -= t;
        right += r;
        bottom += b;
    }
    void DeflateRect(int dx, int dy) { ::InflateRect(this, -dx, -dy); }
    // Deflating is inflating by negated amounts: {0,0,100,50} with 5, 1, 5, 1 becomes {5,1,95,49}.
    void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
    // Puts swapped sides in order, as after dragging up and to the left: {10,8,2,3} becomes
    // {2,3,10,8}. Without it PtInRect finds no point inside.
    void NormalizeRect() {
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
    }
    // Without an overlap the answer is FALSE and this rectangle becomes empty.
    BOOL IntersectRect(LPCRECT a, LPCRECT b) { return ::IntersectRect(this, a, b); }
    BOOL UnionRect(LPCRECT a, LPCRECT b) { return ::UnionRect(this, a, b); }
    BOOL operator==(const RECT& r) const { return ::EqualRect(this, &r); }
    BOOL operator!=(const RECT& r) const { return !::EqualRect(this, &r); }
    void operator+=(POINT p) { OffsetRect(p); }
    void operator-=(POINT p) { OffsetRect(-p.x, -p.y); }
    CRect operator+(POINT p) const {
        CRect r(*this);
        r.OffsetRect(p);
        return r;
    }
    // {0,0,10,10} & {5,5,20,20} gives {5,5,10,10}. The BOOL is dropped, so test the result with
    // IsRectEmpty.
    CRect operator&(const RECT& r) const {
        CRect out;
        out.IntersectRect(this, &r);
        return out;
    }
    // The result is the smallest rectangle around both, so it can cover area that is in neither;
    // an empty operand is ignored.
    CRect operator|(const RECT& r) const {
        CRect out;
        out.UnionRect(this, &r);
        return out;
    }
};
