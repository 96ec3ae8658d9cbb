/*
 * Gives the GUI layer and its callers one shared vocabulary of integers, with no storage and no
 * functions. Most groups are typed compile-time constants; the pseudo window handles and the
 * cursor and icon ids are macros, because they are integers cast to pointers. Two kinds of group
 * need telling apart: bit flags, which are ORed together and tested with &, and plain
 * enumerations, whose values must be compared whole or after masking. Numbers repeat freely
 * between groups, so a value means something only beside the message, parameter or style word it
 * came from.
 */
#pragma once
// Message numbers, notification codes, styles and other constants of the window system, under
// their Windows names and values. This header owns them: code uses the names, never the numbers.
#include "ZVGuiTypes.h"

// Window messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SYSCOLORCHANGE = 0x0015;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_CTLCOLOR = 0x0019;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_MOUSEACTIVATE = 0x0021;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_MEASUREITEM = 0x002C;
constexpr UINT WM_NEXTDLGCTL = 0x0028;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_STYLECHANGING = 0x007C;
constexpr UINT WM_STYLECHANGED = 0x007D;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCCALCSIZE = 0x0083;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_NCPAINT = 0x0085;
constexpr UINT WM_NCACTIVATE = 0x0086;
constexpr UINT WM_GETDLGCODE = 0x0087;
// From here to WM_NCRBUTTONDBLCLK the values run without a gap, and ZVGui_TrackInput tests the
// block as a range, so its two end points must stay the lowest and highest.
constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_NCLBUTTONUP = 0x00A2;
constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
constexpr UINT WM_NCRBUTTONUP = 0x00A5;
constexpr UINT WM_NCRBUTTONDBLCLK = 0x00A6;
// Range marker, not a message of its own: it equals WM_KEYDOWN, so a switch cannot have a case for
// both.
constexpr UINT WM_KEYFIRST = 0x0100;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
// Lies above the last key message named here, so a test from WM_KEYFIRST to WM_KEYLAST also
// accepts 0x0107 to 0x0109.
constexpr UINT WM_KEYLAST = 0x0109;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_MENUSELECT = 0x011F;
constexpr UINT WM_ENTERIDLE = 0x0121;
// The seven per-kind colour messages run from 0x0132 to 0x0138 without a gap. WM_CTLCOLOR, far
// below at 0x0019, is a separate single message.
constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
constexpr UINT WM_CTLCOLOREDIT = 0x0133;
constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
constexpr UINT WM_CTLCOLORBTN = 0x0135;
constexpr UINT WM_CTLCOLORDLG = 0x0136;
constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
// Lower end of the mouse range, equal to WM_MOUSEMOVE. Moves therefore count as mouse input in
// range tests.
constexpr UINT WM_MOUSEFIRST = 0x0200;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
// Upper end of the mouse range, equal to WM_MOUSEWHEEL. A client mouse message added above 0x020A
// would be missed by range tests unless this moves with it.
constexpr UINT WM_MOUSELAST = 0x020A;
constexpr UINT WM_PARENTNOTIFY = 0x0210;
constexpr UINT WM_ENTERMENULOOP = 0x0211;
constexpr UINT WM_EXITMENULOOP = 0x0212;
constexpr UINT WM_SIZING = 0x0214;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_MOVING = 0x0216;
constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
constexpr UINT WM_EXITSIZEMOVE = 0x0232;
constexpr UINT WM_NCMOUSEHOVER = 0x02A0;
constexpr UINT WM_MOUSEHOVER = 0x02A1;
constexpr UINT WM_NCMOUSELEAVE = 0x02A2;
constexpr UINT WM_MOUSELEAVE = 0x02A3;
constexpr UINT WM_PRINT = 0x0317;
constexpr UINT WM_PRINTCLIENT = 0x0318;
// Start of the numbers each window class may define for itself. The same value means different
// things to different classes, so such a message must go only to a window whose class is known.
constexpr UINT WM_USER = 0x0400;
// Numbers from 0x8000 belong to the application, clear of the class-private range 0x0400 to
// 0x7FFF.
constexpr UINT WM_APP = 0x8000;

// Dialog messages.
constexpr UINT DM_GETDEFID = WM_USER + 0;
// Equals 0x0401, a class-private number, so it has this meaning only when sent to a dialog.
constexpr UINT DM_SETDEFID = WM_USER + 1;
// Marks the high word of a DM_GETDEFID reply as valid, with the id in the low word. A default
// button with id 1 answers 0x534B0001; a reply of 0 means there is none.
constexpr WORD DC_HASDEFID = 0x534B;

// WM_ACTIVATE states, WM_SIZE kinds, WM_SHOWWINDOW reasons.
constexpr UINT WA_INACTIVE = 0;
constexpr UINT WA_ACTIVE = 1;
constexpr UINT WA_CLICKACTIVE = 2;
constexpr UINT SIZE_RESTORED = 0;
constexpr UINT SIZE_MINIMIZED = 1;
constexpr UINT SIZE_MAXIMIZED = 2;
// Reasons carried by WM_SHOWWINDOW, not ShowWindow commands, in spite of the shared prefix: 1 here
// is also SW_SHOWNORMAL and 3 is also SW_SHOWMAXIMIZED.
constexpr UINT SW_PARENTCLOSING = 1;
constexpr UINT SW_PARENTOPENING = 3;
// Answers to WM_MOUSEACTIVATE. The two with EAT also discard the click that caused the message.
constexpr int MA_ACTIVATE = 1;
constexpr int MA_ACTIVATEANDEAT = 2;
constexpr int MA_NOACTIVATE = 3;
constexpr int MA_NOACTIVATEANDEAT = 4;

// WM_NCHITTEST results.
constexpr int HTERROR = -2;
// Negative, so hit-test results must be kept in a signed type; ordered comparisons go wrong once
// -1 has become 0xFFFFFFFF.
constexpr int HTTRANSPARENT = -1;
constexpr int HTNOWHERE = 0;
constexpr int HTCLIENT = 1;
constexpr int HTCAPTION = 2;
constexpr int HTSYSMENU = 3;
constexpr int HTHSCROLL = 6;
constexpr int HTVSCROLL = 7;
constexpr int HTMINBUTTON = 8;
constexpr int HTMAXBUTTON = 9;
// The eight sizing edges and corners are consecutive, 10 to 17, so one range test from HTLEFT to
// HTBOTTOMRIGHT recognises a resize grip.
constexpr int HTLEFT = 10;
constexpr int HTRIGHT = 11;
constexpr int HTTOP = 12;
constexpr int HTTOPLEFT = 13;
constexpr int HTTOPRIGHT = 14;
constexpr int HTBOTTOM = 15;
constexpr int HTBOTTOMLEFT = 16;
constexpr int HTBOTTOMRIGHT = 17;
constexpr int HTBORDER = 18;
constexpr int HTCLOSE = 20;

// Mouse key flags of mouse messages.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
// These are bits that arrive together: a left drag with Shift held carries 0x0001 | 0x0004 =
// 0x0005, so test with & and not with ==.
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
// One wheel notch. The distance is the signed high word of wParam: a notch backwards is -120,
// which reads as 0xFF88 if taken unsigned. Finer wheels send smaller steps that have to be added
// up.
constexpr int WHEEL_DELTA = 120;

// Virtual keys.
constexpr UINT VK_LBUTTON = 0x01;
constexpr UINT VK_RBUTTON = 0x02;
constexpr UINT VK_CANCEL = 0x03;
constexpr UINT VK_MBUTTON = 0x04;
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
// The Alt key.
constexpr UINT VK_MENU = 0x12;
constexpr UINT VK_PAUSE = 0x13;
constexpr UINT VK_CAPITAL = 0x14;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_PRIOR = 0x21;
constexpr UINT VK_NEXT = 0x22;
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_INSERT = 0x2D;
constexpr UINT VK_DELETE = 0x2E;
// First of ten consecutive digits: numpad digit n is 0x60 + n, so 9 is 0x69, right below
// VK_MULTIPLY.
constexpr UINT VK_NUMPAD0 = 0x60;
constexpr UINT VK_MULTIPLY = 0x6A;
constexpr UINT VK_ADD = 0x6B;
// 0x6C is skipped, so the numpad operators cannot be indexed as one unbroken run.
constexpr UINT VK_SUBTRACT = 0x6D;
constexpr UINT VK_DECIMAL = 0x6E;
constexpr UINT VK_DIVIDE = 0x6F;
// Function key n is VK_F1 + n - 1, which gives 0x73 for F4 and 0x79 for F10.
constexpr UINT VK_F1 = 0x70;
constexpr UINT VK_F4 = 0x73;
constexpr UINT VK_F10 = 0x79;
// Side-specific codes. Key messages carry the neutral VK_SHIFT, VK_CONTROL and VK_MENU; the left
// and right codes serve key-state queries.
constexpr UINT VK_LSHIFT = 0xA0;
constexpr UINT VK_RSHIFT = 0xA1;
constexpr UINT VK_LCONTROL = 0xA2;
constexpr UINT VK_RCONTROL = 0xA3;
constexpr UINT VK_LMENU = 0xA4;
constexpr UINT VK_RMENU = 0xA5;
// Main-keyboard keys, distinct from VK_ADD and VK_SUBTRACT on the numpad. A plus or minus shortcut
// has to test both codes.
constexpr UINT VK_OEM_PLUS = 0xBB;
constexpr UINT VK_OEM_COMMA = 0xBC;
constexpr UINT VK_OEM_MINUS = 0xBD;
constexpr UINT VK_OEM_PERIOD = 0xBE;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000u;
// Uses the top bit, so a style held in a signed 32-bit value turns negative; keep styles in DWORD
// when shifting or comparing.
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_MINIMIZE = 0x20000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_DISABLED = 0x08000000u;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000u;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000u;
constexpr DWORD WS_MAXIMIZE = 0x01000000u;
// Two bits, WS_BORDER | WS_DLGFRAME. Test with (style & WS_CAPTION) == WS_CAPTION, since a plain &
// is also non-zero for a window that has only a border.
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_BORDER = 0x00800000u;
constexpr DWORD WS_DLGFRAME = 0x00400000u;
constexpr DWORD WS_VSCROLL = 0x00200000u;
constexpr DWORD WS_HSCROLL = 0x00100000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_THICKFRAME = 0x00040000u;
// WS_GROUP and WS_TABSTOP share their bits with WS_MINIMIZEBOX and WS_MAXIMIZEBOX. Controls read
// them as dialog navigation and framed top-level windows as caption buttons, so check the kind of
// window first.
constexpr DWORD WS_GROUP = 0x00020000u;
constexpr DWORD WS_TABSTOP = 0x00010000u;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000u;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000u;
// Comes to 0x00CF0000. WS_OVERLAPPED is zero and adds nothing, so it cannot be detected with &;
// WS_VISIBLE is not included.
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// Comes to 0x80880000. It has WS_BORDER but not WS_DLGFRAME, so WS_CAPTION must be added before a
// title bar, and with it the system menu, can show.
constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;
constexpr DWORD WS_CHILDWINDOW = WS_CHILD;

// Extended styles live in a DWORD of their own, read through GWL_EXSTYLE. Their bits collide with
// the ordinary ones: WS_EX_CONTROLPARENT has the value of WS_MAXIMIZEBOX, so the two words must
// not be mixed.
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001u;
constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x00000004u;
constexpr DWORD WS_EX_TOPMOST = 0x00000008u;
constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010u;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020u;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080u;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100u;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200u;
constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000u;
constexpr DWORD WS_EX_STATICEDGE = 0x00020000u;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000u;
constexpr DWORD WS_EX_LAYERED = 0x00080000u;
constexpr DWORD WS_EX_NOACTIVATE = 0x08000000u;

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
// Opt-in under the Windows rules: a class without it gets a second button-down message in place of
// a double-click message.
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;
constexpr UINT CS_PARENTDC = 0x0080;
constexpr UINT CS_SAVEBITS = 0x0800;
constexpr UINT CS_GLOBALCLASS = 0x4000;

// Dialog template styles.
constexpr DWORD DS_ABSALIGN = 0x01u;
constexpr DWORD DS_SYSMODAL = 0x02u;
// The dialog styles occupy the low 16 bits and the window styles the high 16, which lets both be
// ORed into the one style field of a template.
constexpr DWORD DS_SETFONT = 0x40u;
constexpr DWORD DS_MODALFRAME = 0x80u;
constexpr DWORD DS_SETFOREGROUND = 0x200u;
constexpr DWORD DS_3DLOOK = 0x0004u;
constexpr DWORD DS_FIXEDSYS = 0x0008u;
constexpr DWORD DS_CONTROL = 0x0400u;
constexpr DWORD DS_CENTER = 0x0800u;
// Comes to 0x0048. Both bits must be present, so compare the masked value with DS_SHELLFONT;
// DS_SETFONT alone means only that the template names a font.
constexpr DWORD DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
// An alias, as SW_MAXIMIZE is below. These commands are an enumeration, not bits, and a switch may
// list only one name of each pair.
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// SetWindowPos flags and insert-after values.
constexpr UINT SWP_NOSIZE = 0x0001;
// Most of these flags switch something off, so a flags value of 0 moves, sizes, reorders and
// activates the window all at once.
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
// To refresh only the frame after a style change, combine it with the flags that suppress the
// rest: 0x0001 | 0x0002 | 0x0004 | 0x0010 | 0x0020 = 0x0037.
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr UINT SWP_NOCOPYBITS = 0x0100;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;
constexpr UINT SWP_NOSENDCHANGING = 0x0400;
constexpr UINT SWP_DRAWFRAME = SWP_FRAMECHANGED;
constexpr UINT SWP_NOREPOSITION = SWP_NOOWNERZORDER;
// A macro because reinterpret_cast is not allowed in a constant expression. The value is a null
// handle, the same as HWND_DESKTOP; the parameter it is passed in decides which is meant.
#define HWND_TOP (reinterpret_cast<HWND>(static_cast<intptr_t>(0)))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<intptr_t>(1)))
// Going through intptr_t widens -1 to pointer size first, so all bits of the handle are set. These
// are markers and not windows, and must not be used where a real window is expected.
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-2)))
#define HWND_DESKTOP (reinterpret_cast<HWND>(static_cast<intptr_t>(0)))
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<intptr_t>(-3)))

// GetWindow relations, GetAncestor kinds.
constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
// The owner is not the parent: a dialog is owned by a top-level window without being its child.
// ZVGui_RunModalDialog reads the owner this way for its record.
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;
constexpr UINT GA_PARENT = 1;
constexpr UINT GA_ROOT = 2;
constexpr UINT GA_ROOTOWNER = 3;

// Get/SetWindowLong(Ptr) indices.
constexpr int GWLP_WNDPROC = -4;
// Negative indices name the window's built-in values, while zero and up are byte offsets into its
// extra bytes. The sign keeps the two from colliding.
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_HWNDPARENT = -8;
// The style words are 32 bits wide on every build and keep the GWL_ prefix; GWLP_ marks values
// that may be pointer-sized.
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;
constexpr int GWLP_ID = -12;
// Older names for the same slots. The name does not make the value narrower: on a 64-bit build
// these still need the pointer-sized call.
constexpr int GWL_WNDPROC = GWLP_WNDPROC;
constexpr int GWL_ID = GWLP_ID;
constexpr int GWL_USERDATA = GWLP_USERDATA;
constexpr int GWL_HWNDPARENT = GWLP_HWNDPARENT;
// Dialog windows carry three pointer-sized values ahead of any extra bytes of their class.
constexpr int DWLP_MSGRESULT = 0;
// Byte offset, not an ordinal: with an 8-byte LRESULT the three slots start at 0, 8 and 16, with a
// 4-byte one at 0, 4 and 8. The cast is there because sizeof yields an unsigned size_t and the
// index is an int.
constexpr int DWLP_DLGPROC = static_cast<int>(sizeof(LRESULT));
constexpr int DWLP_USER = static_cast<int>(2 * sizeof(LRESULT));
// 24 bytes with an 8-byte LRESULT. A dialog class must reserve at least this much, and its own
// data starts at this offset.
constexpr int DLGWINDOWEXTRA = static_cast<int>(3 * sizeof(LRESULT));

// PeekMessage options, QS flags.
constexpr UINT PM_NOREMOVE = 0x0000;
// PM_NOREMOVE is zero, so this bit alone decides. A loop that peeks without it sees the same
// message again.
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

// RedrawWindow flags.
constexpr UINT RDW_INVALIDATE = 0x0001;
constexpr UINT RDW_INTERNALPAINT = 0x0002;
constexpr UINT RDW_ERASE = 0x0004;
// Opposite of RDW_INVALIDATE. The internal-paint, erase, children and frame flags come in such
// opposing pairs too, and a call should pass at most one of each.
constexpr UINT RDW_VALIDATE = 0x0008;
constexpr UINT RDW_NOINTERNALPAINT = 0x0010;
constexpr UINT RDW_NOERASE = 0x0020;
constexpr UINT RDW_NOCHILDREN = 0x0040;
constexpr UINT RDW_ALLCHILDREN = 0x0080;
constexpr UINT RDW_UPDATENOW = 0x0100;
constexpr UINT RDW_ERASENOW = 0x0200;
constexpr UINT RDW_FRAME = 0x0400;
constexpr UINT RDW_NOFRAME = 0x0800;

// TrackMouseEvent.
constexpr DWORD TME_HOVER = 0x00000001u;
constexpr DWORD TME_LEAVE = 0x00000002u;
constexpr DWORD TME_NONCLIENT = 0x00000010u;
// The two top bits change what the request does, while the low ones choose what is tracked;
// TME_CANCEL is combined with the kind of tracking to stop.
constexpr DWORD TME_QUERY = 0x40000000u;
constexpr DWORD TME_CANCEL = 0x80000000u;
// A marker for the hover time field, not a flag: it asks for the system's hover time in place of a
// number of milliseconds.
constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFFu;

// WM_GETDLGCODE answers.
constexpr UINT DLGC_WANTARROWS = 0x0001;
constexpr UINT DLGC_WANTTAB = 0x0002;
constexpr UINT DLGC_WANTALLKEYS = 0x0004;
// Same bit as DLGC_WANTALLKEYS; the answer cannot tell the two apart.
constexpr UINT DLGC_WANTMESSAGE = 0x0004;
constexpr UINT DLGC_HASSETSEL = 0x0008;
constexpr UINT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr UINT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr UINT DLGC_RADIOBUTTON = 0x0040;
constexpr UINT DLGC_WANTCHARS = 0x0080;
constexpr UINT DLGC_STATIC = 0x0100;
constexpr UINT DLGC_BUTTON = 0x2000;

// Dialog result ids and standard control ids.
constexpr int IDOK = 1;
// The ids start at 1, which leaves 0 free to mean "no answer"; the modal code depends on that.
// This one is also what a dialog still open after its script is ended with.
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDCLOSE = 8;
constexpr int IDHELP = 9;
// Shared by controls nobody looks up. Several may carry it in one dialog, so it cannot identify
// one, and in a 16-bit id field it reads as 0xFFFF.
constexpr int IDC_STATIC = -1;

// MessageBox types.
constexpr UINT MB_OK = 0x00000000u;
constexpr UINT MB_OKCANCEL = 0x00000001u;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002u;
constexpr UINT MB_YESNOCANCEL = 0x00000003u;
constexpr UINT MB_YESNO = 0x00000004u;
constexpr UINT MB_RETRYCANCEL = 0x00000005u;
// The low four bits hold one number, not flags: 3 is MB_YESNOCANCEL and not two other types
// combined. A type of 0x24 masks to 4, MB_YESNO, and leaves the question icon in the next four
// bits.
constexpr UINT MB_TYPEMASK = 0x0000000Fu;
constexpr UINT MB_ICONHAND = 0x00000010u;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x00000020u;
// The icon is a number within bits 4 to 7 as well: 0x30 contains the bits of both MB_ICONHAND and
// MB_ICONQUESTION, so compare (type & 0xF0) as a whole.
constexpr UINT MB_ICONEXCLAMATION = 0x00000030u;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x00000040u;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_DEFBUTTON1 = 0x00000000u;
constexpr UINT MB_DEFBUTTON2 = 0x00000100u;
constexpr UINT MB_DEFBUTTON3 = 0x00000200u;
constexpr UINT MB_APPLMODAL = 0x00000000u;
constexpr UINT MB_SYSTEMMODAL = 0x00001000u;
constexpr UINT MB_TASKMODAL = 0x00002000u;
constexpr UINT MB_SETFOREGROUND = 0x00010000u;
constexpr UINT MB_TOPMOST = 0x00040000u;

// WM_SYSCOMMAND commands.
constexpr UINT SC_SIZE = 0xF000;
// In WM_SYSCOMMAND the low four bits of wParam are used by the system, so mask before comparing: a
// caption drag may arrive as 0xF012, and 0xF012 & 0xFFF0 is 0xF010.
constexpr UINT SC_MOVE = 0xF010;
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_MAXIMIZE = 0xF030;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_RESTORE = 0xF120;

// GetSystemMetrics and SystemParametersInfo.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
// Second names for the same metrics; the fixed frame is that of dialogs, the size frame that of
// resizable windows.
constexpr int SM_CXFIXEDFRAME = SM_CXDLGFRAME;
constexpr int SM_CYFIXEDFRAME = SM_CYDLGFRAME;
constexpr int SM_CXSIZEFRAME = SM_CXFRAME;
constexpr int SM_CYSIZEFRAME = SM_CYFRAME;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_CXDRAG = 68;
constexpr int SM_CYDRAG = 69;
// Size of the rectangle around all monitors, whereas SM_CXSCREEN and SM_CYSCREEN cover the primary
// one only.
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;
constexpr int SM_CMONITORS = 80;
constexpr UINT SPI_GETWORKAREA = 0x0030;
constexpr UINT SPI_GETMOUSEHOVERWIDTH = 0x0062;
constexpr UINT SPI_GETMOUSEHOVERHEIGHT = 0x0064;
constexpr UINT SPI_GETMOUSEHOVERTIME = 0x0066;

// SetLayeredWindowAttributes flags.
constexpr DWORD LWA_COLORKEY = 0x00000001u;
// May be combined with LWA_COLORKEY; each flag says which of the call's values is to be used.
constexpr DWORD LWA_ALPHA = 0x00000002u;

// Standard cursors and icons (integer resources).
#define IDC_ARROW MAKEINTRESOURCEW(32512)
// The number itself travels in the pointer, so these must not be read as strings. The IDC_ prefix
// is shared with control ids such as IDC_STATIC, which are plain integers.
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_UPARROW MAKEINTRESOURCEW(32516)
#define IDC_SIZENWSE MAKEINTRESOURCEW(32642)
#define IDC_SIZENESW MAKEINTRESOURCEW(32643)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
// Same number as IDC_ARROW without a clash, since cursors and icons are looked up separately.
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)

// System colour indexes (the colours themselves come with the drawing layer).
constexpr int COLOR_WINDOW = 5;
// Indexes, not colours. Where a window class takes one as its background brush, Windows expects
// index + 1, so that index 0 differs from a null brush; COLOR_WINDOW is then passed as 6.
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_3DFACE = COLOR_BTNFACE;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNTEXT = 18;

// Control kinds of owner-drawn items.
constexpr UINT ODT_MENU = 1;
constexpr UINT ODT_LISTBOX = 2;
constexpr UINT ODT_COMBOBOX = 3;
constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODT_STATIC = 5;

// Button styles, messages and notifications.
constexpr DWORD BS_PUSHBUTTON = 0x00000000u;
constexpr DWORD BS_DEFPUSHBUTTON = 0x00000001u;
constexpr DWORD BS_CHECKBOX = 0x00000002u;
constexpr DWORD BS_AUTOCHECKBOX = 0x00000003u;
constexpr DWORD BS_RADIOBUTTON = 0x00000004u;
constexpr DWORD BS_3STATE = 0x00000005u;
constexpr DWORD BS_AUTO3STATE = 0x00000006u;
constexpr DWORD BS_GROUPBOX = 0x00000007u;
constexpr DWORD BS_AUTORADIOBUTTON = 0x00000009u;
constexpr DWORD BS_OWNERDRAW = 0x0000000Bu;
// Button kinds are numbers in the low four bits: BS_AUTOCHECKBOX is 3, which also contains the bit
// of BS_CHECKBOX. Mask first and compare with ==; BS_NOTIFY and BS_FLAT lie outside the mask and
// are real flags.
constexpr DWORD BS_TYPEMASK = 0x0000000Fu;
constexpr DWORD BS_NOTIFY = 0x00004000u;
constexpr DWORD BS_FLAT = 0x00008000u;
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_GETSTATE = 0x00F2;
constexpr UINT BM_SETSTATE = 0x00F3;
constexpr UINT BM_SETSTYLE = 0x00F4;
constexpr UINT BM_CLICK = 0x00F5;
constexpr UINT BST_UNCHECKED = 0x0000;
constexpr UINT BST_CHECKED = 0x0001;
constexpr UINT BST_INDETERMINATE = 0x0002;
// BST_PUSHED and BST_FOCUS are bits on top of the check state in a BM_GETSTATE answer. A checked
// button held down gives 0x0005, and & 0x0003 brings back BST_CHECKED.
constexpr UINT BST_PUSHED = 0x0004;
constexpr UINT BST_FOCUS = 0x0008;
// Zero, so a WM_COMMAND wParam for a click equals the bare control id; IDOK clicked is simply 1.
constexpr UINT BN_CLICKED = 0;
constexpr UINT BN_DOUBLECLICKED = 5;
constexpr UINT BN_SETFOCUS = 6;
constexpr UINT BN_KILLFOCUS = 7;

// Edit styles, messages and notifications.
constexpr DWORD ES_LEFT = 0x0000u;
// Alignment takes the two lowest bits and ES_LEFT is zero, so left alignment is the absence of the
// other two.
constexpr DWORD ES_CENTER = 0x0001u;
constexpr DWORD ES_RIGHT = 0x0002u;
constexpr DWORD ES_MULTILINE = 0x0004u;
constexpr DWORD ES_UPPERCASE = 0x0008u;
constexpr DWORD ES_LOWERCASE = 0x0010u;
constexpr DWORD ES_PASSWORD = 0x0020u;
constexpr DWORD ES_AUTOVSCROLL = 0x0040u;
constexpr DWORD ES_AUTOHSCROLL = 0x0080u;
constexpr DWORD ES_NOHIDESEL = 0x0100u;
constexpr DWORD ES_READONLY = 0x0800u;
constexpr DWORD ES_WANTRETURN = 0x1000u;
constexpr DWORD ES_NUMBER = 0x2000u;
constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_SCROLLCARET = 0x00B7;
constexpr UINT EM_GETMODIFY = 0x00B8;
constexpr UINT EM_SETMODIFY = 0x00B9;
constexpr UINT EM_REPLACESEL = 0x00C2;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
constexpr UINT EM_SETREADONLY = 0x00CF;
constexpr UINT EM_GETLIMITTEXT = 0x00D5;
constexpr UINT EN_SETFOCUS = 0x0100;
constexpr UINT EN_KILLFOCUS = 0x0200;
constexpr UINT EN_CHANGE = 0x0300;
constexpr UINT EN_UPDATE = 0x0400;
constexpr UINT EN_MAXTEXT = 0x0501;

// Static styles and notifications.
constexpr DWORD SS_LEFT = 0x00000000u;
constexpr DWORD SS_CENTER = 0x00000001u;
constexpr DWORD SS_RIGHT = 0x00000002u;
constexpr DWORD SS_ICON = 0x00000003u;
constexpr DWORD SS_BLACKRECT = 0x00000004u;
constexpr DWORD SS_BITMAP = 0x0000000Eu;
constexpr DWORD SS_OWNERDRAW = 0x0000000Du;
// The kind fills the low five bits and is a number: SS_ICON is 3, not SS_CENTER with SS_RIGHT.
// SS_NOTIFY and SS_CENTERIMAGE are flags above the mask.
constexpr DWORD SS_TYPEMASK = 0x0000001Fu;
constexpr DWORD SS_NOTIFY = 0x00000100u;
constexpr DWORD SS_CENTERIMAGE = 0x00000200u;
constexpr UINT STN_CLICKED = 0;
constexpr UINT STN_DBLCLK = 1;
constexpr UINT STN_ENABLE = 2;
constexpr UINT STN_DISABLE = 3;

// Combo box and list box notifications (the controls' messages live with the controls).
constexpr UINT CBN_ERRSPACE = static_cast<UINT>(-1);
constexpr UINT CBN_SELCHANGE = 1;
constexpr UINT CBN_DBLCLK = 2;
constexpr UINT CBN_SETFOCUS = 3;
constexpr UINT CBN_KILLFOCUS = 4;
constexpr UINT CBN_EDITCHANGE = 5;
constexpr UINT CBN_EDITUPDATE = 6;
constexpr UINT CBN_DROPDOWN = 7;
constexpr UINT CBN_CLOSEUP = 8;
constexpr UINT CBN_SELENDOK = 9;
constexpr UINT CBN_SELENDCANCEL = 10;
// Same numbers as CBN_SELCHANGE and CBN_DBLCLK, so a WM_COMMAND handler must know from the control
// id which kind of control sent the code.
constexpr UINT LBN_SELCHANGE = 1;
constexpr UINT LBN_DBLCLK = 2;

// Common WM_NOTIFY codes.
constexpr UINT NM_FIRST = 0u;
// The codes count down from zero in unsigned arithmetic, which wraps by definition: 0 - 2 is
// 0xFFFFFFFE. Compare them as UINT, and expect "greater than" tests to be misleading.
constexpr UINT NM_CLICK = NM_FIRST - 2u;
constexpr UINT NM_DBLCLK = NM_FIRST - 3u;
constexpr UINT NM_RETURN = NM_FIRST - 4u;
constexpr UINT NM_RCLICK = NM_FIRST - 5u;
constexpr UINT NM_RDBLCLK = NM_FIRST - 6u;
constexpr UINT NM_SETFOCUS = NM_FIRST - 7u;
constexpr UINT NM_KILLFOCUS = NM_FIRST - 8u;
constexpr UINT NM_CUSTOMDRAW = NM_FIRST - 12u;
constexpr UINT NM_HOVER = NM_FIRST - 13u;
constexpr UINT NM_RELEASEDCAPTURE = NM_FIRST - 16u;

// Scroll codes of WM_HSCROLL / WM_VSCROLL.
constexpr UINT SB_LINEUP = 0;
// Both directions share one set of numbers; whether 0 means up or left depends on which of the two
// scroll messages carried it.
constexpr UINT SB_LINELEFT = 0;
constexpr UINT SB_LINEDOWN = 1;
constexpr UINT SB_LINERIGHT = 1;
constexpr UINT SB_PAGEUP = 2;
constexpr UINT SB_PAGELEFT = 2;
constexpr UINT SB_PAGEDOWN = 3;
constexpr UINT SB_PAGERIGHT = 3;
// The two thumb codes carry the position in the high word of wParam, which holds only 16 bits;
// longer ranges have to ask the scroll bar for the full position.
constexpr UINT SB_THUMBPOSITION = 4;
constexpr UINT SB_THUMBTRACK = 5;
constexpr UINT SB_TOP = 6;
constexpr UINT SB_LEFT = 6;
constexpr UINT SB_BOTTOM = 7;
constexpr UINT SB_RIGHT = 7;
// Marks the end of a scroll action and asks for no movement of its own.
constexpr UINT SB_ENDSCROLL = 8;
