#include <QApplication>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <vector>

#include "frontends/gui/SessionEnd.h"
#include "kvbase/gui/KvWindow.h"
#include "kvbase/gui/tests/GuiTestSupport.h"

namespace {

class EndRecorder : public KvWindow::EventHandler {
public:
    int ends = 0;
    LRESULT onWindowMessage(HWND, UINT message, WPARAM, LPARAM) override {
        ends += message == WM_QUERYENDSESSION ? 1 : 0;
        return 0;
    }
};

} // namespace

// Each of the three signals (blocked by the test program's main, as by the real one) becomes
// one WM_QUERYENDSESSION; the program does not die of it.
TEST(SessionEnd, SignalBecomesEndSessionMessage) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        EndRecorder recorder;
        KvWindow window;
        window.create(nullptr, "session", &recorder, KvWindow::StyleFramed, 0, 0, 50, 50);
        {
            SessionEnd end(window.getWindowHandle());
            ::kill(::getpid(), signal);
            EXPECT_TRUE(guitest::waitFor([&] { return recorder.ends == 1; }));
            QApplication::processEvents();
            EXPECT_EQ(1, recorder.ends);
        }
        window.destroy();
    }
}
