#ifndef FRONTENDS_GUI_DLGMAINRESOURCES_H
#define FRONTENDS_GUI_DLGMAINRESOURCES_H

// The main dialog's template (101) and the program's icon (102), compiled into the program and
// registered with the window toolkit. Call once the application exists; again does no harm.
void registerDlgMainResources();

#endif
