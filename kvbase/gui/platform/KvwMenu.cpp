/*
 * Menus live in a handle table as plain item lists, with no Qt objects behind them. CreateMenu and
 * CreatePopupMenu add a list; the append, bitmap, enable, check and remove calls edit its items;
 * DestroyMenu takes a menu and its submenus out. Only buildMenu, through fill, turns a list into a
 * QMenu tree, storing each command item's id as its action's data. TrackPopupMenu builds such a
 * tree for one showing and reads the id back from the chosen action.
 */
#include "kvbase/gui/platform/KvwMenu.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPoint>

#include <memory>
#include <string>
#include <vector>

#include "kvbase/gui/platform/KvwDispatcher.h"
#include "kvbase/gui/platform/KvwHandleTable.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"

namespace kvw {

namespace {

// sub is set only for MF_POPUP items and id only for the rest, so a popup item's id stays 0. The
// bitmaps are kept as handles and drawn by fill as the item's icon.
struct MenuItem {
    UINT flags = 0;
    UINT_PTR id = 0;
    HMENU sub = nullptr;
    std::string text;
    HBITMAP checked = nullptr;
    HBITMAP unchecked = nullptr;
};

struct MenuObject {
    bool popup = false;
    std::vector<MenuItem> items;
};

HandleTable<MenuObject>& menus() {
    // Never freed: static owners of handles (the default font) close them at exit.
    static auto* t = new HandleTable<MenuObject>(KIND_MENU);
    return *t;
}

MenuObject* menuObject(HMENU menu) {
    return menus().get(handleValue(menu));
}

// The item by command id, searched depth first through live submenus, or by position.
MenuItem* findItem(HMENU menu, UINT item, UINT flags, int depth = 0) {
    MenuObject* m = menuObject(menu);
    // Past 32 levels the search gives up, so a chain of submenus that leads back to an earlier
    // menu ends instead of recursing without end.
    if (m == nullptr || depth > 32) {
        return nullptr;
    }
    if ((flags & MF_BYPOSITION) != 0) {
        // By position only the menu's own items count; submenus are not entered.
        return item < m->items.size() ? &m->items[item] : nullptr;
    }
    for (MenuItem& i : m->items) {
        // A popup item is never matched by id itself, only its submenu is searched; with a
        // duplicated id the first one found depth first wins.
        if ((i.flags & MF_POPUP) != 0) {
            if (MenuItem* found = findItem(i.sub, item, flags, depth + 1)) {
                return found;
            }
        } else if ((i.flags & MF_SEPARATOR) == 0 && i.id == item) {
            return &i;
        }
    }
    return nullptr;
}

HMENU create(bool popup) {
    if (!isGuiThread()) {
        return nullptr;
    }
    auto m = std::make_unique<MenuObject>();
    m->popup = popup;
    return makeHandle<HMENU>(menus().add(std::move(m)));
}

// Separators become Qt separators with no data, and submenus recurse with the same 32-level limit
// as findItem.
void fill(QMenu* target, HMENU menu, int depth) {
    MenuObject* m = menuObject(menu);
    if (m == nullptr || depth > 32) {
        return;
    }
    for (const MenuItem& i : m->items) {
        if ((i.flags & MF_SEPARATOR) != 0) {
            target->addSeparator();
            continue;
        }
        QString text = QString::fromUtf8(i.text.c_str());
        if ((i.flags & MF_POPUP) != 0) {
            QMenu* sub = target->addMenu(text);
            fill(sub, i.sub, depth + 1);
            sub->setEnabled((i.flags & (MF_GRAYED | MF_DISABLED)) == 0);
            continue;
        }
        QAction* a = target->addAction(text);
        a->setData(static_cast<int>(i.id));
        a->setEnabled((i.flags & (MF_GRAYED | MF_DISABLED)) == 0);
        bool checked = (i.flags & MF_CHECKED) != 0;
        // A bitmap for the current state replaces the check mark as the icon; without one, a
        // checked item falls back to Qt's own check.
        HBITMAP mark = checked ? i.checked : i.unchecked;
        QImage image;
        if (mark != nullptr && bitmapImage(mark, image)) {
            a->setIcon(QIcon(QPixmap::fromImage(image)));
        } else if (checked) {
            a->setCheckable(true);
            a->setChecked(true);
        }
    }
}

} // namespace

HMENU CreateMenu() {
    return create(false);
}

HMENU CreatePopupMenu() {
    return create(true);
}

BOOL DestroyMenu(HMENU menu) {
    // The menu leaves the table before its submenus are destroyed, so a submenu chain that leads
    // back to it finds it already gone and stops.
    std::unique_ptr<MenuObject> m = menus().remove(handleValue(menu));
    if (!m) {
        return FALSE;
    }
    for (const MenuItem& i : m->items) {
        if ((i.flags & MF_POPUP) != 0) {
            DestroyMenu(i.sub);
        }
    }
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    return menuObject(menu) != nullptr ? TRUE : FALSE;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR item, LPCSTR text) {
    MenuObject* m = menuObject(menu);
    if (m == nullptr) {
        return FALSE;
    }
    MenuItem i;
    i.flags = flags;
    if ((flags & MF_POPUP) != 0) {
        i.sub = reinterpret_cast<HMENU>(item);
        // The submenu must be live and must not be the menu itself; on refusal nothing is
        // appended.
        if (menuObject(i.sub) == nullptr || i.sub == menu) {
            return FALSE;
        }
    } else {
        i.id = item;
    }
    if ((flags & MF_SEPARATOR) == 0 && text != nullptr) {
        i.text = text;
    }
    m->items.push_back(std::move(i));
    return TRUE;
}

BOOL SetMenuItemBitmaps(HMENU menu, UINT item, UINT flags, HBITMAP unchecked, HBITMAP checked) {
    MenuItem* i = findItem(menu, item, flags);
    if (i == nullptr) {
        return FALSE;
    }
    i->unchecked = unchecked;
    i->checked = checked;
    return TRUE;
}

int EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    MenuItem* i = findItem(menu, item, flags);
    if (i == nullptr) {
        return -1;
    }
    int previous = static_cast<int>(i->flags & (MF_GRAYED | MF_DISABLED));
    // Only the grayed and disabled bits are replaced. Example: a grayed item and flags with
    // neither bit clear both and return MF_GRAYED.
    i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return previous;
}

int CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    MenuItem* i = findItem(menu, item, flags);
    if (i == nullptr) {
        return -1;
    }
    int previous = static_cast<int>(i->flags & MF_CHECKED);
    i->flags = (i->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return previous;
}

BOOL RemoveMenu(HMENU menu, UINT item, UINT flags) {
    MenuObject* m = menuObject(menu);
    if (m == nullptr) {
        return FALSE;
    }
    if ((flags & MF_BYPOSITION) != 0) {
        if (item >= m->items.size()) {
            return FALSE;
        }
        m->items.erase(m->items.begin() + item);
        return TRUE;
    }
    // By command the search runs depth first and erases only the first match, whether in this menu
    // or in a submenu below it.
    for (auto it = m->items.begin(); it != m->items.end(); ++it) {
        if ((it->flags & (MF_POPUP | MF_SEPARATOR)) == 0 && it->id == item) {
            m->items.erase(it);
            return TRUE;
        }
        if ((it->flags & MF_POPUP) != 0 && RemoveMenu(it->sub, item, flags)) {
            return TRUE;
        }
    }
    return FALSE;
}

HMENU GetSubMenu(HMENU menu, int position) {
    MenuObject* m = menuObject(menu);
    if (m == nullptr || position < 0 || static_cast<size_t>(position) >= m->items.size()) {
        return nullptr;
    }
    const MenuItem& i = m->items[static_cast<size_t>(position)];
    // Null for an item that is not a popup, or whose submenu was destroyed.
    return (i.flags & MF_POPUP) != 0 && menuObject(i.sub) != nullptr ? i.sub : nullptr;
}

int GetMenuItemCount(HMENU menu) {
    MenuObject* m = menuObject(menu);
    return m != nullptr ? static_cast<int>(m->items.size()) : -1;
}

QMenu* buildMenu(HMENU menu, QWidget* parent) {
    if (menuObject(menu) == nullptr) {
        return nullptr;
    }
    auto* q = new QMenu(parent);
    fill(q, menu, 0);
    return q;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND window, const RECT*) {
    // A live window is needed only when the choice is to be posted.
    if (!isGuiThread() || (!IsWindow(window) && (flags & TPM_RETURNCMD) == 0)) {
        return FALSE;
    }
    // A fresh QMenu tree is built for each showing and deleted when this returns.
    std::unique_ptr<QMenu> q(buildMenu(menu, nullptr));
    if (!q) {
        return FALSE;
    }
    if ((flags & TPM_RIGHTALIGN) != 0) {
        // The menu is moved left by its preferred width, so its right edge lands on x.
        x -= q->sizeHint().width();
    }
    QAction* chosen = q->exec(QPoint(x, y));
    // A dismissed menu, or an action without an id, counts as no choice.
    if (chosen == nullptr || !chosen->data().isValid()) {
        return FALSE;
    }
    int id = chosen->data().toInt();
    if ((flags & TPM_RETURNCMD) != 0) {
        return id;
    }
    // Posted, not sent, so the command runs after this call has returned.
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    return TRUE;
}

} // namespace kvw
