/*
 * Records a KvWindow's event handler calls for tests. Each callback becomes a short text in calls,
 * such as "ldown 3,4 +source", and each message passed to onWindowMessage is appended to seen.
 * interceptMessage with interceptResult, and eraseResult, decide what the handler returns. onCall
 * lets a test act from inside a callback. clear empties both lists but keeps these settings.
 */
#ifndef KVBASE_GUI_TESTS_RECORDINGHANDLER_H
#define KVBASE_GUI_TESTS_RECORDINGHANDLER_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kvbase/gui/KvWindow.h"

namespace guitest {

// Writes every handler call into calls, one short text each; messages that reach
// onWindowMessage go to seen. intercept answers one message with a result of its own.
class RecordingHandler : public KvWindow::EventHandler {
public:
    std::vector<std::string> calls;
    std::vector<UINT> seen;
    // With the defaults every message gets 0 back, because a match would also return 0.
    UINT interceptMessage = 0;
    LRESULT interceptResult = 0;
    // Returned from onWindowEraseBackground for every erase call.
    bool eraseResult = false;
    // Runs inside the named call, after it is recorded.
    std::function<void(const std::string&)> onCall;

    void onWindowCreate() override { add("create"); }
    void onWindowMouseEnter() override { add("enter"); }
    void onWindowMouseLeave() override { add("leave"); }
    void onWindowMouseMove(int x, int y, void* s) override { add(pos("move", x, y, s)); }
    void onWindowMouseLeftDown(int x, int y, void* s) override { add(pos("ldown", x, y, s)); }
    void onWindowMouseLeftDoubleClick(int x, int y, void* s) override { add(pos("ldbl", x, y, s)); }
    void onWindowMouseLeftUp(int x, int y, void* s) override { add(pos("lup", x, y, s)); }
    void onWindowMouseRightDown(int x, int y, void* s) override { add(pos("rdown", x, y, s)); }
    void onWindowMouseRightUp(int x, int y, void* s) override { add(pos("rup", x, y, s)); }
    void onWindowKeyPressed(int key) override { add("key " + std::to_string(key)); }
    void onWindowRestore() override { add("restore"); }
    // A null context is recorded as "paint-nodc", e.g. "paint-nodc 0,0,40,20"; otherwise it reads
    // "paint 0,0,40,20".
    void onWindowRestore(HDC dc, const RECT& r) override {
        add(std::string(dc != nullptr ? "paint " : "paint-nodc ") + std::to_string(r.left) + "," +
            std::to_string(r.top) + "," + std::to_string(r.right) + "," + std::to_string(r.bottom));
    }
    bool onWindowEraseBackground(HDC dc) override {
        add(dc != nullptr ? "erase" : "erase-nodc");
        return eraseResult;
    }
    void onWindowRestoreNoClient(HDC) override { add("ncpaint"); }
    void onWindowClose() override { add("close"); }
    void onWindowDestroy() override { add("destroy"); }
    void onWindowTimerTick() override { add("timer"); }
    void onWindowUserMessage(void* a, void* b) override {
        char text[64];
        // The pointer text is cut off at 63 characters; how %p prints a pointer depends on the
        // platform.
        std::snprintf(text, sizeof text, "user %p %p", a, b);
        add(text);
    }
    void onWindowResize(KvULong w, KvULong h) override {
        add("resize " + std::to_string(w) + "x" + std::to_string(h));
    }
    LRESULT onWindowMessage(HWND, UINT message, WPARAM, LPARAM) override {
        seen.push_back(message);
        return message == interceptMessage ? interceptResult : 0;
    }

    // Only the records are emptied; the intercept settings, eraseResult and onCall stay as they
    // are.
    void clear() {
        calls.clear();
        seen.clear();
    }

private:
    // Appends " +source" only when a source pointer is given, e.g. "rup 5,6 +source".
    static std::string pos(const char* what, int x, int y, void* source) {
        return std::string(what) + " " + std::to_string(x) + "," + std::to_string(y) +
               (source != nullptr ? " +source" : "");
    }
    void add(const std::string& call) {
        // Recorded before onCall runs, so the callback already finds its own entry at the end of
        // calls.
        calls.push_back(call);
        if (onCall) {
            onCall(call);
        }
    }
};

} // namespace guitest

#endif
