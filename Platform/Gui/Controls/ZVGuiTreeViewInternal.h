#pragma once
// The tree's model, shared by its message handling and its painting.
#include "ZVGuiControlsInternal.h"

#include <map>
#include <memory>
#include <vector>

namespace zvgui {

class TreeModel : public ControlModel {
public:
    TreeModel(HWND h, const CREATESTRUCTW* cs);
    ~TreeModel() override;
    LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    struct Node {
        uintptr_t id = 0;
        Node* parent = nullptr;  // NULL for items at the top level
        std::vector<Node*> children;
        std::wstring text;
        int image = 0;
        int selectedImage = 0;
        UINT state = 0;
        LPARAM param = 0;
        int childrenFlag = 0;  // cChildren: 1 or I_CHILDRENCALLBACK shows a button without children
        int level = 0;
    };
    // Where a row's parts lie, in client coordinates.
    struct Parts {
        RECT row{};
        RECT button{};  // empty when the item has no button
        RECT state{};
        RECT icon{};
        RECT label{};
    };

    Node* Find(HTREEITEM h) const;
    static HTREEITEM Handle(const Node* n) { return reinterpret_cast<HTREEITEM>(n ? n->id : 0); }
    std::vector<Node*>& SiblingsOf(Node* n) { return n->parent ? n->parent->children : roots_; }
    static bool HasChildren(const Node* n);
    bool HasButton(const Node* n) const;
    bool Expanded(const Node* n) const { return (n->state & TVIS_EXPANDED) != 0; }
    const std::vector<Node*>& Visible() const;
    int VisibleIndex(const Node* n) const;  // -1 when hidden under a collapsed parent
    void Dirty() { visibleDirty_ = true; }

    int ItemHeight() const;
    int Indent() const { return indent_; }
    RECT Client() const;
    int PageRows() const;
    Parts PartsOf(const Node* n) const;
    Node* HitTest(POINT pt, UINT* flags) const;
    HIMAGELIST StateImages() const { return images_[1] ? images_[1] : ownStateImages_; }
    int StateIndex(const Node* n) const { return static_cast<int>((n->state & TVIS_STATEIMAGEMASK) >> 12); }

    void FillItem(const Node* n, TVITEMW* out, bool ansi) const;
    void NotifyItem(TVITEMW* out, const Node* n) const;
    LRESULT TreeNotify(UINT code, UINT action, const Node* oldNode, const Node* newNode,
                       POINT pt = POINT{0, 0});
    HTREEITEM Insert(const TVINSERTSTRUCTW& ins, bool ansi);
    bool Delete(Node* n);
    void DeleteSubtree(Node* n, std::vector<uintptr_t>* gone);
    // user: a person did it (always notified); else only the first expansion is notified.
    bool Expand(Node* n, UINT code, bool user);
    bool Select(Node* n, UINT action);
    void SetDropHilite(Node* n);
    bool EnsureVisible(Node* n);
    void SetTop(int row);
    void SetOriginX(int x);
    void UpdateScrollBars();
    void InvalidateNode(const Node* n);
    void ToggleCheck(Node* n);
    void Press(UINT msg, POINT pt);
    void FinishPress(bool drag, bool right, Node* n, UINT flags, POINT pt);
    void Key(UINT vk);
    void TypeAhead(wchar_t ch);
    void OnScroll(bool vertical, UINT code);
    Node* NextItem(Node* n, UINT code) const;
    HIMAGELIST CreateDragImage(Node* n);
    void ExpandAll(Node* n);

    // Painting (ZVGuiTreeViewPaint.cpp).
    void Paint();
    void DrawDragImage(HIMAGELIST il, const Node* n, const RECT& r);

    DWORD style_;
    std::map<uintptr_t, std::unique_ptr<Node>> nodes_;
    std::vector<Node*> roots_;
    mutable std::vector<Node*> visible_;
    mutable bool visibleDirty_ = true;
    Node* caret_ = nullptr;
    Node* dropHilite_ = nullptr;
    HIMAGELIST images_[2] = {};  // normal, state
    HIMAGELIST ownStateImages_ = nullptr;
    HFONT font_ = nullptr;
    int itemHeight_ = 0;  // 0: from the font and the images
    int indent_ = 19;
    int top_ = 0;
    int originX_ = 0;
    COLORREF bkColor_ = CLR_DEFAULT;
    COLORREF textColor_ = CLR_DEFAULT;
    bool inScrollUpdate_ = false;
    bool pressed_ = false;
    bool pressRight_ = false;
    uintptr_t pressItem_ = 0;
    UINT pressFlags_ = 0;
    POINT pressPt_{};
    std::wstring typed_;
    DWORD typedAt_ = 0;
};

}  // namespace zvgui
