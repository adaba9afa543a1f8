/*
 * Declares the common controls' window class names, message numbers, style and flag bits,
 * notification codes and message records as plain constants and structs, so control code can use
 * the window system's terms. Each control family numbers its messages from a base of its own
 * (LVM_FIRST, TCM_FIRST) or from WM_USER, so one number can mean different messages, and only the
 * receiving window's class decides which. Flag groups are bit masks combined with |, except where
 * a mask such as LVS_TYPEMASK marks a field of exclusive values. The records keep the system's
 * field order and types, with pointer-wide LPARAM and handle fields.
 */
#ifndef KVBASE_GUI_KVCOMMCTRL_H
#define KVBASE_GUI_KVCOMMCTRL_H

#include "kvbase/gui/KvWinTypes.h"

// The common controls' classes, messages, styles, records and notifications, scroll bars and
// deferred window positions, with the window system's names and numbers. No Qt here.

inline constexpr const char* WC_LISTVIEWA = "SysListView32";
// Each name points at a string literal, so it stays valid for the whole program when given as a
// window class name.
inline constexpr const char* WC_TABCONTROLA = "SysTabControl32";
inline constexpr const char* TOOLBARCLASSNAMEA = "ToolbarWindow32";
inline constexpr const char* REBARCLASSNAMEA = "ReBarWindow32";
inline constexpr const char* STATUSCLASSNAMEA = "msctls_statusbar32";
inline constexpr const char* TRACKBAR_CLASSA = "msctls_trackbar32";
inline constexpr const char* PROGRESS_CLASSA = "PROGRESS";

// Notifications: codes below zero, carried as unsigned.
constexpr UINT NM_CLICK = static_cast<UINT>(-2);
// The cast wraps -3 to 0xFFFFFFFD; converting the code back to int gives -3 again.
constexpr UINT NM_DBLCLK = static_cast<UINT>(-3);
// List-view codes sit near -100 and tab codes near -550, well apart from the generic NM_ codes at
// -2 and -3.
constexpr UINT LVN_ITEMCHANGED = static_cast<UINT>(-101);
constexpr UINT LVN_COLUMNCLICK = static_cast<UINT>(-108);
constexpr UINT TCN_SELCHANGING = static_cast<UINT>(-552);

// Common-control messages.
constexpr UINT CCM_SETVERSION = 0x2007;

// ---- List view ----
constexpr DWORD LVS_ICON = 0x0000;
constexpr DWORD LVS_REPORT = 0x0001;
constexpr DWORD LVS_SMALLICON = 0x0002;
constexpr DWORD LVS_LIST = 0x0003;
// style & LVS_TYPEMASK gives 0 to 3 for icon, report, small icon or list; testing style & LVS_ICON
// would always be false because LVS_ICON is 0.
constexpr DWORD LVS_TYPEMASK = 0x0003;
// Bits above the type field combine freely with it, e.g. LVS_REPORT | LVS_SINGLESEL is 0x0005.
constexpr DWORD LVS_SINGLESEL = 0x0004;
constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
constexpr DWORD LVS_NOSORTHEADER = 0x8000;

// Extended styles are a separate bit set, applied with LVM_SETEXTENDEDLISTVIEWSTYLE rather than in
// the window style, so their values may equal LVS_ bits without conflict.
constexpr DWORD LVS_EX_GRIDLINES = 0x00000001;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x00000020;

// Offsets follow the system's numbering, not their order here, so the sequence jumps (from +9 to
// +12, for example); a new message needs its system offset.
constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_GETBKCOLOR = LVM_FIRST + 0;
constexpr UINT LVM_SETBKCOLOR = LVM_FIRST + 1;
constexpr UINT LVM_GETIMAGELIST = LVM_FIRST + 2;
constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3;
constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
constexpr UINT LVM_GETITEMA = LVM_FIRST + 5;
constexpr UINT LVM_SETITEMA = LVM_FIRST + 6;
constexpr UINT LVM_INSERTITEMA = LVM_FIRST + 7;
constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
constexpr UINT LVM_FINDITEMA = LVM_FIRST + 13;
constexpr UINT LVM_ENSUREVISIBLE = LVM_FIRST + 19;
constexpr UINT LVM_INSERTCOLUMNA = LVM_FIRST + 27;
constexpr UINT LVM_DELETECOLUMN = LVM_FIRST + 28;
constexpr UINT LVM_GETTEXTCOLOR = LVM_FIRST + 35;
constexpr UINT LVM_SETTEXTCOLOR = LVM_FIRST + 36;
constexpr UINT LVM_GETTEXTBKCOLOR = LVM_FIRST + 37;
constexpr UINT LVM_SETTEXTBKCOLOR = LVM_FIRST + 38;
constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;
constexpr UINT LVM_GETITEMTEXTA = LVM_FIRST + 45;
constexpr UINT LVM_SETITEMTEXTA = LVM_FIRST + 46;
constexpr UINT LVM_SORTITEMS = LVM_FIRST + 48;
constexpr UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
constexpr UINT LVM_GETSELECTIONMARK = LVM_FIRST + 66;
constexpr UINT LVM_SETSELECTIONMARK = LVM_FIRST + 67;
constexpr UINT LVM_SETBKIMAGEA = LVM_FIRST + 68;

// Selects which image list LVM_SETIMAGELIST and LVM_GETIMAGELIST address, passed as wParam.
constexpr int LVSIL_NORMAL = 0;
constexpr int LVSIL_SMALL = 1;

// Mask bits saying which LVITEMA fields are valid; LVIF_TEXT | LVIF_PARAM is 0x0005.
constexpr UINT LVIF_TEXT = 0x0001;
constexpr UINT LVIF_IMAGE = 0x0002;
constexpr UINT LVIF_PARAM = 0x0004;
constexpr UINT LVIF_STATE = 0x0008;

// State bits for LVITEMA.state; stateMask chooses which of them an update touches.
constexpr UINT LVIS_FOCUSED = 0x0001;
constexpr UINT LVIS_SELECTED = 0x0002;

// State bits sit in the low byte and direction bits start at 0x100, so LVNI_SELECTED | LVNI_BELOW
// is 0x0202 and both parts apply together.
constexpr UINT LVNI_ALL = 0x0000;
constexpr UINT LVNI_FOCUSED = 0x0001;
constexpr UINT LVNI_SELECTED = 0x0002;
constexpr UINT LVNI_ABOVE = 0x0100;
constexpr UINT LVNI_BELOW = 0x0200;

// LVFI_PARAM matches on LVFINDINFOA.lParam and LVFI_STRING on psz; PARTIAL and WRAP only modify a
// string search.
constexpr UINT LVFI_PARAM = 0x0001;
constexpr UINT LVFI_STRING = 0x0002;
constexpr UINT LVFI_PARTIAL = 0x0008;
constexpr UINT LVFI_WRAP = 0x0020;

constexpr UINT LVCF_FMT = 0x0001;
constexpr UINT LVCF_WIDTH = 0x0002;
constexpr UINT LVCF_TEXT = 0x0004;
constexpr UINT LVCF_SUBITEM = 0x0008;
// fmt is an int field in LVCOLUMNA, hence int here, while the mask bits are UINT.
constexpr int LVCFMT_LEFT = 0x0000;
constexpr int LVCFMT_RIGHT = 0x0001;

// Source values and the tile style share ulFlags; SOURCE_NONE is 0, so it cannot be tested as a
// bit.
constexpr UINT LVBKIF_SOURCE_NONE = 0x00000000;
constexpr UINT LVBKIF_SOURCE_URL = 0x00000002;
constexpr UINT LVBKIF_STYLE_TILE = 0x00000010;

// mask says which fields count; when text is read back, pszText and cchTextMax describe a buffer
// the caller supplies.
struct LVITEMA {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    char* pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};

// With LVCF_SUBITEM set, iSubItem ties the column to a subitem index.
struct LVCOLUMNA {
    UINT mask;
    int fmt;
    int cx;
    char* pszText;
    int cchTextMax;
    int iSubItem;
};

// The search key for LVM_FINDITEMA; psz is read-only (LPCSTR), unlike the char* text fields that
// may be written back.
struct LVFINDINFOA {
    UINT flags;
    LPCSTR psz;
    LPARAM lParam;
};

struct LVBKIMAGEA {
    UINT ulFlags;
    HBITMAP hbm;
    char* pszImage;
    UINT cchImageMax;
    int xOffsetPercent;
    int yOffsetPercent;
};

// Item data travels as LPARAM: pointer-wide.
using PFNLVCOMPARE = int (*)(LPARAM first, LPARAM second, LPARAM data);

// Starts with NMHDR, so a handler can read the header first and cast by its code.
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};

// Same fields as NMLISTVIEW in the same order, with uKeyFlags added at the end, so either record
// can be read through the shorter layout.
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

// ---- Tab control ----
constexpr UINT TCM_FIRST = 0x1300;
// Tab messages start at 0x1300; TCM_GETITEMCOUNT is 0x1304.
constexpr UINT TCM_GETITEMCOUNT = TCM_FIRST + 4;
constexpr UINT TCM_GETITEMA = TCM_FIRST + 5;
constexpr UINT TCM_SETITEMA = TCM_FIRST + 6;
constexpr UINT TCM_INSERTITEMA = TCM_FIRST + 7;
constexpr UINT TCM_DELETEITEM = TCM_FIRST + 8;
constexpr UINT TCM_DELETEALLITEMS = TCM_FIRST + 9;
constexpr UINT TCM_GETITEMRECT = TCM_FIRST + 10;
constexpr UINT TCM_GETCURSEL = TCM_FIRST + 11;
constexpr UINT TCM_SETCURSEL = TCM_FIRST + 12;
constexpr UINT TCM_ADJUSTRECT = TCM_FIRST + 40;
constexpr UINT TCM_GETCURFOCUS = TCM_FIRST + 47;
constexpr UINT TCM_SETCURFOCUS = TCM_FIRST + 48;

// Mask bits for TCITEMA.mask; TCIF_TEXT | TCIF_PARAM is 0x0009.
constexpr UINT TCIF_TEXT = 0x0001;
constexpr UINT TCIF_IMAGE = 0x0002;
constexpr UINT TCIF_PARAM = 0x0008;

// dwState and dwStateMask work as a pair: the mask picks which state bits are read or changed.
struct TCITEMA {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    char* pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};

// ---- Toolbar ----
constexpr DWORD CCS_TOP = 0x00000001;
// Control styles shared by the toolbar, rebar and status bar windows.
constexpr DWORD CCS_NOMOVEY = 0x00000002;
constexpr DWORD CCS_NORESIZE = 0x00000004;
constexpr DWORD CCS_NOPARENTALIGN = 0x00000008;
constexpr DWORD CCS_NODIVIDER = 0x00000040;

// Window style bits of the toolbar. The TBSTYLE_EX_ bits go through TB_SETEXTENDEDSTYLE instead,
// which is why TBSTYLE_EX_MIXEDBUTTONS can equal CCS_NOPARENTALIGN (0x0008) without clashing.
constexpr DWORD TBSTYLE_TOOLTIPS = 0x0100;
constexpr DWORD TBSTYLE_FLAT = 0x0800;
constexpr DWORD TBSTYLE_LIST = 0x1000;
constexpr DWORD TBSTYLE_TRANSPARENT = 0x8000;
constexpr DWORD TBSTYLE_EX_MIXEDBUTTONS = 0x00000008;
constexpr DWORD TBSTYLE_EX_HIDECLIPPEDBUTTONS = 0x00000010;

// Byte-wide to match TBBUTTON's fsState and fsStyle; BTNS_BUTTON is 0, so a plain button has no
// style bit to test.
constexpr BYTE TBSTATE_ENABLED = 0x04;
constexpr BYTE BTNS_BUTTON = 0x00;
constexpr BYTE BTNS_SEP = 0x01;
constexpr BYTE BTNS_AUTOSIZE = 0x10;
constexpr BYTE BTNS_SHOWTEXT = 0x40;

// Counted from WM_USER, like the rebar, status, track and progress bar messages below;
// TB_ADDBUTTONSA and TBM_SETTICFREQ are both WM_USER + 20.
constexpr UINT TB_ADDBUTTONSA = WM_USER + 20;
constexpr UINT TB_GETBUTTON = WM_USER + 23;
constexpr UINT TB_BUTTONCOUNT = WM_USER + 24;
constexpr UINT TB_BUTTONSTRUCTSIZE = WM_USER + 30;
constexpr UINT TB_AUTOSIZE = WM_USER + 33;
constexpr UINT TB_SETIMAGELIST = WM_USER + 48;
constexpr UINT TB_SETHOTIMAGELIST = WM_USER + 52;
constexpr UINT TB_SETEXTENDEDSTYLE = WM_USER + 84;
constexpr UINT TB_GETEXTENDEDSTYLE = WM_USER + 85;

struct TBBUTTON {
    int iBitmap;
    int idCommand;
    BYTE fsState;
    BYTE fsStyle;
    // The six bytes move the offset after fsState and fsStyle from 10 to 16, so dwData starts on
    // an eight-byte boundary in a 64-bit build.
    BYTE bReserved[6];
    uintptr_t dwData;
    // Pointer-wide, so it can hold either a string pointer or a small string index.
    intptr_t iString;
};

// ---- Rebar ----
constexpr DWORD RBS_VARHEIGHT = 0x0200;
// Rebar style bits, combined with the CCS_ bits above in the window style.
constexpr DWORD RBS_BANDBORDERS = 0x0400;
constexpr DWORD RBS_REGISTERDROP = 0x1000;
constexpr DWORD RBS_DBLCLKTOGGLE = 0x8000;

// RB_INSERTBANDA, SB_SETTEXTA and PBM_SETRANGE all equal WM_USER + 1.
constexpr UINT RB_INSERTBANDA = WM_USER + 1;
constexpr UINT RB_DELETEBAND = WM_USER + 2;
constexpr UINT RB_SETBARINFO = WM_USER + 4;
constexpr UINT RB_SETBANDINFOA = WM_USER + 6;
constexpr UINT RB_GETBANDCOUNT = WM_USER + 12;
constexpr UINT RB_GETROWCOUNT = WM_USER + 13;
constexpr UINT RB_SETBKCOLOR = WM_USER + 19;
constexpr UINT RB_GETBKCOLOR = WM_USER + 20;
constexpr UINT RB_SETTEXTCOLOR = WM_USER + 21;
constexpr UINT RB_GETTEXTCOLOR = WM_USER + 22;
constexpr UINT RB_GETBARHEIGHT = WM_USER + 27;
constexpr UINT RB_GETBANDINFOA = WM_USER + 29;

// Tells which REBARBANDINFOA fields a band message reads or fills; RBBIM_CHILD | RBBIM_CHILDSIZE |
// RBBIM_SIZE is 0x0070.
constexpr UINT RBBIM_STYLE = 0x0001;
constexpr UINT RBBIM_COLORS = 0x0002;
constexpr UINT RBBIM_TEXT = 0x0004;
constexpr UINT RBBIM_CHILD = 0x0010;
constexpr UINT RBBIM_CHILDSIZE = 0x0020;
constexpr UINT RBBIM_SIZE = 0x0040;
constexpr UINT RBBIM_BACKGROUND = 0x0080;
constexpr UINT RBBIM_ID = 0x0100;

// Band style bits for fStyle, which counts only when fMask has RBBIM_STYLE.
constexpr UINT RBBS_BREAK = 0x0001;
constexpr UINT RBBS_CHILDEDGE = 0x0004;

// cbSize carries the record's size, so the receiver can tell which layout it got; himl counts only
// when fMask asks for it.
struct REBARINFO {
    UINT cbSize;
    UINT fMask;
    HIMAGELIST himl;
};

// Each group of fields is valid only when its RBBIM_ bit is set in fMask; cbSize holds sizeof the
// record.
struct REBARBANDINFOA {
    UINT cbSize;
    UINT fMask;
    UINT fStyle;
    COLORREF clrFore;
    COLORREF clrBack;
    char* lpText;
    UINT cch;
    int iImage;
    HWND hwndChild;
    UINT cxMinChild;
    UINT cyMinChild;
    UINT cx;
    HBITMAP hbmBack;
    UINT wID;
    UINT cyChild;
    UINT cyMaxChild;
    UINT cyIntegral;
    UINT cxIdeal;
    LPARAM lParam;
    UINT cxHeader;
};

// ---- Status bar ----
constexpr DWORD SBARS_SIZEGRIP = 0x0100;
// Status-bar messages; the SB_ prefix is shared with the scroll-bar codes below, which are int or
// WORD values, not messages.
constexpr UINT SB_SETTEXTA = WM_USER + 1;
constexpr UINT SB_GETTEXTA = WM_USER + 2;
constexpr UINT SB_GETTEXTLENGTHA = WM_USER + 3;
constexpr UINT SB_SETPARTS = WM_USER + 4;
constexpr UINT SB_GETPARTS = WM_USER + 6;
constexpr UINT SB_GETRECT = WM_USER + 10;

// ---- Track bar ----
constexpr DWORD TBS_AUTOTICKS = 0x0001;
// Trackbar styles; without TBS_VERT the bar is horizontal.
constexpr DWORD TBS_VERT = 0x0002;
constexpr DWORD TBS_ENABLESELRANGE = 0x0020;

// TBM_GETPOS is WM_USER itself, at offset 0.
constexpr UINT TBM_GETPOS = WM_USER;
constexpr UINT TBM_GETRANGEMIN = WM_USER + 1;
constexpr UINT TBM_GETRANGEMAX = WM_USER + 2;
constexpr UINT TBM_SETPOS = WM_USER + 5;
// TBM_SETRANGE packs min and max into lParam's low and high words; TBM_SETRANGEMIN and
// TBM_SETRANGEMAX each set one end.
constexpr UINT TBM_SETRANGE = WM_USER + 6;
constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;
constexpr UINT TBM_SETSEL = WM_USER + 10;
constexpr UINT TBM_SETSELSTART = WM_USER + 11;
constexpr UINT TBM_SETSELEND = WM_USER + 12;
constexpr UINT TBM_GETSELSTART = WM_USER + 17;
constexpr UINT TBM_GETSELEND = WM_USER + 18;
constexpr UINT TBM_SETTICFREQ = WM_USER + 20;
constexpr UINT TBM_SETPAGESIZE = WM_USER + 21;
constexpr UINT TBM_GETPAGESIZE = WM_USER + 22;
constexpr UINT TBM_SETLINESIZE = WM_USER + 23;
constexpr UINT TBM_GETLINESIZE = WM_USER + 24;

// Trackbar codes 0 to 8 equal SB_LINEUP through SB_ENDSCROLL, so one scroll handler can decode
// both; the TB_ prefix is shared with the toolbar messages above.
constexpr WORD TB_LINEUP = 0;
constexpr WORD TB_LINEDOWN = 1;
constexpr WORD TB_PAGEUP = 2;
constexpr WORD TB_PAGEDOWN = 3;
constexpr WORD TB_THUMBPOSITION = 4;
constexpr WORD TB_THUMBTRACK = 5;
constexpr WORD TB_TOP = 6;
constexpr WORD TB_BOTTOM = 7;
constexpr WORD TB_ENDTRACK = 8;

// ---- Progress bar ----
constexpr UINT PBM_SETRANGE = WM_USER + 1;
constexpr UINT PBM_SETPOS = WM_USER + 2;
constexpr UINT PBM_DELTAPOS = WM_USER + 3;
constexpr UINT PBM_SETSTEP = WM_USER + 4;
constexpr UINT PBM_STEPIT = WM_USER + 5;
// PBM_SETRANGE packs the bounds into two 16-bit halves of lParam, while PBM_SETRANGE32 takes full
// ints in wParam and lParam.
constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
constexpr UINT PBM_GETRANGE = WM_USER + 7;
constexpr UINT PBM_GETPOS = WM_USER + 8;

// Filled by PBM_GETRANGE when lParam points at one.
struct PBRANGE {
    int iLow;
    int iHigh;
};

// ---- Scroll bars ----
constexpr int SB_HORZ = 0;
// Which bar a scroll call addresses: SB_CTL for a scroll-bar control, SB_BOTH for both of a
// window's bars.
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;
constexpr int SB_BOTH = 3;

constexpr WORD SB_LINEUP = 0;
// The vertical and horizontal names of one code share its number, e.g. SB_LINEUP and SB_LINELEFT
// are both 0.
constexpr WORD SB_LINELEFT = 0;
constexpr WORD SB_LINEDOWN = 1;
constexpr WORD SB_LINERIGHT = 1;
constexpr WORD SB_PAGEUP = 2;
constexpr WORD SB_PAGELEFT = 2;
constexpr WORD SB_PAGEDOWN = 3;
constexpr WORD SB_PAGERIGHT = 3;
constexpr WORD SB_THUMBPOSITION = 4;
constexpr WORD SB_THUMBTRACK = 5;
constexpr WORD SB_TOP = 6;
constexpr WORD SB_LEFT = 6;
constexpr WORD SB_BOTTOM = 7;
constexpr WORD SB_RIGHT = 7;
constexpr WORD SB_ENDSCROLL = 8;

constexpr UINT SIF_RANGE = 0x0001;
constexpr UINT SIF_PAGE = 0x0002;
constexpr UINT SIF_POS = 0x0004;
constexpr UINT SIF_DISABLENOSCROLL = 0x0008;
constexpr UINT SIF_TRACKPOS = 0x0010;
// 0x0017: range, page, position and track position, but not SIF_DISABLENOSCROLL, which has to be
// added on its own.
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

// fMask chooses which of the following fields count; nPage is unsigned, while the range and
// positions are int.
struct SCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
};

// ---- Deferred window positions ----
struct HDWP__;
using HDWP = HDWP__*;

#endif
