#ifndef KVBASE_GUI_TESTS_DIALOGTESTSUPPORT_H
#define KVBASE_GUI_TESTS_DIALOGTESTSUPPORT_H

#include <functional>
#include <string>
#include <vector>

#include "kvbase/gui/KvDialog.h"
#include "kvbase/gui/platform/KvwDialogTemplate.h"

class QWidget;

namespace guitest {

// Registers a template in the font every program dialog uses ("MS Shell Dlg", 8 points).
void registerTemplate(uintptr_t id, DWORD style, int width, int height,
                      const std::vector<kvw::DialogItemTemplate>& items,
                      const char* caption = "test");

// A dialog that writes down its commands ("id/code"), notifications and close requests.
class TestDialog : public KvDialog {
public:
    explicit TestDialog(KvULong id, KvWindowContext* parent = nullptr) : KvDialog(parent, id) {}
    ~TestDialog() override = default;

    std::vector<std::string> events;
    std::vector<KvControl*> sources;
    // Edits' EN_SETFOCUS and EN_KILLFOCUS are left out unless asked for.
    bool focusNotes = false;
    // Runs inside onDialogCreate / onPanelCommand when set.
    std::function<void(TestDialog&)> onCreate;
    std::function<void(TestDialog&, KvULong)> onCommand;

    void onDialogCreate() override;
    void onDialogClose() override { events.push_back("close"); }
    void onPanelCommand(KvULong id, KvULong code, KvControl* control) override;
    long onPanelNotify(KvULong id, KvULong code, KvControl* control, const NMHDR*) override;

    HWND item(int id) const;
    QWidget* widget(int id) const;
};

// Shows the dialog and makes its window the active one, so that focus and keys reach it.
void activate(HWND dialog);
// The window that has the keyboard focus, or null.
HWND focusWindow();
// Runs the program's message loop (with its navigation), calls work inside it, ends it.
void insideLoop(const std::function<void()>& work, HWND window = nullptr);

} // namespace guitest

#endif
