/*
 * Supplies the constants, records and C functions through which a program drives the controls and
 * reads their answers. Requests go to a control as messages, many with a record such as LVITEMW or
 * TVINSERTSTRUCTW behind lParam, and events come back to the parent as records that start with an
 * NMHDR. In the item, column and scroll records a mask says which members count, so it has to be
 * filled in before the call. Message numbers have meaning only together with the class of the
 * receiving window, since several ranges here overlap. Scroll bars and image lists are reached
 * through functions instead, the latter by an opaque handle.
 */
#pragma once
// The common controls under their Windows names and values: combo boxes, scroll bars, report
// lists with their header, trees, trackbars, date-time pickers, tool tips, image lists and the
// custom-draw protocol. The controls keep their models in the window and answer through these
// messages; they notify their parent in the wide forms (the window system is wide), in the order
// written down in ZVGuiNotifyOrder.h.
#include "ZVGuiUser.h"
#include "ZVWin32Base.h"

// Window class names.
#define WC_COMBOBOXW L"ComboBox"
#define WC_LISTBOXW L"ListBox"
#define WC_SCROLLBARW L"ScrollBar"
#define WC_LISTVIEWW L"SysListView32"
#define WC_HEADERW L"SysHeader32"
#define WC_TREEVIEWW L"SysTreeView32"
#define TRACKBAR_CLASSW L"msctls_trackbar32"
#define DATETIMEPICK_CLASSW L"SysDateTimePick32"
#define TOOLTIPS_CLASSW L"tooltips_class32"
#define WC_COMBOBOXA "ComboBox"
#define WC_SCROLLBARA "ScrollBar"
#define WC_LISTVIEWA "SysListView32"
#define WC_TREEVIEWA "SysTreeView32"
#define TRACKBAR_CLASSA "msctls_trackbar32"
#define DATETIMEPICK_CLASSA "SysDateTimePick32"
#define TOOLTIPS_CLASSA "tooltips_class32"
// The class names without a suffix are the wide ones whether or not UNICODE is defined, so they
// fit CreateWindowExW. A caller of an ANSI creation function has to use the A name.
#define WC_COMBOBOX WC_COMBOBOXW
#define WC_SCROLLBAR WC_SCROLLBARW
#define WC_LISTVIEW WC_LISTVIEWW
#define WC_HEADER WC_HEADERW
#define WC_TREEVIEW WC_TREEVIEWW
#define TRACKBAR_CLASS TRACKBAR_CLASSW
#define DATETIMEPICK_CLASS DATETIMEPICK_CLASSW
#define TOOLTIPS_CLASS TOOLTIPS_CLASSW

// A COLORREF keeps its colour in the low three bytes, so a value with the top byte set cannot
// clash with a real colour. Test for these two before splitting a value into red, green and blue.
constexpr COLORREF CLR_NONE = 0xFFFFFFFFu;
constexpr COLORREF CLR_DEFAULT = 0xFF000000u;

// WM_NOTIFYFORMAT answers.
constexpr UINT WM_NOTIFYFORMAT = 0x0055;
// The answers start at 1 because a plain 0, which a window that ignores the message gives, has to
// remain distinguishable from a choice.
constexpr LRESULT NFR_ANSI = 1;
constexpr LRESULT NFR_UNICODE = 2;

// ---------------------------------------------------------------------------------------------
// Messages of the basic controls beyond the window system's own.
constexpr UINT STM_SETICON = 0x0170;
constexpr UINT STM_GETICON = 0x0171;
constexpr UINT STM_SETIMAGE = 0x0172;
constexpr UINT STM_GETIMAGE = 0x0173;
constexpr UINT BM_GETIMAGE = 0x00F6;
constexpr UINT BM_SETIMAGE = 0x00F7;
constexpr UINT EM_GETLINECOUNT = 0x00BA;
constexpr UINT EM_LINEINDEX = 0x00BB;
// By the Windows contract this takes a character index and not a line number. For line n, first
// turn n into a character index with EM_LINEINDEX and pass that result here.
constexpr UINT EM_LINELENGTH = 0x00C1;
// No separate argument carries the buffer size: the caller stores it in the first WORD of the
// buffer before sending. The copied line has no terminator, so the caller adds one at the returned
// length.
constexpr UINT EM_GETLINE = 0x00C4;
constexpr UINT EM_UNDO = 0x00C7;
constexpr UINT EM_SETPASSWORDCHAR = 0x00CC;
constexpr UINT EM_GETPASSWORDCHAR = 0x00D2;
constexpr UINT WM_CUT = 0x0300;
constexpr UINT WM_COPY = 0x0301;
constexpr UINT WM_PASTE = 0x0302;
constexpr UINT WM_CLEAR = 0x0303;
constexpr UINT WM_UNDO = 0x0304;
// Styles of the basic controls beyond the window system's own.
constexpr DWORD BS_ICON = 0x00000040u;
constexpr DWORD BS_BITMAP = 0x00000080u;
constexpr DWORD BS_LEFT = 0x00000100u;
constexpr DWORD BS_RIGHT = 0x00000200u;
// Equal to BS_LEFT | BS_RIGHT (0x100 | 0x200 = 0x300). Mask with BS_CENTER and compare the result,
// because a bare test for BS_LEFT also succeeds on a centred button.
constexpr DWORD BS_CENTER = 0x00000300u;
constexpr DWORD BS_MULTILINE = 0x00002000u;
constexpr DWORD SS_GRAYRECT = 0x00000005u;
// The static types up to SS_ETCHEDFRAME are numbers in the low five bits and not flags.
// SS_GRAYFRAME (8) shares a bit with SS_SIMPLE (0x0B), for example, so compare style & 0x1F with
// the wanted type.
constexpr DWORD SS_WHITERECT = 0x00000006u;
constexpr DWORD SS_BLACKFRAME = 0x00000007u;
constexpr DWORD SS_GRAYFRAME = 0x00000008u;
constexpr DWORD SS_WHITEFRAME = 0x00000009u;
constexpr DWORD SS_SIMPLE = 0x0000000Bu;
constexpr DWORD SS_LEFTNOWORDWRAP = 0x0000000Cu;
constexpr DWORD SS_ETCHEDHORZ = 0x00000010u;
constexpr DWORD SS_ETCHEDVERT = 0x00000011u;
constexpr DWORD SS_ETCHEDFRAME = 0x00000012u;
// From here on the static styles are real flags above the five type bits and can be combined with
// a type.
constexpr DWORD SS_NOPREFIX = 0x00000080u;
constexpr DWORD SS_ENDELLIPSIS = 0x00004000u;

// Owner draw: what to draw and the item's state (DRAWITEMSTRUCT).
constexpr UINT ODA_DRAWENTIRE = 0x0001;
// The actions are bits and one request may carry more than one, so test them with & and not with
// ==.
constexpr UINT ODA_SELECT = 0x0002;
constexpr UINT ODA_FOCUS = 0x0004;
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_GRAYED = 0x0002;
constexpr UINT ODS_DISABLED = 0x0004;
constexpr UINT ODS_CHECKED = 0x0008;
constexpr UINT ODS_FOCUS = 0x0010;
constexpr UINT ODS_DEFAULT = 0x0020;
constexpr UINT ODS_HOTLIGHT = 0x0040;
constexpr UINT ODS_NOACCEL = 0x0100;
constexpr UINT ODS_NOFOCUSRECT = 0x0200;

// ---------------------------------------------------------------------------------------------
// Combo boxes.
constexpr DWORD CBS_SIMPLE = 0x0001u;
constexpr DWORD CBS_DROPDOWN = 0x0002u;
// Equal to CBS_SIMPLE | CBS_DROPDOWN (1 | 2 = 3). To learn the kind of a combo box compare style &
// 3 with the three values; a test for the CBS_DROPDOWN bit alone also accepts a drop-down list.
constexpr DWORD CBS_DROPDOWNLIST = 0x0003u;
constexpr DWORD CBS_OWNERDRAWFIXED = 0x0010u;
constexpr DWORD CBS_OWNERDRAWVARIABLE = 0x0020u;
constexpr DWORD CBS_AUTOHSCROLL = 0x0040u;
constexpr DWORD CBS_OEMCONVERT = 0x0080u;
constexpr DWORD CBS_SORT = 0x0100u;
// Matters for owner-drawn boxes. Without it the Windows contract treats the lParam of CB_ADDSTRING
// as the item's data and not as text, and CB_GETLBTEXT then gives back that value.
constexpr DWORD CBS_HASSTRINGS = 0x0200u;
constexpr DWORD CBS_NOINTEGRALHEIGHT = 0x0400u;
constexpr DWORD CBS_DISABLENOSCROLL = 0x0800u;
constexpr DWORD CBS_UPPERCASE = 0x2000u;
constexpr DWORD CBS_LOWERCASE = 0x4000u;

constexpr UINT CB_GETEDITSEL = 0x0140;
constexpr UINT CB_LIMITTEXT = 0x0141;
constexpr UINT CB_SETEDITSEL = 0x0142;
constexpr UINT CB_ADDSTRING = 0x0143;
// Deleting an item moves the later ones down by one, so a loop that deletes several should run
// from the highest index to the lowest.
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
// The message carries no buffer size. Ask CB_GETLBTEXTLEN first and allocate one character more
// than its answer, for the terminator.
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_INSERTSTRING = 0x014A;
constexpr UINT CB_RESETCONTENT = 0x014B;
// Matches the beginning of an item's text, so a search for "10" may stop at "100".
// CB_FINDSTRINGEXACT compares the whole text. Both start after the index in wParam, and -1 there
// searches from the top.
constexpr UINT CB_FINDSTRING = 0x014C;
constexpr UINT CB_SELECTSTRING = 0x014D;
// An index of -1 clears the selection, and the answer is CB_ERR in that case too, so it does not
// prove a failure. On Windows a selection set by message sends the parent no change notification.
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_SHOWDROPDOWN = 0x014F;
// CB_ERR is -1, which is also a value an item may hold as its data. A caller that stores -1 cannot
// tell it from a bad index by the answer alone.
constexpr UINT CB_GETITEMDATA = 0x0150;
constexpr UINT CB_SETITEMDATA = 0x0151;
constexpr UINT CB_GETDROPPEDCONTROLRECT = 0x0152;
// In wParam -1 means the selection field, and 0 or above means the list items.
constexpr UINT CB_SETITEMHEIGHT = 0x0153;
constexpr UINT CB_GETITEMHEIGHT = 0x0154;
constexpr UINT CB_SETEXTENDEDUI = 0x0155;
constexpr UINT CB_GETEXTENDEDUI = 0x0156;
constexpr UINT CB_GETDROPPEDSTATE = 0x0157;
constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
constexpr UINT CB_GETTOPINDEX = 0x015B;
constexpr UINT CB_SETTOPINDEX = 0x015C;
constexpr UINT CB_GETDROPPEDWIDTH = 0x015F;
constexpr UINT CB_SETDROPPEDWIDTH = 0x0160;
constexpr LRESULT CB_OKAY = 0;
// The answers are signed, and both errors are below zero. A check for < 0 covers CB_ERR and
// CB_ERRSPACE together, but fails if the answer has first been put into an unsigned variable.
constexpr LRESULT CB_ERR = -1;
constexpr LRESULT CB_ERRSPACE = -2;

// ---------------------------------------------------------------------------------------------
// Scroll bars: the bars of a window (SB_HORZ, SB_VERT) and scroll-bar controls (SB_CTL).
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;
// Names a pair of bars, so it suits only calls that act on both, such as ShowScrollBar and
// EnableScrollBar. One position or range cannot be read for it.
constexpr int SB_BOTH = 3;
constexpr DWORD SBS_HORZ = 0x0000u;
constexpr DWORD SBS_VERT = 0x0001u;
constexpr UINT SIF_RANGE = 0x0001;
constexpr UINT SIF_PAGE = 0x0002;
constexpr UINT SIF_POS = 0x0004;
constexpr UINT SIF_DISABLENOSCROLL = 0x0008;
constexpr UINT SIF_TRACKPOS = 0x0010;
// Adds up to 0x17 (1 | 2 | 4 | 0x10). SIF_DISABLENOSCROLL (8) is left out because it asks for a
// behaviour and names no member of SCROLLINFO; add it explicitly where an unneeded bar should be
// disabled and not hidden.
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
constexpr UINT ESB_ENABLE_BOTH = 0x0000;
constexpr UINT ESB_DISABLE_LTUP = 0x0001;
constexpr UINT ESB_DISABLE_RTDN = 0x0002;
constexpr UINT ESB_DISABLE_BOTH = 0x0003;
constexpr UINT SBM_SETPOS = 0x00E0;
constexpr UINT SBM_GETPOS = 0x00E1;
constexpr UINT SBM_SETRANGE = 0x00E2;
constexpr UINT SBM_GETRANGE = 0x00E3;
constexpr UINT SBM_ENABLE_ARROWS = 0x00E4;
constexpr UINT SBM_SETRANGEREDRAW = 0x00E6;
constexpr UINT SBM_SETSCROLLINFO = 0x00E9;
constexpr UINT SBM_GETSCROLLINFO = 0x00EA;
// These are flags for ScrollWindowEx only. They share the SW_ prefix with the show commands of
// ShowWindow but have nothing to do with them.
constexpr UINT SW_SCROLLCHILDREN = 0x0001;
constexpr UINT SW_INVALIDATE = 0x0002;
// Takes effect together with SW_INVALIDATE, since only an invalidated area has a background to
// erase.
constexpr UINT SW_ERASE = 0x0004;

// State of one scroll bar, used for setting and for reading. Set cbSize and fMask before either
// call, for only the members named in fMask take part.
struct SCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    // The range includes both ends. With a page set, the highest position that can be reached is
    // nMax - nPage + 1: for 100 rows numbered 0 to 99 and a page of 10 that is 90, where the last
    // row is at the bottom.
    int nMax;
    UINT nPage;
    int nPos;
    // Position of the thumb while it is dragged. It has a full 32 bits, whereas the scroll message
    // holds only 16 bits of position, so long documents should read it here. It is ignored when
    // setting.
    int nTrackPos;
};
typedef SCROLLINFO* LPSCROLLINFO;
typedef const SCROLLINFO* LPCSCROLLINFO;

// ---------------------------------------------------------------------------------------------
// Custom draw (NM_CUSTOMDRAW).
constexpr DWORD CDDS_PREPAINT = 0x00000001u;
constexpr DWORD CDDS_POSTPAINT = 0x00000002u;
// The stages are numbers and not flags: 3 has the bits of both CDDS_PREPAINT and CDDS_POSTPAINT.
// Compare dwDrawStage as a whole, as a switch does.
constexpr DWORD CDDS_PREERASE = 0x00000003u;
constexpr DWORD CDDS_POSTERASE = 0x00000004u;
constexpr DWORD CDDS_ITEM = 0x00010000u;
constexpr DWORD CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
constexpr DWORD CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT;
// Added to an item stage for a single cell of a report list. CDDS_SUBITEM | CDDS_ITEMPREPAINT
// gives 0x30001, which a case for CDDS_ITEMPREPAINT (0x10001) does not match.
constexpr DWORD CDDS_SUBITEM = 0x00020000u;
constexpr LRESULT CDRF_DODEFAULT = 0x00000000;
// To be returned after the handler has selected another font into hdc, so that the control
// measures and draws with the new font.
constexpr LRESULT CDRF_NEWFONT = 0x00000002;
constexpr LRESULT CDRF_SKIPDEFAULT = 0x00000004;
constexpr LRESULT CDRF_DOERASE = 0x00000008;
constexpr LRESULT CDRF_NOTIFYPOSTPAINT = 0x00000010;
// Has to be returned from CDDS_PREPAINT. Without it the control sends no item stages, and a
// handler that expects them never runs for the items.
constexpr LRESULT CDRF_NOTIFYITEMDRAW = 0x00000020;
// Shares 0x20 with CDRF_NOTIFYITEMDRAW, and the stage being answered settles the meaning: from
// CDDS_PREPAINT it asks for items, from CDDS_ITEMPREPAINT for the cells of that item.
constexpr LRESULT CDRF_NOTIFYSUBITEMDRAW = 0x00000020;
constexpr LRESULT CDRF_NOTIFYPOSTERASE = 0x00000040;
constexpr LRESULT CDRF_SKIPPOSTPAINT = 0x00000100;
// Up to CDIS_HOT these bits have the same values as the ODS_ bits above. Beyond that they part:
// 0x0100 is CDIS_INDETERMINATE here but ODS_NOACCEL there, so the two sets must not be passed on
// for each other unmasked.
constexpr UINT CDIS_SELECTED = 0x0001;
constexpr UINT CDIS_GRAYED = 0x0002;
constexpr UINT CDIS_DISABLED = 0x0004;
constexpr UINT CDIS_CHECKED = 0x0008;
constexpr UINT CDIS_FOCUS = 0x0010;
constexpr UINT CDIS_DEFAULT = 0x0020;
constexpr UINT CDIS_HOT = 0x0040;
constexpr UINT CDIS_MARKED = 0x0080;
constexpr UINT CDIS_INDETERMINATE = 0x0100;

struct NMCUSTOMDRAW {
    // The notification header comes first in the notification records. The parent can therefore
    // read lParam as an NMHDR, look at the sender and code, and only then cast to the full record.
    NMHDR hdr;
    DWORD dwDrawStage;
    HDC hdc;
    RECT rc;
    // What it holds depends on the sender: the row index for a list, the HTREEITEM for a tree and
    // a TBCD_ value for a trackbar. It is pointer-sized so that the tree handle fits.
    DWORD_PTR dwItemSpec;
    UINT uItemState;
    LPARAM lItemlParam;
};
typedef NMCUSTOMDRAW* LPNMCUSTOMDRAW;

// Mouse notifications of the lists and trees (NM_CLICK, NM_DBLCLK, NM_RCLICK of a list carry it).
struct NMMOUSE {
    NMHDR hdr;
    DWORD_PTR dwItemSpec;
    DWORD_PTR dwItemData;
    POINT pt;
    LPARAM dwHitInfo;
};

// ---------------------------------------------------------------------------------------------
// Header of a report list.
constexpr UINT HDM_FIRST = 0x1200;
constexpr UINT HDM_GETITEMCOUNT = HDM_FIRST + 0;
constexpr UINT HDM_HITTEST = HDM_FIRST + 6;
constexpr UINT HDM_GETITEMRECT = HDM_FIRST + 7;
constexpr UINT HHT_NOWHERE = 0x0001;
constexpr UINT HHT_ONHEADER = 0x0002;
constexpr UINT HHT_ONDIVIDER = 0x0004;
constexpr UINT HHT_TORIGHT = 0x0800;
// The caller fills pt in client coordinates of the header, and the control answers in flags and
// iItem.
struct HDHITTESTINFO {
    POINT pt;
    UINT flags;
    int iItem;
};
// Notification codes are negative numbers held in an unsigned type, counted downwards. 0u - 300u
// wraps by rule to 0xFFFFFED4, and HDN_ITEMCLICKW becomes -322, or 0xFFFFFEBE. Keep the unsigned
// type so that a comparison with the code in NMHDR needs no conversion.
constexpr UINT HDN_FIRST = 0u - 300u;
constexpr UINT HDN_ITEMCLICKW = HDN_FIRST - 22;
constexpr UINT HDN_ITEMCLICK = HDN_ITEMCLICKW;
struct NMHEADERW {
    NMHDR hdr;
    int iItem;
    int iButton;
    // Untyped because no header item record is declared here. Code that needs only the clicked
    // column uses iItem.
    void* pitem;
};
typedef NMHEADERW NMHEADER;

// ---------------------------------------------------------------------------------------------
// Report lists (the list view; the report view is the one drawn and hit-tested as such).
constexpr DWORD LVS_ICON = 0x0000u;
constexpr DWORD LVS_REPORT = 0x0001u;
constexpr DWORD LVS_SMALLICON = 0x0002u;
constexpr DWORD LVS_LIST = 0x0003u;
// The four views are numbers in these two bits. LVS_LIST (3) contains the bit of LVS_REPORT (1),
// so a report list is recognised by (style & LVS_TYPEMASK) == LVS_REPORT.
constexpr DWORD LVS_TYPEMASK = 0x0003u;
constexpr DWORD LVS_SINGLESEL = 0x0004u;
constexpr DWORD LVS_SHOWSELALWAYS = 0x0008u;
constexpr DWORD LVS_SORTASCENDING = 0x0010u;
constexpr DWORD LVS_SORTDESCENDING = 0x0020u;
// Decides who owns the image lists. By the Windows contract a list view without this style
// destroys its image lists with itself, so one that is shared or freed elsewhere needs the style
// to avoid a second destroy.
constexpr DWORD LVS_SHAREIMAGELISTS = 0x0040u;
constexpr DWORD LVS_NOLABELWRAP = 0x0080u;
constexpr DWORD LVS_AUTOARRANGE = 0x0100u;
constexpr DWORD LVS_EDITLABELS = 0x0200u;
constexpr DWORD LVS_OWNERDRAWFIXED = 0x0400u;
constexpr DWORD LVS_ALIGNLEFT = 0x0800u;
// The list stores no item contents but asks the owner for them while drawing. LVM_SETITEMCOUNT
// tells it how many rows exist.
constexpr DWORD LVS_OWNERDATA = 0x1000u;
constexpr DWORD LVS_NOSCROLL = 0x2000u;
constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000u;
constexpr DWORD LVS_NOSORTHEADER = 0x8000u;

constexpr DWORD LVS_EX_GRIDLINES = 0x00000001u;
// The extended styles are a separate set with values that overlap the LVS_ ones: 0x0004 is
// LVS_SINGLESEL there and LVS_EX_CHECKBOXES here. They go through LVM_SETEXTENDEDLISTVIEWSTYLE and
// neither into the window style nor into the extended window style.
constexpr DWORD LVS_EX_SUBITEMIMAGES = 0x00000002u;
constexpr DWORD LVS_EX_CHECKBOXES = 0x00000004u;
constexpr DWORD LVS_EX_TRACKSELECT = 0x00000008u;
constexpr DWORD LVS_EX_HEADERDRAGDROP = 0x00000010u;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x00000020u;
constexpr DWORD LVS_EX_ONECLICKACTIVATE = 0x00000040u;
constexpr DWORD LVS_EX_TWOCLICKACTIVATE = 0x00000080u;
constexpr DWORD LVS_EX_FLATSB = 0x00000100u;
constexpr DWORD LVS_EX_INFOTIP = 0x00000400u;
constexpr DWORD LVS_EX_LABELTIP = 0x00004000u;
constexpr DWORD LVS_EX_DOUBLEBUFFER = 0x00010000u;

constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_GETBKCOLOR = LVM_FIRST + 0;
constexpr UINT LVM_SETBKCOLOR = LVM_FIRST + 1;
constexpr UINT LVM_GETIMAGELIST = LVM_FIRST + 2;
constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3;
constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
// Messages that carry text come in an A and a W form with different numbers, here 5 and 75. The
// number tells the control how to read pszText, so it has to agree with the record type that is
// passed.
constexpr UINT LVM_GETITEMA = LVM_FIRST + 5;
constexpr UINT LVM_SETITEMA = LVM_FIRST + 6;
constexpr UINT LVM_INSERTITEMA = LVM_FIRST + 7;
constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
// The search begins after the item in wParam, so -1 includes item 0. To walk the selection, start
// with -1 and LVNI_SELECTED, pass each answer back in, and stop at -1.
constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
constexpr UINT LVM_FINDITEMA = LVM_FIRST + 13;
constexpr UINT LVM_GETITEMRECT = LVM_FIRST + 14;
constexpr UINT LVM_GETSTRINGWIDTHA = LVM_FIRST + 17;
constexpr UINT LVM_HITTEST = LVM_FIRST + 18;
constexpr UINT LVM_ENSUREVISIBLE = LVM_FIRST + 19;
constexpr UINT LVM_SCROLL = LVM_FIRST + 20;
constexpr UINT LVM_REDRAWITEMS = LVM_FIRST + 21;
constexpr UINT LVM_GETCOLUMNA = LVM_FIRST + 25;
constexpr UINT LVM_SETCOLUMNA = LVM_FIRST + 26;
constexpr UINT LVM_INSERTCOLUMNA = LVM_FIRST + 27;
constexpr UINT LVM_DELETECOLUMN = LVM_FIRST + 28;
constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
constexpr UINT LVM_GETHEADER = LVM_FIRST + 31;
constexpr UINT LVM_CREATEDRAGIMAGE = LVM_FIRST + 33;
constexpr UINT LVM_GETVIEWRECT = LVM_FIRST + 34;
constexpr UINT LVM_GETTEXTCOLOR = LVM_FIRST + 35;
constexpr UINT LVM_SETTEXTCOLOR = LVM_FIRST + 36;
constexpr UINT LVM_GETTEXTBKCOLOR = LVM_FIRST + 37;
constexpr UINT LVM_SETTEXTBKCOLOR = LVM_FIRST + 38;
constexpr UINT LVM_GETTOPINDEX = LVM_FIRST + 39;
constexpr UINT LVM_GETCOUNTPERPAGE = LVM_FIRST + 40;
constexpr UINT LVM_GETORIGIN = LVM_FIRST + 41;
constexpr UINT LVM_UPDATE = LVM_FIRST + 42;
// Takes the item in wParam, where -1 means all items, and reads only state and stateMask of the
// record.
constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;
constexpr UINT LVM_GETITEMTEXTA = LVM_FIRST + 45;
constexpr UINT LVM_SETITEMTEXTA = LVM_FIRST + 46;
constexpr UINT LVM_SETITEMCOUNT = LVM_FIRST + 47;
// The comparison callback is given the lParam values of two items and not their indexes, so items
// need a useful lParam before sorting.
constexpr UINT LVM_SORTITEMS = LVM_FIRST + 48;
constexpr UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
// wParam is a mask of the styles to change and lParam holds their new values. A mask of 0 replaces
// the whole set, which drops styles set earlier.
constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
constexpr UINT LVM_GETSUBITEMRECT = LVM_FIRST + 56;
constexpr UINT LVM_SUBITEMHITTEST = LVM_FIRST + 57;
constexpr UINT LVM_SETHOTITEM = LVM_FIRST + 60;
constexpr UINT LVM_GETHOTITEM = LVM_FIRST + 61;
constexpr UINT LVM_GETSELECTIONMARK = LVM_FIRST + 66;
constexpr UINT LVM_SETSELECTIONMARK = LVM_FIRST + 67;
constexpr UINT LVM_SETTOOLTIPS = LVM_FIRST + 74;
constexpr UINT LVM_GETITEMW = LVM_FIRST + 75;
constexpr UINT LVM_SETITEMW = LVM_FIRST + 76;
constexpr UINT LVM_INSERTITEMW = LVM_FIRST + 77;
constexpr UINT LVM_GETTOOLTIPS = LVM_FIRST + 78;
constexpr UINT LVM_FINDITEMW = LVM_FIRST + 83;
constexpr UINT LVM_GETSTRINGWIDTHW = LVM_FIRST + 87;
constexpr UINT LVM_GETCOLUMNW = LVM_FIRST + 95;
constexpr UINT LVM_SETCOLUMNW = LVM_FIRST + 96;
constexpr UINT LVM_INSERTCOLUMNW = LVM_FIRST + 97;
constexpr UINT LVM_GETITEMTEXTW = LVM_FIRST + 115;
constexpr UINT LVM_SETITEMTEXTW = LVM_FIRST + 116;

constexpr UINT LVIF_TEXT = 0x0001;
constexpr UINT LVIF_IMAGE = 0x0002;
constexpr UINT LVIF_PARAM = 0x0004;
constexpr UINT LVIF_STATE = 0x0008;
constexpr UINT LVIF_INDENT = 0x0010;
constexpr UINT LVIF_NORECOMPUTE = 0x0800;
constexpr UINT LVIS_FOCUSED = 0x0001;
constexpr UINT LVIS_SELECTED = 0x0002;
constexpr UINT LVIS_CUT = 0x0004;
constexpr UINT LVIS_DROPHILITED = 0x0008;
constexpr UINT LVIS_OVERLAYMASK = 0x0F00;
constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;
// Moves a state image index into bits 12 to 15: 2 gives 0x2000. Indexes count from 1 because 0
// means no image, and 15 is the largest that fits; 16 would give 0x10000, outside
// LVIS_STATEIMAGEMASK. With check boxes, 1 is unchecked and 2 is checked.
#define INDEXTOSTATEIMAGEMASK(i) (static_cast<UINT>(i) << 12)
// Moves an overlay index into bits 8 to 11, so 3 gives 0x0300. The result fits LVIS_OVERLAYMASK,
// TVIS_OVERLAYMASK and ILD_OVERLAYMASK alike, as the three masks are equal.
#define INDEXTOOVERLAYMASK(i) (static_cast<UINT>(i) << 8)
constexpr UINT LVNI_ALL = 0x0000;
constexpr UINT LVNI_FOCUSED = 0x0001;
constexpr UINT LVNI_SELECTED = 0x0002;
constexpr UINT LVNI_CUT = 0x0004;
constexpr UINT LVNI_DROPHILITED = 0x0008;
constexpr UINT LVNI_ABOVE = 0x0100;
constexpr UINT LVNI_BELOW = 0x0200;
constexpr UINT LVNI_TOLEFT = 0x0400;
constexpr UINT LVNI_TORIGHT = 0x0800;
constexpr int LVIR_BOUNDS = 0;
constexpr int LVIR_ICON = 1;
constexpr int LVIR_LABEL = 2;
constexpr int LVIR_SELECTBOUNDS = 3;
constexpr UINT LVHT_NOWHERE = 0x0001;
constexpr UINT LVHT_ONITEMICON = 0x0002;
constexpr UINT LVHT_ONITEMLABEL = 0x0004;
constexpr UINT LVHT_ONITEMSTATEICON = 0x0008;
constexpr UINT LVHT_ONITEM = LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON;
// Has the same value as LVHT_ONITEMSTATEICON and so lies inside LVHT_ONITEM (2 | 4 | 8 = 0x0E). A
// point above the rows thus also passes flags & LVHT_ONITEM; check that iItem is not -1 before
// using a hit.
constexpr UINT LVHT_ABOVE = 0x0008;
constexpr UINT LVHT_BELOW = 0x0010;
constexpr UINT LVHT_TORIGHT = 0x0020;
constexpr UINT LVHT_TOLEFT = 0x0040;
constexpr int LVSIL_NORMAL = 0;
constexpr int LVSIL_SMALL = 1;
constexpr int LVSIL_STATE = 2;
constexpr UINT LVCF_FMT = 0x0001;
constexpr UINT LVCF_WIDTH = 0x0002;
constexpr UINT LVCF_TEXT = 0x0004;
constexpr UINT LVCF_SUBITEM = 0x0008;
constexpr UINT LVCF_IMAGE = 0x0010;
constexpr UINT LVCF_ORDER = 0x0020;
constexpr int LVCFMT_LEFT = 0x0000;
constexpr int LVCFMT_RIGHT = 0x0001;
constexpr int LVCFMT_CENTER = 0x0002;
// Covers the alignment, which is a number and not a flag. LVCFMT_LEFT is 0 and can be found only
// by masking first and then comparing.
constexpr int LVCFMT_JUSTIFYMASK = 0x0003;
// Negative values take the place of a width in LVM_SETCOLUMNWIDTH: -1 fits the contents and -2
// fits the heading as well. On Windows -2 makes the last column fill the remaining width.
constexpr int LVSCW_AUTOSIZE = -1;
constexpr int LVSCW_AUTOSIZE_USEHEADER = -2;
constexpr UINT LVFI_PARAM = 0x0001;
constexpr UINT LVFI_STRING = 0x0002;
constexpr UINT LVFI_PARTIAL = 0x0008;
constexpr UINT LVFI_WRAP = 0x0020;

// One item or one cell, for reading and writing. mask takes LVIF_ bits and names the members that
// count; the cell is addressed by iItem and iSubItem, with subitem 0 being the item itself.
struct LVITEMW {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    // Limits a change to the named bits: the new state is (old & ~stateMask) | (state &
    // stateMask). With old 3 (focused and selected), state 0 and stateMask LVIS_SELECTED (2), the
    // item ends with 1 and keeps its focus.
    UINT stateMask;
    LPWSTR pszText;
    // Size of the pszText buffer in characters, needed when text is read. It has no part in
    // setting text, which ends at its terminator.
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
};
// Member for member like LVITEMW except for the type of pszText. The two have one size and layout,
// so nothing but the message number reveals a mix-up.
struct LVITEMA {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
};
// Describes a column, with LVCF_ bits in mask. Without LVCF_WIDTH or LVCF_TEXT the members cx and
// pszText are not looked at, whatever they hold.
struct LVCOLUMNW {
    UINT mask;
    int fmt;
    int cx;
    LPWSTR pszText;
    int cchTextMax;
    int iSubItem;
    int iImage;
    int iOrder;
};
struct LVCOLUMNA {
    UINT mask;
    int fmt;
    int cx;
    LPSTR pszText;
    int cchTextMax;
    int iSubItem;
    int iImage;
    int iOrder;
};
// What LVM_FINDITEMW looks for. flags chooses between comparing lParam (LVFI_PARAM) and comparing
// psz, as a whole or by its beginning with LVFI_PARTIAL.
struct LVFINDINFOW {
    UINT flags;
    LPCWSTR psz;
    LPARAM lParam;
    POINT pt;
    UINT vkDirection;
};
struct LVFINDINFOA {
    UINT flags;
    LPCSTR psz;
    LPARAM lParam;
    POINT pt;
    UINT vkDirection;
};
// pt goes in, in client coordinates, and the rest comes out. Use LVM_SUBITEMHITTEST when the
// column matters, as it is the message meant to fill iSubItem.
struct LVHITTESTINFO {
    POINT pt;
    UINT flags;
    int iItem;
    int iSubItem;
};

constexpr UINT LVN_FIRST = 0u - 100u;
// Sent before a change, and an answer of TRUE refuses it. LVN_ITEMCHANGED comes afterwards and can
// no longer prevent anything.
constexpr UINT LVN_ITEMCHANGING = LVN_FIRST - 0;
constexpr UINT LVN_ITEMCHANGED = LVN_FIRST - 1;
constexpr UINT LVN_INSERTITEM = LVN_FIRST - 2;
constexpr UINT LVN_DELETEITEM = LVN_FIRST - 3;
constexpr UINT LVN_DELETEALLITEMS = LVN_FIRST - 4;
constexpr UINT LVN_BEGINLABELEDITA = LVN_FIRST - 5;
constexpr UINT LVN_ENDLABELEDITA = LVN_FIRST - 6;
constexpr UINT LVN_COLUMNCLICK = LVN_FIRST - 8;
constexpr UINT LVN_BEGINDRAG = LVN_FIRST - 9;
constexpr UINT LVN_BEGINRDRAG = LVN_FIRST - 11;
constexpr UINT LVN_ITEMACTIVATE = LVN_FIRST - 14;
constexpr UINT LVN_HOTTRACK = LVN_FIRST - 21;
constexpr UINT LVN_KEYDOWN = LVN_FIRST - 55;
constexpr UINT LVN_BEGINLABELEDITW = LVN_FIRST - 75;
constexpr UINT LVN_ENDLABELEDITW = LVN_FIRST - 76;

// Shared by several list notifications, and iItem may be -1 when an event concerns no single item.
// Check it before using it as an index.
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    // Compare it with uOldState to find what changed. An item has just become selected when
    // LVIS_SELECTED is set here and clear in uOldState; looking at the new state alone also reacts
    // to a mere focus change on a selected item.
    UINT uNewState;
    UINT uOldState;
    // LVIF_ bits of the members that changed. The two state members say something only when
    // LVIF_STATE is among them.
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};
typedef NMLISTVIEW* LPNMLISTVIEW;
// Begins with the same members in the same order as NMLISTVIEW and adds the modifier keys at the
// end, as a combination of LVKF_ bits.
struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
};
typedef NMITEMACTIVATE* LPNMITEMACTIVATE;
constexpr UINT LVKF_ALT = 0x0001;
constexpr UINT LVKF_CONTROL = 0x0002;
constexpr UINT LVKF_SHIFT = 0x0004;
struct NMLVKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
};
// Carries the item of a label edit. By the Windows contract item.pszText is NULL when the user
// cancelled, so test it before taking over the text.
struct NMLVDISPINFOW {
    NMHDR hdr;
    LVITEMW item;
};
struct NMLVDISPINFOA {
    NMHDR hdr;
    LVITEMA item;
};
struct NMLVCUSTOMDRAW {
    NMCUSTOMDRAW nmcd;
    // The two colours go in both directions: the control fills in its own and the handler
    // overwrites them at an item or cell prepaint stage. Colours set for one cell may carry over
    // to the next, so a handler that colours single cells sets them for the others as well.
    COLORREF clrText;
    COLORREF clrTextBk;
    int iSubItem;
};
typedef NMLVCUSTOMDRAW* LPNMLVCUSTOMDRAW;

// ---------------------------------------------------------------------------------------------
// Trees.
struct ZVTREEITEM__;
// Points to a type that is never defined here, which gives the compiler a distinct handle type.
// Callers keep and compare it but cannot look inside.
typedef ZVTREEITEM__* HTREEITEM;
// The special handles are small negative numbers turned into pointers, which puts them at the top
// of the address range: TVI_ROOT is 0xFFFF0000 in 32 bits, with the sign extended in 64. They are
// to be compared and never dereferenced. TVI_ROOT serves as a parent, the three others as
// hInsertAfter.
#define TVI_ROOT (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x10000)))
#define TVI_FIRST (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFF)))
#define TVI_LAST (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFE)))
#define TVI_SORT (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFD)))

constexpr DWORD TVS_HASBUTTONS = 0x0001u;
constexpr DWORD TVS_HASLINES = 0x0002u;
constexpr DWORD TVS_LINESATROOT = 0x0004u;
constexpr DWORD TVS_EDITLABELS = 0x0008u;
constexpr DWORD TVS_DISABLEDRAGDROP = 0x0010u;
constexpr DWORD TVS_SHOWSELALWAYS = 0x0020u;
constexpr DWORD TVS_NOTOOLTIPS = 0x0080u;
constexpr DWORD TVS_CHECKBOXES = 0x0100u;
constexpr DWORD TVS_TRACKSELECT = 0x0200u;
constexpr DWORD TVS_SINGLEEXPAND = 0x0400u;
constexpr DWORD TVS_INFOTIP = 0x0800u;
constexpr DWORD TVS_FULLROWSELECT = 0x1000u;
constexpr DWORD TVS_NOSCROLL = 0x2000u;
constexpr DWORD TVS_NONEVENHEIGHT = 0x4000u;
constexpr DWORD TVS_NOHSCROLL = 0x8000u;

constexpr UINT TV_FIRST = 0x1100;
constexpr UINT TVM_INSERTITEMA = TV_FIRST + 0;
constexpr UINT TVM_DELETEITEM = TV_FIRST + 1;
constexpr UINT TVM_EXPAND = TV_FIRST + 2;
// The Windows contract passes the item handle inside the result buffer: the caller writes the
// HTREEITEM at the start of the RECT before sending, and the control overwrites it with the
// rectangle. wParam TRUE limits the result to the text.
constexpr UINT TVM_GETITEMRECT = TV_FIRST + 4;
constexpr UINT TVM_GETCOUNT = TV_FIRST + 5;
constexpr UINT TVM_GETINDENT = TV_FIRST + 6;
constexpr UINT TVM_SETINDENT = TV_FIRST + 7;
constexpr UINT TVM_GETIMAGELIST = TV_FIRST + 8;
constexpr UINT TVM_SETIMAGELIST = TV_FIRST + 9;
constexpr UINT TVM_GETNEXTITEM = TV_FIRST + 10;
// wParam says in what sense the item is selected: TVGN_CARET moves the selection, TVGN_DROPHILITE
// only marks a drop target and TVGN_FIRSTVISIBLE scrolls. A NULL item with TVGN_CARET clears the
// selection.
constexpr UINT TVM_SELECTITEM = TV_FIRST + 11;
constexpr UINT TVM_GETITEMA = TV_FIRST + 12;
constexpr UINT TVM_SETITEMA = TV_FIRST + 13;
constexpr UINT TVM_GETVISIBLECOUNT = TV_FIRST + 16;
constexpr UINT TVM_HITTEST = TV_FIRST + 17;
constexpr UINT TVM_CREATEDRAGIMAGE = TV_FIRST + 18;
constexpr UINT TVM_SORTCHILDREN = TV_FIRST + 19;
constexpr UINT TVM_ENSUREVISIBLE = TV_FIRST + 20;
constexpr UINT TVM_SETTOOLTIPS = TV_FIRST + 24;
constexpr UINT TVM_GETTOOLTIPS = TV_FIRST + 25;
constexpr UINT TVM_SETITEMHEIGHT = TV_FIRST + 27;
constexpr UINT TVM_GETITEMHEIGHT = TV_FIRST + 28;
constexpr UINT TVM_SETBKCOLOR = TV_FIRST + 29;
constexpr UINT TVM_SETTEXTCOLOR = TV_FIRST + 30;
constexpr UINT TVM_GETBKCOLOR = TV_FIRST + 31;
constexpr UINT TVM_GETTEXTCOLOR = TV_FIRST + 32;
constexpr UINT TVM_GETITEMSTATE = TV_FIRST + 39;
constexpr UINT TVM_INSERTITEMW = TV_FIRST + 50;
constexpr UINT TVM_GETITEMW = TV_FIRST + 62;
constexpr UINT TVM_SETITEMW = TV_FIRST + 63;

constexpr UINT TVIF_TEXT = 0x0001;
constexpr UINT TVIF_IMAGE = 0x0002;
constexpr UINT TVIF_PARAM = 0x0004;
constexpr UINT TVIF_STATE = 0x0008;
constexpr UINT TVIF_HANDLE = 0x0010;
constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;
constexpr UINT TVIF_CHILDREN = 0x0040;
constexpr UINT TVIS_SELECTED = 0x0002;
constexpr UINT TVIS_CUT = 0x0004;
constexpr UINT TVIS_DROPHILITED = 0x0008;
constexpr UINT TVIS_BOLD = 0x0010;
constexpr UINT TVIS_EXPANDED = 0x0020;
// Stays set after the first expansion. On Windows the expanding notifications are then no longer
// sent for the item, so filling children on demand works once until TVE_COLLAPSERESET clears the
// bit.
constexpr UINT TVIS_EXPANDEDONCE = 0x0040;
constexpr UINT TVIS_OVERLAYMASK = 0x0F00;
constexpr UINT TVIS_STATEIMAGEMASK = 0xF000;
constexpr UINT TVIS_USERMASK = 0xF000;
constexpr UINT TVE_COLLAPSE = 0x0001;
constexpr UINT TVE_EXPAND = 0x0002;
// Equal to TVE_COLLAPSE | TVE_EXPAND (1 | 2 = 3). Mask an action with 3 and compare it; a test for
// the TVE_EXPAND bit also accepts a toggle.
constexpr UINT TVE_TOGGLE = 0x0003;
// A modifier that must go with TVE_COLLAPSE, giving 0x8001. It removes the child items as well, so
// handles kept for them become invalid.
constexpr UINT TVE_COLLAPSERESET = 0x8000;
constexpr UINT TVGN_ROOT = 0x0000;
constexpr UINT TVGN_NEXT = 0x0001;
constexpr UINT TVGN_PREVIOUS = 0x0002;
constexpr UINT TVGN_PARENT = 0x0003;
constexpr UINT TVGN_CHILD = 0x0004;
constexpr UINT TVGN_FIRSTVISIBLE = 0x0005;
constexpr UINT TVGN_NEXTVISIBLE = 0x0006;
constexpr UINT TVGN_PREVIOUSVISIBLE = 0x0007;
constexpr UINT TVGN_DROPHILITE = 0x0008;
// The selected item. Moving on by TVGN_NEXT leads only to siblings, so a walk over the whole tree
// also needs TVGN_CHILD and TVGN_PARENT.
constexpr UINT TVGN_CARET = 0x0009;
constexpr UINT TVGN_LASTVISIBLE = 0x000A;
constexpr int TVSIL_NORMAL = 0;
constexpr int TVSIL_STATE = 2;
constexpr UINT TVHT_NOWHERE = 0x0001;
constexpr UINT TVHT_ONITEMICON = 0x0002;
constexpr UINT TVHT_ONITEMLABEL = 0x0004;
constexpr UINT TVHT_ONITEMINDENT = 0x0008;
constexpr UINT TVHT_ONITEMBUTTON = 0x0010;
constexpr UINT TVHT_ONITEMRIGHT = 0x0020;
constexpr UINT TVHT_ONITEMSTATEICON = 0x0040;
// Adds up to 0x46 (2 | 4 | 0x40). Hits on the button, the indent and the space to the right are
// left out even though hItem may be set for them, so a handler can ignore clicks beside the label.
constexpr UINT TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;
constexpr UINT TVHT_ABOVE = 0x0100;
constexpr UINT TVHT_BELOW = 0x0200;
constexpr UINT TVHT_TORIGHT = 0x0400;
constexpr UINT TVHT_TOLEFT = 0x0800;
// Goes into cChildren when the owner does not yet know whether there are children. The tree then
// asks with TVN_GETDISPINFO when it needs to decide on the button.
constexpr int I_CHILDRENCALLBACK = -1;

// A tree item for reading and writing. hItem says which item is meant, and mask holds the TVIF_
// bits of the members that count.
struct TVITEMW {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    // Separate from iImage and under its own bit, TVIF_SELECTEDIMAGE. Set both to the same index
    // if the picture should not change when the item is selected.
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
};
struct TVITEMA {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
};
// The new item with its place. The handle in item.hItem is not an input, since the tree makes the
// handle and returns it as the answer to the insert message.
struct TVINSERTSTRUCTW {
    HTREEITEM hParent;
    HTREEITEM hInsertAfter;
    TVITEMW item;
};
struct TVINSERTSTRUCTA {
    HTREEITEM hParent;
    HTREEITEM hInsertAfter;
    TVITEMA item;
};
struct TVHITTESTINFO {
    POINT pt;
    UINT flags;
    HTREEITEM hItem;
};

constexpr UINT TVN_FIRST = 0u - 400u;
constexpr UINT TVN_KEYDOWN = TVN_FIRST - 12;
// Sent before the selection moves, and an answer of TRUE keeps the old one. TVN_SELCHANGEDW
// follows only after the move.
constexpr UINT TVN_SELCHANGINGW = TVN_FIRST - 50;
constexpr UINT TVN_SELCHANGEDW = TVN_FIRST - 51;
constexpr UINT TVN_GETDISPINFOW = TVN_FIRST - 52;
constexpr UINT TVN_ITEMEXPANDINGW = TVN_FIRST - 54;
constexpr UINT TVN_ITEMEXPANDEDW = TVN_FIRST - 55;
constexpr UINT TVN_BEGINDRAGW = TVN_FIRST - 56;
constexpr UINT TVN_BEGINRDRAGW = TVN_FIRST - 57;
// The item is described by itemOld, whose lParam still holds the owner's value. This is the last
// chance to free what that value refers to.
constexpr UINT TVN_DELETEITEMW = TVN_FIRST - 58;
// The names without a suffix stand for the wide codes regardless of UNICODE, in keeping with the
// wide notifications of the controls.
constexpr UINT TVN_SELCHANGING = TVN_SELCHANGINGW;
constexpr UINT TVN_SELCHANGED = TVN_SELCHANGEDW;
constexpr UINT TVN_GETDISPINFO = TVN_GETDISPINFOW;
constexpr UINT TVN_ITEMEXPANDING = TVN_ITEMEXPANDINGW;
constexpr UINT TVN_ITEMEXPANDED = TVN_ITEMEXPANDEDW;
constexpr UINT TVN_BEGINDRAG = TVN_BEGINDRAGW;
constexpr UINT TVN_BEGINRDRAG = TVN_BEGINRDRAGW;
constexpr UINT TVN_DELETEITEM = TVN_DELETEITEMW;
constexpr UINT TVC_UNKNOWN = 0x0000;
constexpr UINT TVC_BYMOUSE = 0x0001;
constexpr UINT TVC_BYKEYBOARD = 0x0002;

struct NMTREEVIEWW {
    NMHDR hdr;
    // For a selection change it holds a TVC_ value telling mouse from keyboard, with TVC_UNKNOWN
    // for changes made by the program. For expanding it holds a TVE_ value instead.
    UINT action;
    TVITEMW itemOld;
    TVITEMW itemNew;
    POINT ptDrag;
};
typedef NMTREEVIEWW NMTREEVIEW;
typedef NMTREEVIEWW* LPNMTREEVIEW;
struct NMTVKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
};
// The tree's counterpart of NMLVCUSTOMDRAW, with the same use of the two colours. iLevel is the
// depth of the item, 0 at the root.
struct NMTVCUSTOMDRAW {
    NMCUSTOMDRAW nmcd;
    COLORREF clrText;
    COLORREF clrTextBk;
    int iLevel;
};
typedef NMTVCUSTOMDRAW* LPNMTVCUSTOMDRAW;

// ---------------------------------------------------------------------------------------------
// Trackbars. Position changes reach the parent as WM_HSCROLL (WM_VSCROLL for TBS_VERT) with a TB_*
// code in the low word and the control in lParam.
constexpr DWORD TBS_AUTOTICKS = 0x0001u;
constexpr DWORD TBS_VERT = 0x0002u;
// TBS_HORZ is 0, as are TBS_BOTTOM and TBS_RIGHT: they are the defaults and cannot be found with
// &. A trackbar is horizontal when TBS_VERT is absent.
constexpr DWORD TBS_HORZ = 0x0000u;
constexpr DWORD TBS_TOP = 0x0004u;
constexpr DWORD TBS_BOTTOM = 0x0000u;
// The same bit as TBS_TOP. The direction of the bar decides whether it puts the ticks above or to
// the left.
constexpr DWORD TBS_LEFT = 0x0004u;
constexpr DWORD TBS_RIGHT = 0x0000u;
constexpr DWORD TBS_BOTH = 0x0008u;
constexpr DWORD TBS_NOTICKS = 0x0010u;
constexpr DWORD TBS_ENABLESELRANGE = 0x0020u;
constexpr DWORD TBS_FIXEDLENGTH = 0x0040u;
constexpr DWORD TBS_NOTHUMB = 0x0080u;
constexpr DWORD TBS_TOOLTIPS = 0x0100u;

// Private messages start at WM_USER for each class, so these numbers recur among the tool tip
// messages: WM_USER + 1 is TBM_GETRANGEMIN here and TTM_ACTIVATE there. Sending one to the wrong
// window is not detected.
constexpr UINT TBM_GETPOS = WM_USER;
constexpr UINT TBM_GETRANGEMIN = WM_USER + 1;
constexpr UINT TBM_GETRANGEMAX = WM_USER + 2;
constexpr UINT TBM_SETPOS = WM_USER + 5;
// Packs both ends into lParam as 16-bit halves, the minimum in the low one. For a range such as 0
// to 100000 use TBM_SETRANGEMIN and TBM_SETRANGEMAX, which have the whole lParam for one value.
constexpr UINT TBM_SETRANGE = WM_USER + 6;
constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;
constexpr UINT TBM_CLEARTICS = WM_USER + 9;
constexpr UINT TBM_GETNUMTICS = WM_USER + 16;
constexpr UINT TBM_SETTICFREQ = WM_USER + 20;
constexpr UINT TBM_SETPAGESIZE = WM_USER + 21;
constexpr UINT TBM_GETPAGESIZE = WM_USER + 22;
constexpr UINT TBM_SETLINESIZE = WM_USER + 23;
constexpr UINT TBM_GETLINESIZE = WM_USER + 24;
constexpr UINT TBM_GETTHUMBRECT = WM_USER + 25;
constexpr UINT TBM_GETCHANNELRECT = WM_USER + 26;
constexpr UINT TBM_SETTHUMBLENGTH = WM_USER + 27;
constexpr UINT TBM_GETTHUMBLENGTH = WM_USER + 28;
constexpr UINT TB_LINEUP = 0;
constexpr UINT TB_LINEDOWN = 1;
constexpr UINT TB_PAGEUP = 2;
constexpr UINT TB_PAGEDOWN = 3;
// Only this code and TB_THUMBTRACK bring a position, in the high word of wParam and cut to 16
// bits. For the other codes, or larger ranges, ask the control with TBM_GETPOS.
constexpr UINT TB_THUMBPOSITION = 4;
constexpr UINT TB_THUMBTRACK = 5;
constexpr UINT TB_TOP = 6;
constexpr UINT TB_BOTTOM = 7;
// Marks the end of a user action. Code that does costly work can wait for it and skip the many
// TB_THUMBTRACK messages before it.
constexpr UINT TB_ENDTRACK = 8;
// dwItemSpec of a trackbar's custom-draw items.
constexpr DWORD_PTR TBCD_TICS = 0x0001;
constexpr DWORD_PTR TBCD_THUMB = 0x0002;
constexpr DWORD_PTR TBCD_CHANNEL = 0x0003;

// ---------------------------------------------------------------------------------------------
// Date-time pickers. The window text is the displayed text.
constexpr DWORD DTS_UPDOWN = 0x0001u;
constexpr DWORD DTS_SHOWNONE = 0x0002u;
constexpr DWORD DTS_SHORTDATEFORMAT = 0x0000u;
constexpr DWORD DTS_LONGDATEFORMAT = 0x0004u;
// The format styles overlap: 0x0C contains DTS_LONGDATEFORMAT (4), and DTS_TIMEFORMAT (9) contains
// DTS_UPDOWN (1). Test for the larger values first and compare all their bits.
constexpr DWORD DTS_SHORTDATECENTURYFORMAT = 0x000Cu;
constexpr DWORD DTS_TIMEFORMAT = 0x0009u;
constexpr DWORD DTS_APPCANPARSE = 0x0010u;
constexpr DWORD DTS_RIGHTALIGN = 0x0020u;
constexpr UINT DTM_FIRST = 0x1000;
// DTM_FIRST equals LVM_FIRST, so this number, 0x1001, is also LVM_SETBKCOLOR. The answer is a GDT_
// value, and the SYSTEMTIME is filled only for GDT_VALID.
constexpr UINT DTM_GETSYSTEMTIME = DTM_FIRST + 1;
constexpr UINT DTM_SETSYSTEMTIME = DTM_FIRST + 2;
constexpr UINT DTM_GETRANGE = DTM_FIRST + 3;
// lParam points to two SYSTEMTIME values, the minimum and then the maximum. The GDTR_ bits in
// wParam say which of them apply.
constexpr UINT DTM_SETRANGE = DTM_FIRST + 4;
constexpr UINT DTM_SETFORMATA = DTM_FIRST + 5;
constexpr UINT DTM_SETFORMATW = DTM_FIRST + 50;
constexpr LRESULT GDT_ERROR = -1;
constexpr LRESULT GDT_VALID = 0;
constexpr LRESULT GDT_NONE = 1;
constexpr DWORD GDTR_MIN = 0x0001u;
constexpr DWORD GDTR_MAX = 0x0002u;
constexpr UINT DTN_FIRST2 = 0u - 753u;
constexpr UINT DTN_CLOSEUP = DTN_FIRST2;
constexpr UINT DTN_DROPDOWN = DTN_FIRST2 - 1;
// Comes out as -759 (-753 - 6). By the Windows behaviour it may arrive more than once for one
// change, so a handler should tolerate repeats.
constexpr UINT DTN_DATETIMECHANGE = DTN_FIRST2 - 6;
struct NMDATETIMECHANGE {
    NMHDR nmhdr;
    DWORD dwFlags;  // GDT_VALID or GDT_NONE
    // Means something only when dwFlags is GDT_VALID. With DTS_SHOWNONE the user can switch the
    // date off, which is reported as GDT_NONE.
    SYSTEMTIME st;
};
typedef NMDATETIMECHANGE* LPNMDATETIMECHANGE;

// ---------------------------------------------------------------------------------------------
// Tool tips. A tip appears after the initial delay once the mouse rests in a tool (the owner
// relays its mouse messages, or the tool is subclassed with TTF_SUBCLASS), goes after the
// auto-pop delay, and goes at once when the mouse leaves the tool or a button is pressed.
constexpr DWORD TTS_ALWAYSTIP = 0x01u;
constexpr DWORD TTS_NOPREFIX = 0x02u;
constexpr DWORD TTS_NOANIMATE = 0x10u;
constexpr DWORD TTS_NOFADE = 0x20u;
constexpr DWORD TTS_BALLOON = 0x40u;
// Says that uId is a window handle and the whole window is the tool, in which case rect is not
// used. Without it uId is a number chosen by the owner and rect bounds the tool.
constexpr UINT TTF_IDISHWND = 0x0001;
constexpr UINT TTF_CENTERTIP = 0x0002;
constexpr UINT TTF_SUBCLASS = 0x0010;
constexpr UINT TTF_TRACK = 0x0020;
// Only has an effect together with TTF_TRACK, where it makes the tip appear exactly at the
// coordinates of TTM_TRACKPOSITION.
constexpr UINT TTF_ABSOLUTE = 0x0080;
constexpr UINT TTF_TRANSPARENT = 0x0100;
// Set by the owner in its answer to a text request. The tip then keeps the text and does not ask
// again, so it is wrong for text that changes.
constexpr UINT TTF_DI_SETITEM = 0x8000;
// Sets all three delays in proportion from one value, so single delays have to be set after it and
// not before.
constexpr WPARAM TTDT_AUTOMATIC = 0;
constexpr WPARAM TTDT_RESHOW = 1;
constexpr WPARAM TTDT_AUTOPOP = 2;
constexpr WPARAM TTDT_INITIAL = 3;
constexpr UINT TTM_ACTIVATE = WM_USER + 1;
constexpr UINT TTM_SETDELAYTIME = WM_USER + 3;
constexpr UINT TTM_ADDTOOLA = WM_USER + 4;
constexpr UINT TTM_DELTOOLA = WM_USER + 5;
constexpr UINT TTM_NEWTOOLRECTA = WM_USER + 6;
constexpr UINT TTM_RELAYEVENT = WM_USER + 7;
constexpr UINT TTM_GETTOOLINFOA = WM_USER + 8;
constexpr UINT TTM_SETTOOLINFOA = WM_USER + 9;
constexpr UINT TTM_HITTESTA = WM_USER + 10;
constexpr UINT TTM_GETTEXTA = WM_USER + 11;
constexpr UINT TTM_UPDATETIPTEXTA = WM_USER + 12;
constexpr UINT TTM_GETTOOLCOUNT = WM_USER + 13;
constexpr UINT TTM_GETCURRENTTOOLA = WM_USER + 15;
constexpr UINT TTM_WINDOWFROMPOINT = WM_USER + 16;
constexpr UINT TTM_TRACKACTIVATE = WM_USER + 17;
constexpr UINT TTM_TRACKPOSITION = WM_USER + 18;
constexpr UINT TTM_SETTIPBKCOLOR = WM_USER + 19;
constexpr UINT TTM_SETTIPTEXTCOLOR = WM_USER + 20;
constexpr UINT TTM_GETDELAYTIME = WM_USER + 21;
constexpr UINT TTM_GETTIPBKCOLOR = WM_USER + 22;
constexpr UINT TTM_GETTIPTEXTCOLOR = WM_USER + 23;
// Needed for tips of several lines, since without a width limit Windows keeps the text on one
// line. An answer or argument of -1 means no limit.
constexpr UINT TTM_SETMAXTIPWIDTH = WM_USER + 24;
constexpr UINT TTM_GETMAXTIPWIDTH = WM_USER + 25;
constexpr UINT TTM_POP = WM_USER + 28;
constexpr UINT TTM_UPDATE = WM_USER + 29;
constexpr UINT TTM_ADDTOOLW = WM_USER + 50;
constexpr UINT TTM_DELTOOLW = WM_USER + 51;
constexpr UINT TTM_NEWTOOLRECTW = WM_USER + 52;
constexpr UINT TTM_GETTOOLINFOW = WM_USER + 53;
constexpr UINT TTM_SETTOOLINFOW = WM_USER + 54;
constexpr UINT TTM_HITTESTW = WM_USER + 55;
constexpr UINT TTM_GETTEXTW = WM_USER + 56;
constexpr UINT TTM_UPDATETIPTEXTW = WM_USER + 57;
constexpr UINT TTM_GETCURRENTTOOLW = WM_USER + 59;

// Tool texts: a wide text, a text to fetch with TTN_GETDISPINFO (LPSTR_TEXTCALLBACK), or a string
// resource id with hinst.
#define LPSTR_TEXTCALLBACKW (reinterpret_cast<LPWSTR>(static_cast<LONG_PTR>(-1)))
// The pointer value -1 is a marker and not an address. Code that handles a tool text has to
// compare against it before it reads any character.
#define LPSTR_TEXTCALLBACKA (reinterpret_cast<LPSTR>(static_cast<LONG_PTR>(-1)))
#define LPSTR_TEXTCALLBACK LPSTR_TEXTCALLBACKW

// One tool record for both widths: the wide messages take lpszText as wide text, the ANSI ones
// as ANSI text.
struct TTTOOLINFOW {
    // Size of the record in bytes, to be set by the caller before sending.
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;
    // Together with hwnd this identifies the tool. Later messages must repeat the same pair, and
    // the same TTF_IDISHWND meaning, to find the tool that was added.
    UINT_PTR uId;
    // In client coordinates of hwnd. It does not follow the layout, so after moving the area the
    // owner sends TTM_NEWTOOLRECTW.
    RECT rect;
    HINSTANCE hinst;
    LPWSTR lpszText;
    LPARAM lParam;
    void* lpReserved;
};
struct TTTOOLINFOA {
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;
    UINT_PTR uId;
    RECT rect;
    HINSTANCE hinst;
    LPSTR lpszText;
    LPARAM lParam;
    void* lpReserved;
};
typedef TTTOOLINFOW TOOLINFOW;
typedef TTTOOLINFOA TOOLINFOA;
// Wide in any build, unlike TTN_GETDISPINFO below. Pair TOOLINFO with the W messages.
typedef TTTOOLINFOW TOOLINFO;
typedef TOOLINFO* LPTOOLINFO;
struct TTHITTESTINFOW {
    HWND hwnd;
    POINT pt;
    TTTOOLINFOW ti;
};

constexpr UINT TTN_FIRST = 0u - 520u;
// The ANSI and wide requests have different codes, -520 and -530, and the code tells the handler
// which of the two records lies behind lParam.
constexpr UINT TTN_GETDISPINFOA = TTN_FIRST - 0;
constexpr UINT TTN_SHOW = TTN_FIRST - 1;
constexpr UINT TTN_POP = TTN_FIRST - 2;
constexpr UINT TTN_GETDISPINFOW = TTN_FIRST - 10;
constexpr UINT TTN_NEEDTEXTA = TTN_GETDISPINFOA;
constexpr UINT TTN_NEEDTEXTW = TTN_GETDISPINFOW;
#if defined(_UNICODE) || defined(UNICODE)
// These names follow the build's character set: -530 with UNICODE and -520 without. A handler that
// has to recognise the wide request in any build names the W constant.
constexpr UINT TTN_GETDISPINFO = TTN_GETDISPINFOW;
constexpr UINT TTN_NEEDTEXT = TTN_NEEDTEXTW;
#else
constexpr UINT TTN_GETDISPINFO = TTN_GETDISPINFOA;
constexpr UINT TTN_NEEDTEXT = TTN_NEEDTEXTA;
#endif
// The owner answers a text request in one of three ways: copying into szText, pointing lpszText at
// its own text, or giving hinst with a string resource id in lpszText.
struct NMTTDISPINFOW {
    NMHDR hdr;
    LPWSTR lpszText;
    // Holds 79 characters and the terminator. Longer text has to go through lpszText, and that
    // memory must outlive the handler, so a local array there will not do.
    WCHAR szText[80];
    HINSTANCE hinst;
    UINT uFlags;
    LPARAM lParam;
};
struct NMTTDISPINFOA {
    NMHDR hdr;
    LPSTR lpszText;
    char szText[80];
    HINSTANCE hinst;
    UINT uFlags;
    LPARAM lParam;
};
typedef NMTTDISPINFOW TOOLTIPTEXTW;
typedef NMTTDISPINFOA TOOLTIPTEXTA;

// ---------------------------------------------------------------------------------------------
// Image lists: images of one size, kept as 32-bit premultiplied pixels with a mask.
struct ZVIMAGELIST__;
// An opaque handle like HTREEITEM. Whoever creates or duplicates a list releases it with
// ImageList_Destroy, unless a control has taken it over.
typedef ZVIMAGELIST__* HIMAGELIST;
constexpr UINT ILC_MASK = 0x0001;
constexpr UINT ILC_COLOR = 0x0000;
// Covers the whole depth field. The depths are numbers equal to their bit count, and ILC_COLOR24
// (0x18) contains the bits of 8 and 16, so mask flags with 0xFE and compare.
constexpr UINT ILC_COLORDDB = 0x00FE;
constexpr UINT ILC_COLOR4 = 0x0004;
constexpr UINT ILC_COLOR8 = 0x0008;
constexpr UINT ILC_COLOR16 = 0x0010;
constexpr UINT ILC_COLOR24 = 0x0018;
constexpr UINT ILC_COLOR32 = 0x0020;
constexpr UINT ILD_NORMAL = 0x0000;
constexpr UINT ILD_TRANSPARENT = 0x0001;
constexpr UINT ILD_BLEND25 = 0x0002;
// A second name for the same bit, as are the two below. In a switch the aliases would collide as
// duplicate cases.
constexpr UINT ILD_FOCUS = ILD_BLEND25;
constexpr UINT ILD_BLEND50 = 0x0004;
constexpr UINT ILD_SELECTED = ILD_BLEND50;
constexpr UINT ILD_BLEND = ILD_BLEND50;
constexpr UINT ILD_MASK = 0x0010;
constexpr UINT ILD_IMAGE = 0x0020;
constexpr UINT ILD_OVERLAYMASK = 0x0F00;
constexpr UINT ILCF_MOVE = 0x0000;
constexpr UINT ILCF_SWAP = 0x0001;

// By the Windows contract both bitmaps still belong to the image list and must not be deleted by
// the caller. rcImage is the place of the image within them.
struct IMAGEINFO {
    HBITMAP hbmImage;
    HBITMAP hbmMask;
    int Unused1;
    int Unused2;
    RECT rcImage;
};

// ---------------------------------------------------------------------------------------------
// Functions.
extern "C" {

// Registers the control classes (done by the window system on its first use; kept for code that
// calls it as on Windows).
struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
constexpr DWORD ICC_LISTVIEW_CLASSES = 0x00000001u;
constexpr DWORD ICC_TREEVIEW_CLASSES = 0x00000002u;
constexpr DWORD ICC_BAR_CLASSES = 0x00000004u;
constexpr DWORD ICC_TAB_CLASSES = 0x00000008u;
constexpr DWORD ICC_DATE_CLASSES = 0x00000100u;
// Covers bits 0 to 7 only. ICC_DATE_CLASSES (0x100) lies outside and has to be added when
// date-time pickers are wanted.
constexpr DWORD ICC_WIN95_CLASSES = 0x000000FFu;
ZV_GUI_API void InitCommonControls();
ZV_GUI_API BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);

// Scroll bars of a window (SB_HORZ, SB_VERT: shown and hidden with WS_HSCROLL / WS_VSCROLL as the
// range needs them) and of scroll-bar controls (SB_CTL).
ZV_GUI_API int SetScrollInfo(HWND hwnd, int nBar, LPCSCROLLINFO lpsi, BOOL redraw);
// Set cbSize and the wanted SIF_ bits in fMask before the call; members not asked for stay as they
// were.
ZV_GUI_API BOOL GetScrollInfo(HWND hwnd, int nBar, LPSCROLLINFO lpsi);
// Returns the previous position, so 0 may be a valid answer as well as a failure.
ZV_GUI_API int SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw);
ZV_GUI_API int GetScrollPos(HWND hWnd, int nBar);
ZV_GUI_API BOOL SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw);
ZV_GUI_API BOOL GetScrollRange(HWND hWnd, int nBar, int* lpMinPos, int* lpMaxPos);
ZV_GUI_API BOOL ShowScrollBar(HWND hWnd, int wBar, BOOL bShow);
ZV_GUI_API BOOL EnableScrollBar(HWND hWnd, UINT wSBflags, UINT wArrows);
// Moves the children (all of them for ScrollWindow; with SW_SCROLLCHILDREN for ScrollWindowEx)
// and the window's picture by (dx, dy), and invalidates what the move uncovers.
ZV_GUI_API BOOL ScrollWindow(HWND hWnd, int XAmount, int YAmount, const RECT* lpRect, const RECT* lpClipRect);
// hrgnUpdate and prcUpdate are optional outputs for the uncovered area. Without SW_INVALIDATE in
// flags the caller has to repaint that area itself.
ZV_GUI_API int ScrollWindowEx(HWND hWnd, int dx, int dy, const RECT* prcScroll, const RECT* prcClip,
                              HRGN hrgnUpdate, LPRECT prcUpdate, UINT flags);

// Image lists.
ZV_GUI_API HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow);
ZV_GUI_API BOOL ImageList_Destroy(HIMAGELIST himl);
ZV_GUI_API int ImageList_GetImageCount(HIMAGELIST himl);
ZV_GUI_API BOOL ImageList_SetImageCount(HIMAGELIST himl, UINT uNewCount);
ZV_GUI_API BOOL ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy);
// On Windows a change of size also empties the list, so set it before adding images.
ZV_GUI_API BOOL ImageList_SetIconSize(HIMAGELIST himl, int cx, int cy);
ZV_GUI_API BOOL ImageList_GetImageInfo(HIMAGELIST himl, int i, IMAGEINFO* pImageInfo);
// Returns the previous colour. CLR_NONE leaves images transparent, while a real colour is painted
// behind them in normal drawing.
ZV_GUI_API COLORREF ImageList_SetBkColor(HIMAGELIST himl, COLORREF clrBk);
ZV_GUI_API COLORREF ImageList_GetBkColor(HIMAGELIST himl);
// A strip of images from a bitmap (its width cut into cx-wide images); the mask bitmap, or the
// mask colour of AddMasked, marks what is transparent.
ZV_GUI_API int ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask);
ZV_GUI_API int ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask);
ZV_GUI_API BOOL ImageList_Replace(HIMAGELIST himl, int i, HBITMAP hbmImage, HBITMAP hbmMask);
// i = -1 appends.
ZV_GUI_API int ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon);
// Later images move down by one, so indexes stored in list or tree items no longer fit after a
// removal in the middle.
ZV_GUI_API BOOL ImageList_Remove(HIMAGELIST himl, int i);  // -1: all
// Makes a new icon that the caller owns and releases with DestroyIcon.
ZV_GUI_API HICON ImageList_GetIcon(HIMAGELIST himl, int i, UINT flags);
// uFlags chooses between ILCF_MOVE, which copies over the destination, and ILCF_SWAP, which
// exchanges the two images.
ZV_GUI_API BOOL ImageList_Copy(HIMAGELIST himlDst, int iDst, HIMAGELIST himlSrc, int iSrc, UINT uFlags);
ZV_GUI_API HIMAGELIST ImageList_Duplicate(HIMAGELIST himl);
ZV_GUI_API BOOL ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle);
// A dx and dy of 0 draw the whole image. CLR_NONE and CLR_DEFAULT are accepted for the colours and
// mean no colour and the list's own colour.
ZV_GUI_API BOOL ImageList_DrawEx(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, int dx, int dy,
                                 COLORREF rgbBk, COLORREF rgbFg, UINT fStyle);
// A bitmap resource of the module cut into cx-wide images (crMask: CLR_NONE for no mask).
ZV_GUI_API HIMAGELIST ImageList_LoadImageW(HINSTANCE hi, LPCWSTR lpbmp, int cx, int cGrow, COLORREF crMask,
                                           UINT uType, UINT uFlags);
ZV_GUI_API HIMAGELIST ImageList_LoadImageA(HINSTANCE hi, LPCSTR lpbmp, int cx, int cGrow, COLORREF crMask,
                                           UINT uType, UINT uFlags);
// Dragging: one drag image per process, drawn above every window by the compositor while shown.
// Coordinates are relative to the window given to DragEnter (NULL: the screen).
ZV_GUI_API BOOL ImageList_BeginDrag(HIMAGELIST himlTrack, int iTrack, int dxHotspot, int dyHotspot);
// Closes what ImageList_BeginDrag opened. The usual order is BeginDrag, DragEnter, any number of
// DragMove calls, DragLeave with the same window, then EndDrag.
ZV_GUI_API void ImageList_EndDrag();
ZV_GUI_API BOOL ImageList_DragEnter(HWND hwndLock, int x, int y);
ZV_GUI_API BOOL ImageList_DragLeave(HWND hwndLock);
ZV_GUI_API BOOL ImageList_DragMove(int x, int y);
// Hides and shows the image during a drag without ending it. Hide it before repainting below it
// and show it again afterwards.
ZV_GUI_API BOOL ImageList_DragShowNolock(BOOL fShow);
ZV_GUI_API BOOL ImageList_SetDragCursorImage(HIMAGELIST himlDrag, int iDrag, int dxHotspot, int dyHotspot);
// By the Windows contract the returned list is temporary and belongs to the drag, so the caller
// does not destroy it.
ZV_GUI_API HIMAGELIST ImageList_GetDragImage(POINT* ppt, POINT* pptHotspot);

// For tests and the presenter: the drag image's state. The window is the topmost popup that
// shows it (NULL while no drag image is shown); *screen gets its top-left corner.
ZV_GUI_API HWND ZVGui_GetDragImageWindow(POINT* screen);

}  // extern "C"

// Passes -1 as the index, which makes the replace call append. The result is the new image's
// index, or -1 on failure.
inline int ImageList_AddIcon(HIMAGELIST himl, HICON hicon) {
    return ImageList_ReplaceIcon(himl, -1, hicon);
}
// Takes the wide function in any build, so lpbmp must be a wide name or a resource id in wide
// form. The type and load flags are fixed at 0; call ImageList_LoadImageW directly for others.
#define ImageList_LoadBitmap(hi, lpbmp, cx, cGrow, crMask) \
    ImageList_LoadImageW(hi, lpbmp, cx, cGrow, crMask, 0 /* IMAGE_BITMAP */, 0)
