#pragma once
// The order in which the controls tell their parent (and the owner of a menu) what the user did,
// as Windows does it. Each sequence lists the messages of one gesture in order; a code of a
// WM_COMMAND is its notification code, of a WM_NOTIFY its NM/LVN/TVN code, of a WM_HSCROLL its TB
// code. The focus always moves before a click is reported; a state change is announced
// (…CHANGING) before it is reported (…CHANGED). Tests check the controls against these lists.
#include "ZVGuiCommCtrl.h"

struct ZVGuiNote {
    UINT message;
    UINT code;
};

namespace zvgui_order {

// A push button or check box that had no focus, clicked: the focus first (BN_SETFOCUS only with
// BS_NOTIFY), then the click at the release inside it.
constexpr ZVGuiNote kButtonClick[] = {{WM_COMMAND, BN_SETFOCUS}, {WM_COMMAND, BN_CLICKED}};

// An edit control clicked, typed into, then left for another control: each character is first
// shown (EN_UPDATE) then reported (EN_CHANGE); the edit's focus loss comes before the next
// control hears of its focus.
constexpr ZVGuiNote kEditTypeAndLeave[] = {{WM_COMMAND, EN_SETFOCUS},
                                           {WM_COMMAND, EN_UPDATE},
                                           {WM_COMMAND, EN_CHANGE},
                                           {WM_COMMAND, EN_KILLFOCUS},
                                           {WM_COMMAND, BN_SETFOCUS}};

// A report list without the focus, an item clicked while another was selected: the focus, then
// per item whose state changes a CHANGING/CHANGED pair (the items losing their state first, in
// index order, then the clicked one), all at the press; NM_CLICK at the release.
constexpr ZVGuiNote kListClick[] = {{WM_NOTIFY, NM_SETFOCUS},     {WM_NOTIFY, LVN_ITEMCHANGING},
                                    {WM_NOTIFY, LVN_ITEMCHANGED}, {WM_NOTIFY, LVN_ITEMCHANGING},
                                    {WM_NOTIFY, LVN_ITEMCHANGED}, {WM_NOTIFY, NM_CLICK}};
// A second press in time is a double click: the selection stays, NM_DBLCLK follows.
constexpr ZVGuiNote kListDoubleClick[] = {{WM_NOTIFY, NM_CLICK}, {WM_NOTIFY, NM_DBLCLK}};
// A right press selects like a left one; NM_RCLICK at the release.
constexpr ZVGuiNote kListRightClick[] = {
    {WM_NOTIFY, LVN_ITEMCHANGING}, {WM_NOTIFY, LVN_ITEMCHANGED}, {WM_NOTIFY, NM_RCLICK}};
// A press that moves farther than the drag distance before the release: the selection, then
// LVN_BEGINDRAG instead of NM_CLICK.
constexpr ZVGuiNote kListBeginDrag[] = {
    {WM_NOTIFY, LVN_ITEMCHANGING}, {WM_NOTIFY, LVN_ITEMCHANGED}, {WM_NOTIFY, LVN_BEGINDRAG}};
// A key: LVN_KEYDOWN first, then the changes it makes.
constexpr ZVGuiNote kListKey[] = {
    {WM_NOTIFY, LVN_KEYDOWN}, {WM_NOTIFY, LVN_ITEMCHANGING}, {WM_NOTIFY, LVN_ITEMCHANGED}};

// A tree item clicked: NM_CLICK at the release comes before the selection moves (so a handler
// of NM_CLICK still sees the old selection); a non-zero answer to NM_CLICK keeps the default
// action (the selection, or the check-box toggle of a state icon) from happening.
constexpr ZVGuiNote kTreeClick[] = {{WM_NOTIFY, NM_SETFOCUS},
                                    {WM_NOTIFY, NM_CLICK},
                                    {WM_NOTIFY, TVN_SELCHANGING},
                                    {WM_NOTIFY, TVN_SELCHANGED}};
// The expand button pressed: the expansion at the press, NM_CLICK at the release.
constexpr ZVGuiNote kTreeButton[] = {
    {WM_NOTIFY, TVN_ITEMEXPANDING}, {WM_NOTIFY, TVN_ITEMEXPANDED}, {WM_NOTIFY, NM_CLICK}};
// A key: TVN_KEYDOWN first, then what it does (here: expanding with the right arrow or +).
constexpr ZVGuiNote kTreeKeyExpand[] = {
    {WM_NOTIFY, TVN_KEYDOWN}, {WM_NOTIFY, TVN_ITEMEXPANDING}, {WM_NOTIFY, TVN_ITEMEXPANDED}};
constexpr ZVGuiNote kTreeKeyMove[] = {
    {WM_NOTIFY, TVN_KEYDOWN}, {WM_NOTIFY, TVN_SELCHANGING}, {WM_NOTIFY, TVN_SELCHANGED}};
// A press that moves farther than the drag distance: TVN_BEGINDRAG, no click, no selection.
constexpr ZVGuiNote kTreeBeginDrag[] = {{WM_NOTIFY, TVN_BEGINDRAG}};

// The thumb dragged: a THUMBTRACK per move, then at the release THUMBPOSITION, ENDTRACK and the
// release of the capture.
constexpr ZVGuiNote kTrackbarDrag[] = {{WM_HSCROLL, TB_THUMBTRACK},
                                       {WM_HSCROLL, TB_THUMBTRACK},
                                       {WM_HSCROLL, TB_THUMBPOSITION},
                                       {WM_HSCROLL, TB_ENDTRACK},
                                       {WM_NOTIFY, NM_RELEASEDCAPTURE}};
// The channel clicked beside the thumb: a page step toward the point at the press, ENDTRACK and
// the release of the capture at the release.
constexpr ZVGuiNote kTrackbarPage[] = {
    {WM_HSCROLL, TB_PAGEDOWN}, {WM_HSCROLL, TB_ENDTRACK}, {WM_NOTIFY, NM_RELEASEDCAPTURE}};
// A key: its step at the key press, ENDTRACK at the key release.
constexpr ZVGuiNote kTrackbarKey[] = {{WM_HSCROLL, TB_LINEDOWN}, {WM_HSCROLL, TB_ENDTRACK}};

// A drop-down combo box opened and an item picked in its list: CBN_DROPDOWN as it opens; at the
// pick the selection change, then the end of the selection and the close.
constexpr ZVGuiNote kComboPick[] = {{WM_COMMAND, CBN_DROPDOWN},
                                    {WM_COMMAND, CBN_SELCHANGE},
                                    {WM_COMMAND, CBN_SELENDOK},
                                    {WM_COMMAND, CBN_CLOSEUP}};
// The list closed without a pick (Esc, a click outside): the selection stays.
constexpr ZVGuiNote kComboCancel[] = {
    {WM_COMMAND, CBN_DROPDOWN}, {WM_COMMAND, CBN_SELENDCANCEL}, {WM_COMMAND, CBN_CLOSEUP}};

// A popup menu: the owner hears of the loop and the popup before it shows; the pick arrives
// after the loop, posted.
constexpr ZVGuiNote kMenu[] = {
    {WM_ENTERMENULOOP, 0}, {WM_INITMENUPOPUP, 0}, {WM_EXITMENULOOP, 0}, {WM_COMMAND, 0}};

// A tip: its text is fetched (for LPSTR_TEXTCALLBACK tools), it shows, and it goes.
constexpr ZVGuiNote kToolTip[] = {{WM_NOTIFY, TTN_GETDISPINFOW}, {WM_NOTIFY, TTN_SHOW}, {WM_NOTIFY, TTN_POP}};

}  // namespace zvgui_order
