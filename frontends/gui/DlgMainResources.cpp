/*
 * Builds the main dialog's layout and the program's icon from tables compiled into the program,
 * then registers both with the window toolkit under DlgMain's template and icon ids. Each entry of
 * the item table gives an item's id, class, text, placement and style; the edit fields, buttons,
 * check box and status line carry DlgMain's ids, so its mapper and commands can reach them.
 */
#include "frontends/gui/DlgMainResources.h"

#include <QImage>

#include <iterator>

#include "frontends/gui/DlgMain.h"
#include "kvbase/gui/platform/KvwDialogTemplate.h"
#include "kvbase/gui/platform/KvwQt.h"

namespace {

#include "frontends/gui/resources/ostrel.xpm"

// Plain labels get this id: no code addresses them.
constexpr int NO_ID = -1;
// The style shared by the three edit fields: bordered, reached by Tab, and scrolling sideways when
// the text is longer than the field.
constexpr DWORD EDIT = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD PUSH = BS_PUSHBUTTON | WS_TABSTOP;

const kvw::DialogItemTemplate ITEMS[] = {
    {NO_ID, "STATIC", "Webserver Host / IP", 7, 7, 66, 8, SS_LEFT, 0},
    {DlgMain::ID_HOST, "EDIT", "", 7, 18, 102, 14, EDIT, 0},
    {NO_ID, "STATIC", "Port", 115, 7, 14, 8, SS_LEFT, 0},
    {DlgMain::ID_PORT, "EDIT", "", 115, 18, 40, 14, EDIT, 0},
    {NO_ID, "STATIC", "Document Path", 7, 39, 50, 8, SS_LEFT, 0},
    {DlgMain::ID_DOC_PATH, "EDIT", "", 7, 50, 215, 14, EDIT, 0},
    {DlgMain::ID_BROWSE, "BUTTON", "...", 225, 50, 30, 14, PUSH, 0},
    {DlgMain::ID_AUTOSTART, "BUTTON", "Start automatically when System starts up (no NT-Service!)",
     8, 73, 206, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0},
    {DlgMain::ID_STATUS, "STATIC", "", 7, 90, 248, 8, SS_LEFT, 0},
    {DlgMain::ID_START, "BUTTON", "Start", 7, 104, 50, 14, PUSH, 0},
    {DlgMain::ID_STOP, "BUTTON", "Stop", 62, 104, 50, 14, PUSH, 0},
};

} // namespace

void registerDlgMainResources() {
    // The item count comes from the table itself, so adding an item to ITEMS needs no other
    // change.
    const kvw::DialogTemplate dialog{"Ostrel 0.9",
                                     "MS Shell Dlg",
                                     8,
                                     WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_MODALFRAME |
                                         DS_SETFONT,
                                     0,
                                     0,
                                     262,
                                     126,
                                     ITEMS,
                                     static_cast<int>(std::size(ITEMS))};
    // DlgMain's constructor asks for this template id, so this call must come before the dialog is
    // made.
    kvw::registerDialogTemplate(DlgMain::TEMPLATE_ID, dialog);
    kvw::registerIcon(DlgMain::ICON_ID, QImage(ostrel_xpm));
}
