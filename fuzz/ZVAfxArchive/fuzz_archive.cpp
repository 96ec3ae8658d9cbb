// Loads archives of outside bytes: scalars, strings of both widths and objects (with classes,
// references and nested objects). Every failure must be a CArchiveException, with no leak.
#include "FuzzQuiet.h"
#include "ZVAfx.h"

#include <cstddef>
#include <cstdint>
#include <set>

// Objects track themselves, so the harness frees each one once however often the archive
// refers to it.
static std::set<CObject*>* g_live = nullptr;

class CFuzzNode : public CObject {
    DECLARE_SERIAL(CFuzzNode)
public:
    CFuzzNode() { g_live->insert(this); }
    ~CFuzzNode() override { g_live->erase(this); }
    LONG value = 0;
    CStringW name;
    CObject* next = nullptr;  // not owned
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar << value << name << next;
        } else {
            ar >> value >> name;
            next = ar.ReadObject(RUNTIME_CLASS(CFuzzNode));
        }
    }
};
IMPLEMENT_SERIAL(CFuzzNode, CObject, 2)

class CFuzzLeaf : public CFuzzNode {
    DECLARE_SERIAL(CFuzzLeaf)
public:
    CStringA tag;
    double weight = 0;
    void Serialize(CArchive& ar) override {
        CFuzzNode::Serialize(ar);
        if (ar.IsStoring()) {
            ar << tag << weight;
        } else {
            ar >> tag >> weight;
        }
    }
};
IMPLEMENT_SERIAL(CFuzzLeaf, CFuzzNode, 1)

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every refused archive is traced on stderr.
    QuietLibraryDiagnostics();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::set<CObject*> live;
    g_live = &live;
    CMemFile file(data, static_cast<UINT>(size));
    CArchive ar(&file, CArchive::load);
    try {
        // A header of scalars and strings, then objects until the end.
        LONG count = 0;
        WORD flags = 0;
        CStringW title;
        CStringA ansi;
        ar >> count >> flags >> title >> ansi;
        for (int i = 0; i < 64; ++i) {
            CObject* o = ar.ReadObject(nullptr);
            if (o && (flags & 1) && !o->IsKindOf(RUNTIME_CLASS(CFuzzNode))) __builtin_trap();
        }
    } catch (CArchiveException* e) {
        e->Delete();
    }
    while (!live.empty()) delete *live.begin();
    g_live = nullptr;
    return 0;
}
