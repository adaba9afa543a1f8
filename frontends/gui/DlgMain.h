#ifndef FRONTENDS_GUI_DLGMAIN_H
#define FRONTENDS_GUI_DLGMAIN_H

#include <atomic>

#include "frontends/gui/ControlMapper.h"
#include "frontends/gui/ErrorLog.h"
#include "frontends/gui/GuiSettings.h"
#include "frontends/gui/StatusQueue.h"
#include "kvbase/core/KvString.h"
#include "kvbase/gui/KvControlButton.h"
#include "kvbase/gui/KvDialog.h"
#include "kvbase/gui/KvMenu.h"
#include "kvbase/net/KvRunable.h"
#include "server/Ostrel.h"
#include "server/OstrelConfig.h"
#include "server/OstrelControl.h"

// The desktop program's window: host, port, document path and autostart, Start and Stop, a
// status line; and the owner of the engine, whose reports it shows. Return presses Start or Stop,
// whichever is enabled; Escape puts the window away: hidden where the tray icon can bring it back,
// else minimised. Its close box hides it too, but without a notification area it ends the program
// as the tray's exit entry does.
//
// Threads: the dialog, its commands and the tray live on the GUI thread. The engine calls
// log, onStarted, onStopped and onException from its own threads, several at once; those never
// wait for the GUI thread: they write error.log (under its lock) and queue the change for the
// window (StatusQueue), which applies it in order. The exit waiter (run) stops the engine on a
// thread of its own and answers with a posted command.
//
// Ownership: the dialog owns the engine and stops it, and the exit waiter, before any of its
// members goes.
class DlgMain : public KvDialog, public OstrelControl, public KvRunable {
public:
    static constexpr KvULong TEMPLATE_ID = 101;
    static constexpr KvULong ICON_ID = 102;

    // Dialog items and commands.
    static constexpr KvULong ID_CONFIGURATION = 1000;
    static constexpr KvULong ID_START = 1001;
    static constexpr KvULong ID_HOST = 1002;
    static constexpr KvULong ID_PORT = 1003;
    static constexpr KvULong ID_DOC_PATH = 1004;
    static constexpr KvULong ID_STATUS = 1007;
    static constexpr KvULong ID_STOP = 1008;
    static constexpr KvULong ID_AUTOSTART = 1009;
    static constexpr KvULong ID_BROWSE = 1010;
    static constexpr KvULong ID_EXIT = 1099;
    static constexpr KvULong ID_WEBSITE = 1100;
    static constexpr KvULong ID_SHOW_LOG = 1101;

    static constexpr const char* WEBSITE_URL = "https://ostrel.org/";
    static constexpr const char* TEXT_STILL_RUNNING =
        "Ostrel is still running.\r\nPlease check the Taskbar Icon.";
    static constexpr const char* TEXT_CHECK_FIELDS = "Please check marked fields.";
    static constexpr const char* TEXT_NO_TRAY = "Cannot create Ostrel taskbar icon.";
    static constexpr const char* TEXT_STARTING = "Webserver starting ...";
    static constexpr const char* TEXT_STOPPING = "Webserver stopping ...";
    static constexpr const char* TEXT_STOPPED = "Webserver stopped";
    static constexpr const char* TEXT_RUNNING = "Ostrel with PHP 5.4.3 running ...";

    static constexpr int TRAY_ATTEMPTS = 5;
    static constexpr KvULong TRAY_PAUSE_MS = 500;
    static constexpr KvULong EXIT_ATTEMPTS = 3;
    static constexpr KvULong EXIT_WAIT_MS = 5000;

    // Makes the dialog object for template 101; the window comes with show(false).
    explicit DlgMain(KvWindowContext* parent);
    // Stops the exit waiter and the engine before anything they use goes.
    ~DlgMain() override;

    void onPanelCommand(KvULong id, KvULong code, KvControl* control) override;
    void onDialogCreate() override;
    void onDialogClose() override;
    LRESULT onWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    void start() override;
    void stop() override;
    void restart() override;
    void onStarted() override;
    void onStopped() override;
    void onException(const KvException& e) override;
    void log(const char* text, int level) override;
    void onCommand(int code) override;
    void onScriptDone() override;

    // What the tests look at.
    const OstrelConfig& getConfig() const { return config; }
    const KvString& getStatusText() const { return statusText; }
    bool isServerRunning() const { return server.isRunning(); }
    KvULong getServerPort() const { return server.getLocalPort(); }
    bool isTrayIconShown() const;
    // The program was told to end (its window may already be gone).
    bool hasQuit() const { return quitting; }

protected:
    // Closes the way from the engine's threads to the window, then stops the exit waiter and
    // the engine. The destructor starts with it; a subclass whose log() uses members of its
    // own calls it first in its destructor. Again does no harm.
    void stopEngine();

    void run() override;
    // The exit waiter's wait for the engine (at most EXIT_WAIT_MS); tests stand in an engine
    // that never stops.
    virtual void waitForEngineStop();

    // The pause between two tray attempts; tests without a tray host shorten it.
    KvULong trayPauseMs = TRAY_PAUSE_MS;

private:
    // Posted to the window when the engine's threads queued changes.
    static constexpr UINT STATUS_MESSAGE = WM_APP + 1;

    void loadSettings();
    void saveSettings();
    void browseDocPath();
    void showTrayMenu();
    void quitApplication();
    void exitCommand();
    void addTray();
    // Shown from the tray: restored, raised and active.
    void bringToFront();
    // Escape: hidden where the tray icon can bring it back, else minimised.
    void putAway();
    // An error of the server itself: logged, and the status line points at the log.
    void reportError(const char* text);
    void applyStatusChanges();
    void postCommand(KvULong id);

    ControlMapper mapper;
    Ostrel server;
    OstrelConfig config;
    bool autostart;
    std::atomic<bool> restartPending;
    KvControlButton startButton;
    KvControlButton stopButton;
    // GUI thread only: the engine's texts reach it through `status`.
    KvString statusText;
    std::atomic<KvULong> exitAttempts;
    KvMenu menuBar;
    KvMenu trayMenu;

    GuiSettings settings;
    ErrorLog errorLog;
    StatusQueue status;
    // Whether a notification area showed the icon at the start.
    bool trayAdded;
    bool quitting;
};

#endif
