#ifndef KVBASE_GUI_PLATFORM_KVWDIALOGTEMPLATE_H
#define KVBASE_GUI_PLATFORM_KVWDIALOGTEMPLATE_H

#include <memory>

#include "kvbase/gui/KvWinTypes.h"

// Dialog templates are compiled into the program and registered under their resource id, as
// the string table is. Positions and sizes are dialog units of the template's font.
namespace kvw {

struct DialogItemTemplate {
    int id;
    // "EDIT", "BUTTON", "STATIC", "LISTBOX", "COMBOBOX" or any registered class.
    const char* className;
    const char* text;
    int x;
    int y;
    int width;
    int height;
    // WS_CHILD and WS_VISIBLE are implied.
    DWORD style;
    DWORD exStyle;
};

struct DialogTemplate {
    const char* caption;
    // Face and points; "MS Shell Dlg" is drawn with DejaVu Sans.
    const char* fontName;
    int pointSize;
    DWORD style;
    int x;
    int y;
    int width;
    int height;
    const DialogItemTemplate* items;
    int itemCount;
};

// Copies the template (texts included); a second registration under the same id replaces it.
// Any thread.
void registerDialogTemplate(uintptr_t resourceId, const DialogTemplate& dialog);

// A registered template's own copy, or null.
struct StoredDialogTemplate;
std::shared_ptr<const StoredDialogTemplate> findDialogTemplate(uintptr_t resourceId);

} // namespace kvw

#endif
