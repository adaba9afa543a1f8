/*
 * The owned copy of a registered template, with its texts held as strings so the registrant's
 * pointers need not outlive registration. registerDialogTemplate fills it in and
 * findDialogTemplate shares it read-only.
 */
#ifndef KVBASE_GUI_PLATFORM_KVWDIALOGTEMPLATESTORE_H
#define KVBASE_GUI_PLATFORM_KVWDIALOGTEMPLATESTORE_H

#include <string>
#include <vector>

#include "kvbase/gui/platform/KvwDialogTemplate.h"

namespace kvw {

// The dialog manager's own copy of a registered template.
struct StoredDialogTemplate {
    struct Item {
        int id;
        std::string className;
        std::string text;
        int x;
        int y;
        int width;
        int height;
        DWORD style;
        DWORD exStyle;
    };
    std::string caption;
    std::string fontName;
    int pointSize;
    DWORD style;
    int x;
    int y;
    int width;
    int height;
    std::vector<Item> items;
};

} // namespace kvw

#endif
