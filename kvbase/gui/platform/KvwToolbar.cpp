/*
 * Implements the toolbar control. Each added TBBUTTON is kept as a Button with its text, and each
 * non-separator gets a QToolButton child of the window's widget that sends WM_COMMAND with
 * BN_CLICKED to the parent. decorate sets a button's icon from the normal and hot image lists,
 * along with its text and enabled state, and layout places the buttons in a row from the left.
 * Changing an image list or the extended style redecorates every button and lays them out again.
 */
#include "kvbase/gui/platform/KvwToolbar.h"

#include <QImage>
#include <QPixmap>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/platform/KvwControlSupport.h"
#include "kvbase/gui/platform/KvwImageList.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"

namespace kvw {

namespace {

struct Button {
    // A copy of the caller's record with iString cleared, so TB_GETBUTTON returns 0 there.
    TBBUTTON record;
    QString text;
    // Null for separators.
    QToolButton* widget = nullptr;
};

struct Toolbar {
    std::vector<Button> buttons;
    HIMAGELIST normal = nullptr;
    HIMAGELIST hot = nullptr;
    DWORD exStyle = 0;
    int version = 0;
    HFONT font = nullptr;
};

ControlStates<Toolbar>& states() {
    static ControlStates<Toolbar> s;
    return s;
}

QPixmap image(HIMAGELIST list, int index) {
    QImage img;
    return imageListImage(list, index, img) ? QPixmap::fromImage(img) : QPixmap();
}

// The button's iBitmap indexes the normal list. The hot list's image, or the normal one when the
// hot list gives none, becomes the Active image. The icon size follows the normal list, and a
// button with no normal image gets an empty icon.
void decorate(const Toolbar& t, Button& b) {
    QIcon icon;
    QPixmap normal = image(t.normal, b.record.iBitmap);
    if (!normal.isNull()) {
        icon.addPixmap(normal, QIcon::Normal);
        QPixmap hot = image(t.hot, b.record.iBitmap);
        icon.addPixmap(hot.isNull() ? normal : hot, QIcon::Active);
        int w = 0;
        int h = 0;
        ImageList_GetIconSize(t.normal, &w, &h);
        b.widget->setIconSize(QSize(w, h));
    }
    b.widget->setIcon(icon);
    bool mixed = (t.exStyle & TBSTYLE_EX_MIXEDBUTTONS) != 0;
    // With TBSTYLE_EX_MIXEDBUTTONS, only buttons with BTNS_SHOWTEXT show their text. The text is
    // the tooltip either way, and a button with text but no image shows text alone.
    bool showText = !b.text.isEmpty() && (!mixed || (b.record.fsStyle & BTNS_SHOWTEXT) != 0);
    b.widget->setText(showText ? b.text : QString());
    b.widget->setToolButtonStyle(showText ? (icon.isNull() ? Qt::ToolButtonTextOnly
                                                           : Qt::ToolButtonTextBesideIcon)
                                          : Qt::ToolButtonIconOnly);
    b.widget->setToolTip(b.text);
    b.widget->setEnabled((b.record.fsState & TBSTATE_ENABLED) != 0);
}

void layout(HWND window, Toolbar& t) {
    QWidget* host = widgetOf(window);
    if (host == nullptr) {
        return;
    }
    bool hideClipped = (t.exStyle & TBSTYLE_EX_HIDECLIPPEDBUTTONS) != 0;
    int x = 0;
    for (Button& b : t.buttons) {
        if (b.widget == nullptr) {
            // A separator is as wide as its iBitmap, with negative values counted as 0.
            x += std::max(b.record.iBitmap, 0);
            continue;
        }
        b.widget->adjustSize();
        QSize size = b.widget->sizeHint();
        // Each button keeps its hint width; its height is capped to the window's, at least 1, and
        // it is centred vertically.
        int h = std::min(size.height(), std::max(host->height(), 1));
        b.widget->setGeometry(x, (host->height() - h) / 2, size.width(), h);
        // With TBSTYLE_EX_HIDECLIPPEDBUTTONS, a button that does not fit wholly is hidden: in a
        // window 100 wide, the third 40-pixel button (80..120) is hidden.
        b.widget->setVisible(!hideClipped || x + size.width() <= host->width());
        x += size.width();
    }
}

bool addButtons(HWND window, Toolbar& t, int count, const TBBUTTON* records) {
    QWidget* host = widgetOf(window);
    if (records == nullptr || count <= 0 || host == nullptr) {
        return false;
    }
    for (int i = 0; i < count; i++) {
        Button b;
        b.record = records[i];
        // A small number names a string of the toolbar's own list, which these toolbars have
        // none of.
        if (!IS_INTRESOURCE(reinterpret_cast<LPCSTR>(b.record.iString))) {
            b.text = QString::fromUtf8(reinterpret_cast<const char*>(b.record.iString));
        }
        b.record.iString = 0;
        if ((b.record.fsStyle & BTNS_SEP) == 0) {
            b.widget = new QToolButton(host);
            b.widget->setAutoRaise(true);
            b.widget->setFocusPolicy(Qt::NoFocus);
            int command = b.record.idCommand;
            // The command id is captured by value, so the handler needs no Button, whose place in
            // the vector moves as the vector grows.
            QObject::connect(b.widget, &QToolButton::clicked, b.widget, [window, command] {
                sendToParent(window, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED),
                             reinterpret_cast<LPARAM>(window));
            });
            t.buttons.push_back(b);
            // Decorated after push_back, on the stored copy, which shares the widget pointer.
            decorate(t, t.buttons.back());
            t.buttons.back().widget->show();
        } else {
            t.buttons.push_back(b);
        }
    }
    layout(window, t);
    return true;
}

void redecorate(Toolbar& t) {
    for (Button& b : t.buttons) {
        if (b.widget != nullptr) {
            decorate(t, b);
        }
    }
}

} // namespace

QList<QToolButton*> toolbarButtons(HWND window) {
    QList<QToolButton*> out;
    if (Toolbar* t = states().get(window)) {
        for (const Button& b : t->buttons) {
            if (b.widget != nullptr) {
                out.append(b.widget);
            }
        }
    }
    return out;
}

LRESULT toolbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        // Creation makes only empty state; buttons come with TB_ADDBUTTONSA.
        states().make(window);
        return 0;
    }
    Toolbar* t = states().get(window);
    if (t == nullptr) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_NCDESTROY:
        states().drop(window);
        return 0;
    case WM_SIZE:
    case TB_AUTOSIZE:
        layout(window, *t);
        return 0;
    case WM_SETFONT:
        t->font = reinterpret_cast<HFONT>(wParam);
        for (Button& b : t->buttons) {
            applyFont(b.widget, wParam);
        }
        layout(window, *t);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(t->font);
    case TB_BUTTONSTRUCTSIZE:
        return 0;
    case CCM_SETVERSION: {
        int old = t->version;
        t->version = static_cast<int>(wParam);
        return old;
    }
    case TB_SETEXTENDEDSTYLE: {
        DWORD old = t->exStyle;
        // The whole extended style is replaced by lParam, and the old one is returned.
        t->exStyle = static_cast<DWORD>(lParam);
        redecorate(*t);
        layout(window, *t);
        return old;
    }
    case TB_GETEXTENDEDSTYLE:
        return t->exStyle;
    case TB_SETIMAGELIST:
    case TB_SETHOTIMAGELIST: {
        // Either message replaces one slot and returns the list it held.
        HIMAGELIST& slot = message == TB_SETIMAGELIST ? t->normal : t->hot;
        HIMAGELIST old = slot;
        slot = reinterpret_cast<HIMAGELIST>(lParam);
        redecorate(*t);
        layout(window, *t);
        return reinterpret_cast<LRESULT>(old);
    }
    case TB_ADDBUTTONSA:
        return addButtons(window, *t, static_cast<int>(wParam),
                          reinterpret_cast<const TBBUTTON*>(lParam))
                   ? TRUE
                   : FALSE;
    case TB_BUTTONCOUNT:
        return static_cast<LRESULT>(t->buttons.size());
    case TB_GETBUTTON: {
        auto* out = reinterpret_cast<TBBUTTON*>(lParam);
        size_t i = static_cast<size_t>(wParam);
        if (out == nullptr || i >= t->buttons.size()) {
            return FALSE;
        }
        *out = t->buttons[i].record;
        return TRUE;
    }
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace kvw
