// The desktop program: one window to set up and start the server, an icon in the notification
// area while it runs, errors in error.log.

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

#include <filesystem>
#include <memory>

#include "frontends/gui/DlgMain.h"
#include "frontends/gui/DlgMainResources.h"
#include "frontends/gui/SessionEnd.h"
#include "frontends/gui/SingleInstance.h"
#include "frontends/gui/WorkingFolder.h"
#include "http/OstrelProduct.h"
#include "kvbase/core/KvException.h"
#include "kvbase/gui/platform/KvwDispatcher.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/system/KvSystem.h"
#include "kvbase/system/KvSystemInfo.h"

#ifndef OSTREL_DATA_FROM_PROGRAM
#define OSTREL_DATA_FROM_PROGRAM "../share/ostrel"
#endif

namespace {

// Start-up failed or the program ended by an error.
constexpr int EXIT_FAILED = 1;

// The plain box of the program start; also on standard error, which is all there is when no
// display could be opened.
void showError(const KvException& e) {
    const KvString text = e.withReason(e.toString());
    std::fprintf(stderr, "Error: %s\n", text.c_str());
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr ||
        kvw::isFallbackPlatform()) {
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, "Error", QString::fromUtf8(text.c_str()), QMessageBox::Ok);
    box.exec();
}

void run() {
    const KvString& programFolder = g_systemInfo.getProgramDirectory();
    const std::filesystem::path seed =
        std::filesystem::path(programFolder.c_str()) / OSTREL_DATA_FROM_PROGRAM;
    KvSystem::setCurrentDirectory(WorkingFolder::choose(programFolder, seed.c_str()));
    registerDlgMainResources();

    std::unique_ptr<SessionEnd> sessionEnd;
    {
        DlgMain dialog(nullptr);
        try {
            dialog.show(false);
        } catch (const KvException&) {
            // A start that failed has shown why and ended the dialog already.
            if (!dialog.hasQuit()) {
                throw;
            }
        }
        if (!dialog.hasQuit() || kvw::IsWindow(dialog.getWindowHandle())) {
            sessionEnd = std::make_unique<SessionEnd>(dialog.getWindowHandle());
            KvSystem::messageLoop(dialog.getWindowHandle(), 0);
        }
    }
    // Kept until the engine is down, so that a second signal still ends a slow shutdown.
    sessionEnd.reset();
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread exists, so that every thread inherits the mask (the engine's and PHP's
    // included) and only the GUI thread reads these signals.
    SessionEnd::blockSignals();
    const SingleInstance instance;

    int exitCode = 0;
    try {
        KvSystem::startup(OstrelProduct::SERVER_TEXT, argc, argv);
        if (instance.isAlreadyRunning()) {
            KvSystem::showMessage(nullptr, DlgMain::TEXT_STILL_RUNNING, "Info", true);
        } else {
            run();
        }
    } catch (const KvException& e) {
        showError(e);
        exitCode = EXIT_FAILED;
    }
    try {
        KvSystem::shutdown();
    } catch (const KvException&) {
        // Nothing left to report to.
    }
    return exitCode;
}
