/*
 * Wraps the shell's notification-icon calls. record fills the fields shared by add, modify and
 * delete; cutTrayTip fits the tip text into the fixed tip buffer.
 */
#include "frontends/gui/TrayIcon.h"

#include <cstring>

#include "kvbase/gui/platform/KvwGdi.h"
#include "kvbase/gui/platform/KvwTray.h"

namespace {

kvw::NOTIFYICONDATAA record(HWND window, KvULong id, UINT flags) {
    kvw::NOTIFYICONDATAA data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = id;
    data.uFlags = flags;
    return data;
}

} // namespace

void cutTrayTip(const char* text, char (&tip)[TRAY_TIP_SIZE]) {
    // strnlen stops at TRAY_TIP_SIZE, so length reaches it only when the text, plus its
    // terminator, cannot fit.
    size_t length = text != nullptr ? strnlen(text, TRAY_TIP_SIZE) : 0;
    if (length == TRAY_TIP_SIZE) {
        length = TRAY_TIP_SIZE - 1;
        // Back to the start of the character the cut would split.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            length--;
        }
    }
    if (length > 0) {
        std::memcpy(tip, text, length);
    }
    // length is at most TRAY_TIP_SIZE - 1 here, so the terminator always lands inside tip.
    tip[length] = '\0';
}

bool addTrayIcon(HWND window, KvULong id, HICON icon, const char* tip) {
    kvw::NOTIFYICONDATAA data = record(window, id, kvw::NIF_MESSAGE | kvw::NIF_ICON | kvw::NIF_TIP);
    data.uCallbackMessage = TRAY_MESSAGE;
    data.hIcon = icon;
    cutTrayTip(tip, data.szTip);
    const bool added = kvw::Shell_NotifyIconA(kvw::NIM_ADD, &data) != FALSE;
    // Destroyed on success too; the caller must not use the handle afterwards.
    kvw::DestroyIcon(icon);
    return added;
}

bool setTrayTip(HWND window, KvULong id, const char* tip) {
    kvw::NOTIFYICONDATAA data = record(window, id, kvw::NIF_TIP);
    cutTrayTip(tip, data.szTip);
    return kvw::Shell_NotifyIconA(kvw::NIM_MODIFY, &data) != FALSE;
}

bool removeTrayIcon(HWND window, KvULong id) {
    // Deleting needs only the window and id to identify the icon, so no flags are set.
    kvw::NOTIFYICONDATAA data = record(window, id, 0);
    return kvw::Shell_NotifyIconA(kvw::NIM_DELETE, &data) != FALSE;
}
