#ifndef KVBASE_GUI_KVMENU_H
#define KVBASE_GUI_KVMENU_H

#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvWinTypes.h"

// A menu handle and its items. The object destroys the menu (and the submenus it still holds)
// in destroy() and its destructor. Copies share the handle; destroying it through one copy
// leaves the others with a dead handle, which every call then ignores. Item operations find
// items by command id, in submenus too; unknown ids change nothing. GUI thread only.
class KvMenu {
public:
    KvMenu();
    KvMenu(const KvMenu& other) = default;
    KvMenu& operator=(const KvMenu& other) = default;
    virtual ~KvMenu();

    // Only when no handle is held. Throws KvMenuException "Cannot create menu." (-1).
    void create();
    void addItem(KvULong id, const char* text);
    // checked / unchecked: check-mark bitmaps of the two states.
    void addItem(KvULong id, const char* text, HBITMAP checked, HBITMAP unchecked);
    void addSubMenu(HMENU menu, const char* text);
    void addSeparator();
    // False greys the item.
    void setItemActive(KvULong id, bool active);
    void setItemChecked(KvULong id, bool checked);
    // A submenu removed this way stays alive; its owner destroys it.
    void removeItem(KvULong id);
    HMENU getMenuHandle() const { return menu; }
    void destroy();

private:
    HMENU menu;
};

#endif
