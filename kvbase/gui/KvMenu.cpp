/*
 * Wraps one platform menu handle. create makes the handle once, the add, set and remove methods
 * change items on it, and destroy releases it. Because destroy clears the handle, a second destroy
 * or the destructor that follows does nothing.
 */
#include "kvbase/gui/KvMenu.h"

#include "kvbase/core/KvException.h"
#include "kvbase/gui/platform/KvwMenu.h"

KvMenu::KvMenu() : menu(nullptr) {}

KvMenu::~KvMenu() {
    destroy();
}

void KvMenu::create() {
    if (menu != nullptr) {
        return;
    }
    // A second create keeps the handle it already has, so items added before the second call
    // survive.
    menu = kvw::CreateMenu();
    if (menu == nullptr) {
        throw KvMenuException("Cannot create menu.", -1, 0);
    }
}

void KvMenu::addItem(KvULong id, const char* text) {
    kvw::AppendMenuA(menu, MF_STRING, id, text);
}

void KvMenu::addItem(KvULong id, const char* text, HBITMAP checked, HBITMAP unchecked) {
    if (kvw::AppendMenuA(menu, MF_STRING, id, text)) {
        // The bitmaps are set only when the append succeeded; the platform call takes the
        // unchecked bitmap before the checked one, hence the swapped order.
        kvw::SetMenuItemBitmaps(menu, id, MF_BYCOMMAND, unchecked, checked);
    }
}

void KvMenu::addSubMenu(HMENU sub, const char* text) {
    // With MF_POPUP the submenu handle travels in the id argument.
    kvw::AppendMenuA(menu, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text);
}

void KvMenu::addSeparator() {
    kvw::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
}

void KvMenu::setItemActive(KvULong id, bool active) {
    kvw::EnableMenuItem(menu, id, MF_BYCOMMAND | (active ? MF_ENABLED : MF_GRAYED));
}

void KvMenu::setItemChecked(KvULong id, bool checked) {
    kvw::CheckMenuItem(menu, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void KvMenu::removeItem(KvULong id) {
    kvw::RemoveMenu(menu, id, MF_BYCOMMAND);
}

void KvMenu::destroy() {
    if (menu != nullptr) {
        kvw::DestroyMenu(menu);
        menu = nullptr;
    }
}
