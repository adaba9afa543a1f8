/*
 * Helpers for dialog tests. registerTemplate wraps an item list in a dialog template under an id,
 * and TestDialog logs each creation, command, notification and close as text in events. Commands
 * and notifications also record their control in sources. The free functions show and activate a
 * dialog, report the focused window, and run a piece of work inside the program's own message loop
 * so navigation and modal code behave as they do in the program.
 */
#include "kvbase/gui/tests/DialogTestSupport.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "kvbase/gui/platform/KvwDialogManager.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/platform/KvwWindowRecord.h"
#include "kvbase/gui/tests/GuiTestSupport.h"
#include "kvbase/system/KvSystem.h"

namespace guitest {

void registerTemplate(uintptr_t id, DWORD style, int width, int height,
                      const std::vector<kvw::DialogItemTemplate>& items, const char* caption) {
    // t points straight into items' buffer, with the count taken from items.size().
    kvw::DialogTemplate t{caption, "MS Shell Dlg", 8, style, 0, 0, width, height,
                          items.data(), static_cast<int>(items.size())};
    kvw::registerDialogTemplate(id, t);
}

void TestDialog::onDialogCreate() {
    events.push_back("create");
    if (onCreate) {
        onCreate(*this);
    }
}

void TestDialog::onPanelCommand(KvULong id, KvULong code, KvControl* control) {
    // Focus notes are dropped before anything is recorded, so neither events nor sources get an
    // entry and onCommand does not run.
    if (!focusNotes && (code == EN_SETFOCUS || code == EN_KILLFOCUS)) {
        return;
    }
    // Recorded as "id/code", for example "1001/0" for a button click with code 0; sources grows in
    // step, so its indices match the command and notification entries only, not "create" or
    // "close".
    events.push_back(std::to_string(id) + "/" + std::to_string(code));
    sources.push_back(control);
    if (onCommand) {
        onCommand(*this, id);
    }
}

long TestDialog::onPanelNotify(KvULong id, KvULong code, KvControl* control, const NMHDR*) {
    events.push_back("notify " + std::to_string(id) + "/" + std::to_string(code));
    sources.push_back(control);
    return 7;
}

HWND TestDialog::item(int id) const {
    return kvw::GetDlgItem(window, id);
}

QWidget* TestDialog::widget(int id) const {
    return kvw::widgetOf(item(id));
}

void activate(HWND dialog) {
    kvw::ShowWindow(dialog, SW_SHOW);
    QWidget* w = kvw::widgetOf(dialog);
    w->activateWindow();
    QApplication::setActiveWindow(w);
    // Waits at most two seconds, and the outcome is not checked; a test that needs the active
    // state must check it itself.
    waitFor([w] { return w->isActiveWindow(); }, 2000);
}

HWND focusWindow() {
    return kvw::widgetWindow(QApplication::focusWidget());
}

void insideLoop(const std::function<void()>& work, HWND window) {
    // A zero-delay timer fires only once the loop below is processing events, so work runs inside
    // messageLoop; exit(0) then ends the loop and messageLoop returns.
    QTimer::singleShot(0, [work] {
        work();
        KvSystem::exit(0);
    });
    KvSystem::messageLoop(window, 0);
}

} // namespace guitest
