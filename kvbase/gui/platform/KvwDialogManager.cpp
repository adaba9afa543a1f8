/*
 * Builds dialogs from stored templates and gives them a dialog manager's behaviour: keyboard
 * navigation, default buttons, modal loops and dialog-unit conversion. createDialog makes the
 * window and its items, scaled by base units measured from the template font, then installs the
 * dialog procedure and sends WM_INITDIALOG. DefDlgProcA calls that procedure first and supplies
 * defaults where it answers 0. navigate, installed as the dialog message hook, turns Tab, Enter,
 * Escape and arrows into focus moves and commands. Each DialogState lives from creation to
 * WM_NCDESTROY, and its Outcome is shared with DialogBoxParamA's event loop.
 */
#include "kvbase/gui/platform/KvwDialogManager.h"

#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <strings.h>

#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include "kvbase/gui/platform/KvwControls.h"
#include "kvbase/gui/platform/KvwDialogTemplateStore.h"
#include "kvbase/gui/platform/KvwDispatcher.h"
#include "kvbase/gui/platform/KvwGdi.h"
#include "kvbase/gui/platform/KvwHandleTable.h"
#include "kvbase/gui/platform/KvwLoop.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/platform/KvwWindowRecord.h"

namespace kvw {

namespace {

const char* const DialogClass = "#32770";

// How a modal dialog ended; outlives the dialog's state.
struct Outcome {
    // Set by EndDialog or by destruction; DialogBoxParamA then skips its loop or leaves it.
    bool ended = false;
    INT_PTR result = 0;
    // Points at DialogBoxParamA's loop only while that runs; null otherwise.
    QEventLoop* loop = nullptr;
};

struct DialogState {
    DLGPROC proc = nullptr;
    HFONT font = nullptr;
    // Base units in pixels: one dialog x unit is baseX/4 pixels and one y unit is baseY/8.
    int baseX = 0;
    int baseY = 0;
    // Shared so that DialogBoxParamA can still read the result after WM_NCDESTROY has freed this
    // state.
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
};

std::unordered_map<uintptr_t, std::unique_ptr<DialogState>>& dialogs() {
    // Never freed: windows of static objects may go at exit.
    static auto* map = new std::unordered_map<uintptr_t, std::unique_ptr<DialogState>>;
    return *map;
}

DialogState* stateOf(HWND dialog) {
    auto it = dialogs().find(handleValue(dialog));
    return it != dialogs().end() ? it->second.get() : nullptr;
}

// Raises the shared dispatch counter while a dialog handler runs inside a SendMessageA.
class DepthGuard {
public:
    DepthGuard() { dispatchDepth()++; }
    ~DepthGuard() { dispatchDepth()--; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

HFONT createDialogFont(const char* face, int points) {
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    LOGFONTA lf;
    std::memset(&lf, 0, sizeof lf);
    // A negative height asks for a character height in pixels: 8 points at 96 dpi give -11. A
    // context reporting no dpi counts as 96.
    lf.lfHeight = -MulDiv(points, dpi > 0 ? dpi : 96, 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = ANTIALIASED_QUALITY;
    // At most LF_FACESIZE - 1 bytes are copied and the memset left the last byte zero, so a long
    // name is cut and still terminated.
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}

void baseUnitsOf(HFONT font, int& baseX, int& baseY) {
    QFont f;
    if (!fontOf(font, f)) {
        f = QGuiApplication::font();
    }
    // Measured once per font: every dialog of a program shares one or two.
    static std::map<QString, std::pair<int, int>> measured;
    // The key covers family, size and style, so distinct fonts get distinct entries.
    QString key = f.key();
    auto it = measured.find(key);
    if (it != measured.end()) {
        baseX = it->second.first;
        baseY = it->second.second;
        return;
    }
    QFontMetrics m(f);
    int width = m.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // width spans 52 letters, so width / 26 is twice the average letter width and (... + 1) / 2
    // rounds it: 364 gives 14 and then 7.
    baseX = (width / 26 + 1) / 2;
    baseY = m.height();
    measured[key] = {baseX, baseY};
}

const std::vector<HWND>* childrenOf(HWND dialog) {
    WindowRecord* r = windowRecord(dialog);
    // Children in creation order, which is also the tab and group order used below.
    return r != nullptr ? &r->children : nullptr;
}

bool reachable(HWND window, bool tabStop) {
    // Read through GetWindowLongPtrA, so style changes made after creation count.
    DWORD style = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
    return (style & WS_VISIBLE) != 0 && (style & WS_DISABLED) == 0 &&
           (!tabStop || (style & WS_TABSTOP) != 0);
}

// Walks up through child windows only; a window without WS_CHILD on the way, other than the
// dialog, ends the walk with false.
bool inside(HWND dialog, HWND window) {
    for (HWND w = window; w != nullptr;) {
        if (w == dialog) {
            return true;
        }
        WindowRecord* r = windowRecord(w);
        if (r == nullptr || (r->style & WS_CHILD) == 0) {
            return false;
        }
        w = r->parent;
    }
    return false;
}

LRESULT dlgCode(HWND window, WPARAM key, MSG* msg) {
    // lParam carries the message being processed, or null when only the item's kind is asked.
    return SendMessageA(window, WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(msg));
}

// Styles draw the focus only once the keyboard has moved it in that window.
void markKeyboardFocus(HWND dialog) {
    if (QWidget* w = windowWidget(dialog)) {
        w->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    }
}

void focusItem(HWND item) {
    SetFocus(item);
    // Items that report DLGC_HASSETSEL get their whole text selected when focused this way.
    if (dlgCode(item, 0, nullptr) & DLGC_HASSETSEL) {
        SendMessageA(item, EM_SETSEL, 0, -1);
    }
}

void command(HWND dialog, int id, HWND control) {
    // Every command sent from here, Enter and Escape included, arrives as a BN_CLICKED
    // notification.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

BOOL navigate(HWND dialog, MSG* msg) {
    // Only key-downs for windows inside this dialog are taken; FALSE leaves a message to normal
    // dispatch.
    if (msg == nullptr || msg->message != WM_KEYDOWN || !inside(dialog, msg->hwnd)) {
        return FALSE;
    }
    const int key = static_cast<int>(msg->wParam);
    if (key != VK_TAB && key != VK_RETURN && key != VK_ESCAPE && key != VK_LEFT &&
        key != VK_RIGHT && key != VK_UP && key != VK_DOWN) {
        return FALSE;
    }
    // Combinations with Ctrl or Alt are left to the window.
    if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) {
        return FALSE;
    }
    DepthGuard depth;
    // With the dialog itself focused there is no current item, so Tab starts from the first or
    // last stop.
    HWND focus = msg->hwnd != dialog ? msg->hwnd : nullptr;
    // A window holding the focus itself is asked too: it may want every key.
    LRESULT code = dlgCode(msg->hwnd, msg->wParam, msg);
    if (code & DLGC_WANTALLKEYS) {
        return FALSE;
    }
    switch (key) {
    case VK_TAB: {
        if (code & DLGC_WANTTAB) {
            return FALSE;
        }
        // Shift reverses the order; when no stop is reachable the focus stays, but the key is
        // still consumed.
        HWND next = GetNextDlgTabItem(dialog, focus, GetKeyState(VK_SHIFT) < 0 ? TRUE : FALSE);
        if (next != nullptr) {
            markKeyboardFocus(dialog);
            focusItem(next);
        }
        return TRUE;
    }
    case VK_RETURN: {
        // A focused push button takes Enter itself: it is clicked if enabled, and a disabled one
        // swallows the key.
        if (focus != nullptr && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
            if (IsWindowEnabled(focus)) {
                command(dialog, GetDlgCtrlID(focus), focus);
            }
            return TRUE;
        }
        LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
        // Without a DC_HASDEFID answer the default is IDOK; an answer of MAKELRESULT(1002,
        // DC_HASDEFID) clicks item 1002.
        int id = HIWORD(static_cast<uintptr_t>(def)) == DC_HASDEFID
                     ? LOWORD(static_cast<uintptr_t>(def))
                     : IDOK;
        HWND button = GetDlgItem(dialog, id);
        // A missing button still sends the command, with a null control; only a disabled button
        // sends nothing.
        if (button == nullptr || IsWindowEnabled(button)) {
            command(dialog, id, button);
        }
        return TRUE;
    }
    // Escape always sends IDCANCEL, whether or not such an item exists or is enabled.
    case VK_ESCAPE: command(dialog, IDCANCEL, GetDlgItem(dialog, IDCANCEL)); return TRUE;
    default: {
        if (focus == nullptr || (code & DLGC_WANTARROWS)) {
            return FALSE;
        }
        // Left and Up go backward in the group, Right and Down forward.
        HWND next = GetNextDlgGroupItem(dialog, focus, key == VK_LEFT || key == VK_UP);
        if (next != nullptr && next != focus) {
            markKeyboardFocus(dialog);
            SetFocus(next);
            // Only automatic radio buttons are clicked when reached, so moving through their group
            // also checks the item reached.
            if ((dlgCode(next, 0, nullptr) & DLGC_RADIOBUTTON) &&
                (GetWindowLongPtrA(next, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
                SendMessageA(next, BM_CLICK, 0, 0);
            }
        }
        return TRUE;
    }
    }
}

HWND createDialog(LPCSTR name, HWND parent, DLGPROC proc, LPARAM param, bool modal,
                  HINSTANCE instance) {
    // Only integer template ids are looked up; string names, calls off the GUI thread and dead
    // parents give null.
    if (!isGuiThread() || !IS_INTRESOURCE(name) || (parent != nullptr && !IsWindow(parent))) {
        return nullptr;
    }
    registerDialogClasses();
    std::shared_ptr<const StoredDialogTemplate> t =
        findDialogTemplate(reinterpret_cast<uintptr_t>(name));
    if (t == nullptr) {
        return nullptr;
    }
    HFONT font = createDialogFont(t->fontName.c_str(), t->pointSize);
    int bx = 0;
    int by = 0;
    baseUnitsOf(font, bx, by);
    // Template sizes are in dialog units: 200 x 100 with base units 7 and 15 give 350 x 188
    // pixels, as MulDiv rounds.
    int width = MulDiv(t->width, bx, 4);
    int height = MulDiv(t->height, by, 8);
    // The dialog is created hidden and top-level; a visible modeless one is shown below, and a
    // modal one by DialogBoxParamA.
    DWORD style = t->style & ~(WS_VISIBLE | WS_CHILD);
    HWND dialog = CreateWindowExA(0, DialogClass, t->caption.c_str(), style, 0, 0, width, height,
                                  parent, nullptr, instance, nullptr);
    if (dialog == nullptr) {
        DeleteObject(font);
        return nullptr;
    }
    auto state = std::make_unique<DialogState>();
    state->font = font;
    state->baseX = bx;
    state->baseY = by;
    dialogs()[handleValue(dialog)] = std::move(state);

    QWidget* w = windowWidget(dialog);
    // A top-level widget that is a dialog to the window manager, never a QDialog: that one
    // hides itself on Escape and makes buttons default by itself.
    Qt::WindowFlags keep = w->windowFlags() & (Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Only the boxes the template asks for: a window manager adds a maximise box otherwise.
    Qt::WindowFlags frame = Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (t->style & WS_SYSMENU) {
        frame |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if (t->style & WS_MINIMIZEBOX) {
        frame |= Qt::WindowMinimizeButtonHint;
    }
    if (t->style & WS_MAXIMIZEBOX) {
        frame |= Qt::WindowMaximizeButtonHint;
    }
    w->setWindowFlags(Qt::Dialog | keep | frame);
    if ((t->style & WS_THICKFRAME) == 0) {
        // No sizing frame: the user cannot stretch the fixed layout.
        w->setFixedSize(width, height);
    }
    QFont dialogFont;
    if (fontOf(font, dialogFont)) {
        // The items inherit it: their WM_SETFONT then finds it in place.
        w->setFont(dialogFont);
    }
    if (t->style & DS_CENTER) {
        QWidget* owner = windowWidget(parent);
        QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
        QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, width, height);
        // Centred in the available area of the owner's screen, or of the primary screen when there
        // is no owner.
        w->move(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2);
    } else {
        // The template position is relative to the owner's widget and mapped to global
        // coordinates; with no owner it is used as global.
        QPoint origin(MulDiv(t->x, bx, 4), MulDiv(t->y, by, 8));
        if (QWidget* owner = windowWidget(parent)) {
            origin = owner->mapToGlobal(origin);
        }
        w->move(origin);
    }

    for (const StoredDialogTemplate::Item& item : t->items) {
        // Every item is forced to be a visible child of the dialog, and its id goes in through the
        // menu argument.
        HWND control = CreateWindowExA(
            item.exStyle, item.className.c_str(), item.text.c_str(),
            item.style | WS_CHILD | WS_VISIBLE, MulDiv(item.x, bx, 4), MulDiv(item.y, by, 8),
            MulDiv(item.width, bx, 4), MulDiv(item.height, by, 8), dialog,
            reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), instance, nullptr);
        if (control == nullptr) {
            // One failed item destroys the whole dialog, and with it the items already made.
            DestroyWindow(dialog);
            return nullptr;
        }
        // Each item gets the dialog's font handle without a redraw; the dialog keeps it and
        // deletes it at WM_NCDESTROY.
        SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    // The dialog procedure comes in now: it has seen no message before WM_INITDIALOG.
    stateOf(dialog)->proc = proc;
    // WM_INITDIALOG carries the first tab stop, and a nonzero answer gives that item the focus.
    HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    LRESULT focus = SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    // The procedure may have destroyed the dialog during WM_INITDIALOG.
    if (!IsWindow(dialog)) {
        return nullptr;
    }
    if (focus != 0 && first != nullptr && IsWindow(first)) {
        focusItem(first);
    }
    if (!modal && (t->style & WS_VISIBLE) != 0) {
        ShowWindow(dialog, SW_SHOW);
    }
    return dialog;
}

} // namespace

void registerDialogClasses() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    struct Entry {
        const char* name;
        WNDPROC proc;
    };
    const Entry classes[] = {
        {DialogClass, DefDlgProcA}, {"EDIT", editProc},         {"BUTTON", buttonProc},
        {"STATIC", staticProc},     {"LISTBOX", listBoxProc},   {"COMBOBOX", comboBoxProc},
    };
    for (const Entry& e : classes) {
        WNDCLASSA wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = e.proc;
        wc.lpszClassName = e.name;
        RegisterClassA(&wc);
    }
    // From here on, keyboard messages reach navigate first.
    setDialogMessageHook(navigate);
}

void dialogBaseUnits(const char* face, int points, int& baseX, int& baseY) {
    // A null face becomes an empty face name; the temporary font is deleted after measuring.
    HFONT font = createDialogFont(face != nullptr ? face : "", points);
    baseUnitsOf(font, baseX, baseY);
    DeleteObject(font);
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc,
                        LPARAM param) {
    return createDialog(name, parent, proc, param, false, instance);
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc,
                        LPARAM param) {
    HWND dialog = createDialog(name, parent, proc, param, true, instance);
    if (dialog == nullptr) {
        // -1 reports a dialog that could not be created.
        return -1;
    }
    // Copied before the loop: the state is freed at WM_NCDESTROY, but the shared Outcome is not.
    std::shared_ptr<Outcome> outcome = stateOf(dialog)->outcome;
    // EndDialog called during WM_INITDIALOG skips the showing and the loop.
    if (!outcome->ended) {
        QWidget* w = windowWidget(dialog);
        // Modal to the owner's window when there is a parent, to the whole application otherwise.
        w->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
        ShowWindow(dialog, SW_SHOW);
        ModalKeyFilter keys([dialog](std::vector<HWND>& out) { out.push_back(dialog); });
        QEventLoop loop;
        // Set before exec, so that EndDialog and WM_NCDESTROY can exit this loop.
        outcome->loop = &loop;
        // Ended already while being shown, or the application quits: no loop to wait in.
        if (!outcome->ended && IsWindow(dialog)) {
            loop.exec();
        }
        outcome->loop = nullptr;
    }
    if (IsWindow(dialog)) {
        // The dialog is destroyed here, after the loop, not by EndDialog.
        DestroyWindow(dialog);
    }
    // The result stays 0 when the dialog was destroyed without EndDialog.
    return outcome->result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    DialogState* s = stateOf(dialog);
    if (s == nullptr) {
        return FALSE;
    }
    // Records the result and hides the dialog; the window itself is not destroyed here.
    s->outcome->ended = true;
    s->outcome->result = result;
    ShowWindow(dialog, SW_HIDE);
    if (s->outcome->loop != nullptr) {
        s->outcome->loop->exit(0);
    }
    return TRUE;
}

LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogState* s = stateOf(dialog);
    if (s != nullptr && s->proc != nullptr) {
        // A nonzero answer ends the handling, except at WM_NCDESTROY, where the cleanup below
        // always runs.
        LRESULT r = s->proc(dialog, message, wParam, lParam);
        if (r != 0 && message != WM_NCDESTROY) {
            return r;
        }
    }
    switch (message) {
    case WM_NCDESTROY: {
        auto it = dialogs().find(handleValue(dialog));
        if (it != dialogs().end()) {
            // Moved out before erasing, so the font and the Outcome are still at hand after the
            // map entry is gone.
            std::unique_ptr<DialogState> gone = std::move(it->second);
            dialogs().erase(it);
            DeleteObject(gone->font);
            // Destruction also ends a modal loop, and the result stays at whatever EndDialog set,
            // else 0.
            gone->outcome->ended = true;
            if (gone->outcome->loop != nullptr) {
                gone->outcome->loop->exit(0);
            }
        }
        return 0;
    }
    case WM_CLOSE:
        // The caption's close box asks as Escape does.
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return 0;
    case DM_GETDEFID:
        // The first BUTTON child in creation order with BS_DEFPUSHBUTTON; 0 when there is none, so
        // Enter falls back to IDOK.
        if (const std::vector<HWND>* children = childrenOf(dialog)) {
            for (HWND c : *children) {
                WindowRecord* r = windowRecord(c);
                if (r != nullptr && (r->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON &&
                    strcasecmp(r->className.c_str(), "BUTTON") == 0) {
                    return MAKELRESULT(static_cast<int>(r->id), DC_HASDEFID);
                }
            }
        }
        return 0;
    case WM_INITDIALOG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORBTN:
    // Answering 0 gives no focus change at WM_INITDIALOG and no brush for the colour questions.
    case WM_CTLCOLORLISTBOX: return 0;
    default: return DefWindowProcA(dialog, message, wParam, lParam);
    }
}

HWND GetDlgItem(HWND dialog, int id) {
    const std::vector<HWND>* children = childrenOf(dialog);
    if (children == nullptr) {
        return nullptr;
    }
    for (HWND c : *children) {
        WindowRecord* r = windowRecord(c);
        // Windows already being destroyed are skipped; the first other child with the id wins.
        if (r != nullptr && !r->destroying && r->id == static_cast<LONG_PTR>(id)) {
            return c;
        }
    }
    return nullptr;
}

int GetDlgCtrlID(HWND control) {
    WindowRecord* r = windowRecord(control);
    return r != nullptr ? static_cast<int>(r->id) : 0;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    const std::vector<HWND>* children = childrenOf(dialog);
    if (children == nullptr || children->empty()) {
        return nullptr;
    }
    const int n = static_cast<int>(children->size());
    int at = -1;
    for (int i = 0; i < n; i++) {
        if ((*children)[static_cast<size_t>(i)] == control) {
            at = i;
        }
    }
    // Stepping by n - 1 modulo n is one step backward.
    const int step = previous ? n - 1 : 1;
    // With no current item, forward starts at n - 1 so index 0 is tried first, and backward starts
    // at 0 so index n - 1 is tried first.
    int start = at >= 0 ? at : (previous ? 0 : n - 1);
    // All others first, then the control itself (it may be the only tab stop).
    for (int k = 1; k <= n; k++) {
        HWND c = (*children)[static_cast<size_t>((start + k * step) % n)];
        if (reachable(c, true)) {
            return c;
        }
    }
    return nullptr;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    const std::vector<HWND>* children = childrenOf(dialog);
    if (children == nullptr) {
        return nullptr;
    }
    const int n = static_cast<int>(children->size());
    int at = -1;
    for (int i = 0; i < n; i++) {
        if ((*children)[static_cast<size_t>(i)] == control) {
            at = i;
        }
    }
    if (at < 0) {
        return nullptr;
    }
    auto startsGroup = [&](int i) {
        return (GetWindowLongPtrA((*children)[static_cast<size_t>(i)], GWL_STYLE) & WS_GROUP) != 0;
    };
    // A group runs from an item with WS_GROUP to just before the next one; the first child starts
    // a group even without the style.
    int first = at;
    while (first > 0 && !startsGroup(first)) {
        first--;
    }
    int last = at;
    while (last + 1 < n && !startsGroup(last + 1)) {
        last++;
    }
    const int size = last - first + 1;
    for (int k = 1; k <= size; k++) {
        // Offsets wrap within the group: with the group at 3..6 and the control at 5, forward
        // tries 6, 3, 4, 5 and backward tries 4, 3, 6, 5.
        int offset = ((at - first) + (previous ? size - k : k)) % size;
        HWND c = (*children)[static_cast<size_t>(first + offset)];
        if (reachable(c, false)) {
            return c;
        }
    }
    // When no item, the control included, is reachable, the control is returned anyway.
    return control;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
    DialogState* s = stateOf(dialog);
    if (s == nullptr || rect == nullptr) {
        return FALSE;
    }
    // The same conversion as for templates: x by baseX/4 and y by baseY/8, rounded by MulDiv.
    rect->left = MulDiv(rect->left, s->baseX, 4);
    rect->right = MulDiv(rect->right, s->baseX, 4);
    rect->top = MulDiv(rect->top, s->baseY, 8);
    rect->bottom = MulDiv(rect->bottom, s->baseY, 8);
    return TRUE;
}

} // namespace kvw
