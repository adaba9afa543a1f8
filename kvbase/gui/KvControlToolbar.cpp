/*
 * Wraps a common-controls toolbar window. The positioned create makes the window with flat,
 * list-style buttons and tooltips, then sends the messages that set it up. addButton, addSeparator
 * and setImageList each send one message to that window, so they need a window to exist first. The
 * id constructor goes through the base class's create, so none of the set-up messages are sent for
 * it.
 */
#include "kvbase/gui/KvControlToolbar.h"

#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/platform/KvwWindow.h"

KvControlToolbar::KvControlToolbar() = default;

KvControlToolbar::KvControlToolbar(KvWindowContext* ctx, const char* controlName, KvULong id) {
    KvControl::create(ctx, controlName, id);
}

KvControlToolbar::KvControlToolbar(KvWindowContext* ctx, const char* controlName, int x, int y,
                                   KvULong width, KvULong height) {
    create(ctx, controlName, x, y, width, height);
}

void KvControlToolbar::create(KvWindowContext* ctx, const char* controlName, int x, int y,
                              KvULong width, KvULong height) {
    // A window already exists: a second create does nothing, even with other bounds.
    if (window != nullptr) {
        return;
    }
    DWORD style = WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_LIST | TBSTYLE_TRANSPARENT |
                  TBSTYLE_TOOLTIPS | CCS_NODIVIDER | CCS_NORESIZE | CCS_NOMOVEY;
    KvControl::create(ctx, controlName, KvWindowStyle(TOOLBARCLASSNAMEA, style, 0), x, y, width,
                      height);
    // Sent before any button is added, so the control knows the size of the TBBUTTON records it
    // will be given.
    kvw::SendMessageA(window, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    kvw::SendMessageA(window, CCM_SETVERSION, 5, 0);
    // With mixed buttons and the list style, only buttons marked BTNS_SHOWTEXT draw their text
    // beside the image. Buttons cut off by the toolbar's edge are hidden rather than drawn in
    // part.
    kvw::SendMessageA(window, TB_SETEXTENDEDSTYLE, 0,
                      TBSTYLE_EX_MIXEDBUTTONS | TBSTYLE_EX_HIDECLIPPEDBUTTONS);
}

void KvControlToolbar::addButton(KvULong command, int image, const char* text) {
    // An empty string counts as no text, so ("", image) gives an image-only button like (nullptr,
    // image).
    bool withText = text != nullptr && *text != 0;
    TBBUTTON button{};
    button.iBitmap = image;
    button.idCommand = static_cast<int>(command);
    button.fsState = TBSTATE_ENABLED;
    button.fsStyle = BTNS_BUTTON | BTNS_AUTOSIZE | (withText ? BTNS_SHOWTEXT : 0);
    button.iString = withText ? reinterpret_cast<intptr_t>(text) : 0;
    kvw::SendMessageA(window, TB_ADDBUTTONSA, 1, reinterpret_cast<LPARAM>(&button));
}

void KvControlToolbar::addSeparator(KvULong width) {
    TBBUTTON button{};
    // For a separator the image field carries its width in pixels, e.g. addSeparator(8) leaves an
    // 8-pixel gap.
    button.iBitmap = static_cast<int>(width);
    button.fsStyle = BTNS_SEP;
    kvw::SendMessageA(window, TB_ADDBUTTONSA, 1, reinterpret_cast<LPARAM>(&button));
}

void KvControlToolbar::setImageList(HIMAGELIST normal, HIMAGELIST hot) {
    kvw::SendMessageA(window, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(normal));
    kvw::SendMessageA(window, TB_SETHOTIMAGELIST, 0, reinterpret_cast<LPARAM>(hot));
}
