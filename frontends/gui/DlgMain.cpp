#include "frontends/gui/DlgMain.h"

#include <QFileDialog>
#include <QWidget>

#include "frontends/gui/AutostartEntry.h"
#include "frontends/gui/TrayIcon.h"
#include "frontends/gui/WorkingFolder.h"
#include "http/OstrelProduct.h"
#include "kvbase/core/KvException.h"
#include "kvbase/gui/platform/KvwGdi.h"
#include "kvbase/gui/platform/KvwLoop.h"
#include "kvbase/gui/platform/KvwMenu.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwTray.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/system/KvDesktop.h"
#include "kvbase/system/KvSystem.h"
#include "kvbase/system/KvSystemInfo.h"

namespace {

KvString autostartPath() {
    return AutostartEntry::pathIn(WorkingFolder::userConfigFolder());
}

} // namespace

DlgMain::DlgMain(KvWindowContext* parent)
    : KvDialog(parent, TEMPLATE_ID), autostart(false), restartPending(false), exitAttempts(0),
      trayAdded(false), quitting(false) {
    mapper.setContext(this);
}

DlgMain::~DlgMain() {
    stopEngine();
}

void DlgMain::stopEngine() {
    // Nothing the engine's threads report may reach the window from here on.
    status.close();
    if (thread.isActive()) {
        thread.join(EXIT_WAIT_MS + 1000);
    }
    try {
        server.stop(true, EXIT_WAIT_MS);
    } catch (const KvException&) {
        // The engine is going either way.
    }
}

bool DlgMain::isTrayIconShown() const {
    return kvw::IsTrayIconShown(getWindowHandle(), ICON_ID) != FALSE;
}

void DlgMain::postCommand(KvULong id) {
    kvw::PostMessageA(getWindowHandle(), WM_COMMAND, MAKEWPARAM(static_cast<int>(id), 0), 0);
}

void DlgMain::onPanelCommand(KvULong id, KvULong, KvControl*) {
    try {
        switch (id) {
        case ID_CONFIGURATION:
            bringToFront();
            break;
        case ID_START: start(); break;
        case ID_STOP: stop(); break;
        case ID_BROWSE: browseDocPath(); break;
        case ID_EXIT: exitCommand(); break;
        case ID_WEBSITE: KvDesktop::open(WEBSITE_URL); break;
        case ID_SHOW_LOG:
            KvDesktop::open(errorLog.getPath());
            break;
        case IDOK:
            // Return: only one of the two can be pressed at a time.
            if (startButton.isWindowEnabled()) {
                start();
            } else if (stopButton.isWindowEnabled()) {
                stop();
            }
            break;
        case IDCANCEL:
            putAway();
            break;
        default:
            break;
        }
    } catch (const KvException& e) {
        reportError(e.withReason(e.getMessage()));
        KvSystem::showException(this, e);
    }
}

void DlgMain::onDialogCreate() {
    try {
        loadSettings();
        setIcon(ICON_ID);
        setWindowText(OstrelProduct::NAME);
        addTray();

        trayMenu.create();
        trayMenu.addItem(ID_CONFIGURATION, "Configuration");
        trayMenu.addItem(ID_SHOW_LOG, "Show error log");
        trayMenu.addItem(ID_WEBSITE, "Website of Ostrel");
        trayMenu.addSeparator();
        trayMenu.addItem(ID_EXIT, "Exit Ostrel");
        menuBar.create();
        menuBar.addSubMenu(trayMenu.getMenuHandle(), "");

        startButton.create(this, "btSart", ID_START);
        stopButton.create(this, "btStop", ID_STOP);
        stopButton.enableWindow(false);

        mapper.mapText(ID_HOST, config.host);
        // The port is a 32-bit signed field; the form reads and writes it as unsigned.
        mapper.mapUnsigned(ID_PORT, reinterpret_cast<KvULong&>(config.port));
        mapper.mapText(ID_DOC_PATH, config.docPath);
        mapper.mapText(ID_STATUS, statusText);
        mapper.mapCheckBox(ID_AUTOSTART, autostart);
        mapper.setReadOnly(ID_STATUS, true);
        mapper.setRequired(ID_HOST, true);
        mapper.setRequired(ID_PORT, true);
        mapper.updateControls();

        status.setWindow(getWindowHandle(), STATUS_MESSAGE);

        const bool autostarted =
            g_systemInfo.getCommandLine().indexOf(AutostartEntry::ARGUMENT) >= 0;
        if (autostarted) {
            kvw::SendMessageA(getWindowHandle(), WM_COMMAND, MAKEWPARAM(ID_START, 0), 0);
            // Hidden only where an icon can bring it back.
            if (!isTrayIconShown()) {
                minimizeWindow();
            }
        } else {
            showWindow();
        }
    } catch (const KvException& e) {
        KvSystem::showException(this, e);
        quitApplication();
    }
}

void DlgMain::addTray() {
    for (int attempt = 1; attempt <= TRAY_ATTEMPTS && !trayAdded; attempt++) {
        // A fresh icon each time: adding gives the handle up.
        HICON icon = kvw::LoadIconA(static_cast<HINSTANCE>(KvSystem::getInstance()),
                                    MAKEINTRESOURCEA(ICON_ID));
        trayAdded = addTrayIcon(getWindowHandle(), ICON_ID, icon, OstrelProduct::NAME);
        if (!trayAdded && attempt < TRAY_ATTEMPTS) {
            KvSystem::sleepMs(trayPauseMs);
        }
    }
    if (!trayAdded) {
        // A desktop without a notification area is common here: the program runs on and the
        // icon appears when an area does; meanwhile the window is never hidden.
        log(TEXT_NO_TRAY, LOG_ERROR);
    }
}

void DlgMain::bringToFront() {
    restoreWindow();
    // Raised and active, yet not kept on top: a box of another program, the second instance's
    // among them, must be able to open above it.
    setForegroundWindow(false);
    kvw::widgetOf(getWindowHandle())->activateWindow();
}

void DlgMain::putAway() {
    if (isTrayIconShown()) {
        hideWindow();
    } else {
        minimizeWindow();
    }
}

void DlgMain::onDialogClose() {
    if (isTrayIconShown()) {
        hideWindow();
    } else {
        // Nothing would be left to bring the window back or to end the program with.
        exitCommand();
    }
}

LRESULT DlgMain::onWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == STATUS_MESSAGE) {
        applyStatusChanges();
        return 0;
    }
    if (message == TRAY_MESSAGE) {
        try {
            if (lParam == WM_LBUTTONDBLCLK) {
                bringToFront();
            } else if (lParam == WM_RBUTTONDOWN) {
                showTrayMenu();
                return 1;
            }
        } catch (const KvException& e) {
            KvSystem::showException(this, e);
        }
    } else if (message == WM_QUERYENDSESSION) {
        quitApplication();
    }
    return KvDialog::onWindowMessage(window, message, wParam, lParam);
}

void DlgMain::applyStatusChanges() {
    for (const StatusQueue::Change& change : status.take()) {
        switch (change.kind) {
        case StatusQueue::Change::STATUS:
            statusText = change.text;
            mapper.updateControl(ID_STATUS);
            setTrayTip(getWindowHandle(), ICON_ID, statusText);
            break;
        case StatusQueue::Change::STARTED:
            startButton.enableWindow(false);
            stopButton.enableWindow(true);
            break;
        case StatusQueue::Change::STOPPED:
            startButton.enableWindow(true);
            stopButton.enableWindow(false);
            break;
        }
    }
}

void DlgMain::start() {
    if (!mapper.validate()) {
        KvSystem::showMessage(this, TEXT_CHECK_FIELDS, "Information", false);
        return;
    }
    mapper.updateValues();
    if (server.isRunning()) {
        return;
    }
    log(TEXT_STARTING, LOG_FRONTEND);
    server.configure(this, config);
    server.start();
}

void DlgMain::stop() {
    if (server.isRunning()) {
        log(TEXT_STOPPING, LOG_FRONTEND);
        server.stop(false, 0);
    }
}

void DlgMain::restart() {
    if (!server.isRunning()) {
        postCommand(ID_START);
    } else {
        restartPending = true;
        postCommand(ID_STOP);
    }
}

void DlgMain::onStarted() {
    status.push(StatusQueue::Change::STARTED);
    log(TEXT_RUNNING, LOG_FRONTEND);
}

void DlgMain::onStopped() {
    status.push(StatusQueue::Change::STOPPED);
    log(TEXT_STOPPED, LOG_FRONTEND);
    if (restartPending.exchange(false)) {
        postCommand(ID_START);
    }
}

void DlgMain::onException(const KvException& e) {
    reportError(e.withReason(e.toString()));
}

void DlgMain::reportError(const char* text) {
    log(text, LOG_ERROR);
    status.push(StatusQueue::Change::STATUS, errorLog.notice());
}

void DlgMain::log(const char* text, int level) {
    // The engine's own levels (0, 2, 3) pass here for every request: no lock, no work, but for
    // a count of repeated errors whose minute has passed.
    errorLog.writeDue();
    if (level == LOG_FRONTEND) {
        status.push(StatusQueue::Change::STATUS, text);
    } else if (level == LOG_ERROR) {
        // Standard error of a CGI program, a failed request, a missing notification area: the
        // server itself is fine, so the status line stays as it is.
        errorLog.append(text);
    }
}

void DlgMain::onCommand(int code) {
    switch (code) {
    case COMMAND_START: start(); break;
    case COMMAND_STOP: stop(); break;
    case COMMAND_RESTART: restart(); break;
    default: break;
    }
}

void DlgMain::onScriptDone() {}

void DlgMain::loadSettings() {
    if (settings.load(config)) {
        autostart = AutostartEntry::isSet(autostartPath());
    }
    config.applyDefaults();
}

void DlgMain::saveSettings() {
    try {
        mapper.updateValues();
    } catch (const KvException&) {
        // The fields keep their last values.
    }
    if (settings.save(config)) {
        AutostartEntry::set(autostartPath(), autostart, g_systemInfo.getProgramFilename());
    }
}

void DlgMain::browseDocPath() {
    QWidget* owner = kvw::widgetOf(getWindowHandle());
    const QString chosen = QFileDialog::getExistingDirectory(
        owner, "Select Document Path", QString::fromUtf8(config.docPath.c_str()),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (!chosen.isEmpty()) {
        config.docPath = chosen.toUtf8().constData();
        mapper.updateControl(ID_DOC_PATH);
    }
}

void DlgMain::showTrayMenu() {
    POINT cursor{};
    kvw::GetCursorPos(&cursor);
    // The popup grabs the pointer itself, so a click elsewhere closes it without the window
    // coming to the front (it may well be hidden).
    kvw::TrackPopupMenu(kvw::GetSubMenu(menuBar.getMenuHandle(), 0), TPM_RIGHTALIGN, cursor.x,
                        cursor.y, 0, getWindowHandle(), nullptr);
    kvw::PostMessageA(getWindowHandle(), WM_NULL, 0, 0);
}

void DlgMain::quitApplication() {
    quitting = true;
    saveSettings();
    removeTrayIcon(getWindowHandle(), ICON_ID);
    close(0);
    kvw::PostQuitMessage(0);
}

void DlgMain::exitCommand() {
    if (exitAttempts < EXIT_ATTEMPTS && server.isRunning()) {
        // The previous waiter posted this command as its last act and may not have returned
        // yet; a thread still running cannot be started again.
        if (thread.isActive()) {
            thread.join(EXIT_WAIT_MS);
        }
        if (thread.start(this)) {
            return;
        }
    }
    quitApplication();
}

void DlgMain::run() {
    exitAttempts++;
    waitForEngineStop();
    postCommand(ID_EXIT);
}

void DlgMain::waitForEngineStop() {
    try {
        server.stop(true, EXIT_WAIT_MS);
    } catch (...) {
        // The next exit command decides.
    }
}
