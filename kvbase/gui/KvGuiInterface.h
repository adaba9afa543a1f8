#ifndef KVBASE_GUI_KVGUIINTERFACE_H
#define KVBASE_GUI_KVGUIINTERFACE_H

#include "kvbase/system/KvSystem.h"

// KvSystem's screen services over Qt, installed while kvbase_gui is loaded: message boxes
// (any thread; before start-up they make the QApplication that start-up reuses; without a
// display one line on standard error), system cursors, and one display device per screen with
// its current mode only (modes cannot be switched).
class KvGuiInterface : public KvSystem::UserInterface {
public:
    void showMessage(KvWindowContext* owner, const char* text, const char* caption,
                     bool warning) override;
    bool showQuestion(KvWindowContext* owner, const char* text, const char* caption) override;
    void* loadCursor(KvSystem::CursorType type) override;
    void showCursor(bool show) override;
    void getDisplayDevices(KvDisplayDeviceTable& devices) override;
    bool getCurrentDisplayMode(KvDisplayMode& mode, const KvDisplayDevice& device) override;
    bool setDisplayMode(const KvDisplayMode& mode, const KvDisplayDevice& device) override;
    void getDisplayModes(KvDisplayModeList& list, const KvDisplayDevice& device) override;
};

#endif
