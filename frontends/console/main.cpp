// The console program: starts the server from command-line options and cfg/init.txt, logs to
// standard output and ends when stopped or by itself (auto finish).

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

#include "frontends/console/Webserver.h"
#include "http/OstrelProduct.h"
#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "kvbase/core/KvString.h"
#include "kvbase/system/KvSystem.h"

namespace {

constexpr const char* USAGE =
    "Usage: ostrel_cmd\n"
    "\n"
    "--host=<host>\n"
    "--port=<port>\n"
    "--docpath=<document path>\n"
    "--loglevel=<0..3>\n"
    "--open-url=<url>\n"
    "--fallback-script=<path>\n"
    "--auto-finish=<finishcode>\n"
    "\n"
    "<finishcode>: 0=run infinite, x=x seconds, -x=x requests\n"
    "\n"
    "<loglevel>: 0=only errors, 1=default, 2=notice, 3=http headers\n"
    "\n"
    "<path>: script below the document path that answers every request naming no file,\n"
    "        for example /index.php\n"
    "\n"
    "Example:\n"
    "Start webserver on port 81, open url, finish after 1 request.\n"
    "ostrel_cmd --port=81 --open-url=http://localhost:81/myscript.php --auto-finish=-1\n"
    "\n"
    "Note: Default configuration in cfg/ directory is used.\n";

// Exit codes: the server could not start, or a second interrupt cut the shutdown short.
constexpr int EXIT_NOT_STARTED = 1;
constexpr int EXIT_SIGNAL_BASE = 128;

constexpr long STEP_MS = 1000;

struct Options {
    KvString host;
    KvString docPath;
    KvString openURL;
    KvString fallbackScript;
    int port = 0;
    int autoFinish = 0;
    int logLevel = OstrelControl::LOG_FRONTEND;
};

// atoi, but defined for every input: values beyond int saturate.
int toInt(const char* text) {
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

bool isHelp(int argc, char** argv) {
    for (int i = 0; i < argc; i++) {
        if (KvString(argv[i]).equals("--help")) {
            return true;
        }
    }
    return false;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 0; i < argc; i++) {
        KvString name;
        KvString value;
        if (!KvString(argv[i]).split("=", name, value, true)) {
            continue;
        }
        if (name.equals("--host")) {
            options.host = value;
        } else if (name.equals("--port")) {
            options.port = toInt(value);
        } else if (name.equals("--docpath")) {
            options.docPath = value;
        } else if (name.equals("--loglevel")) {
            options.logLevel = toInt(value);
        } else if (name.equals("--open-url")) {
            options.openURL = value;
        } else if (name.equals("--fallback-script")) {
            options.fallbackScript = value;
        } else if (name.equals("--auto-finish")) {
            options.autoFinish = toInt(value);
        }
    }
    return options;
}

// Waits up to `ms` for SIGINT or SIGTERM (blocked in every thread); the signal, or 0.
int waitForStopSignal(const sigset_t& signals, long ms) {
    timespec timeout{ms / 1000, (ms % 1000) * 1000000L};
    const int signal = sigtimedwait(&signals, nullptr, &timeout);
    return signal > 0 ? signal : 0;
}

// After the first stop signal: a second one ends the program at once.
void exitOnNextSignal(const sigset_t& signals) {
    std::thread([signals] {
        int signal = 0;
        while (sigwait(&signals, &signal) != 0) {
        }
        _exit(EXIT_SIGNAL_BASE + signal);
    }).detach();
}

// Runs the server until the finish condition or a stop signal.
void run(const Options& options, const sigset_t& signals) {
    auto server =
        std::make_unique<Webserver>(options.host, options.port, options.docPath, options.logLevel,
                                    options.openURL, options.autoFinish, options.fallbackScript);
    const int autoFinish = server->getConfig().autoFinish;
    int signal = 0;
    if (autoFinish == 0) {
        while (signal == 0) {
            signal = waitForStopSignal(signals, STEP_MS);
        }
    } else if (autoFinish > 0) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point end = Clock::now() + std::chrono::seconds(autoFinish);
        for (Clock::time_point now = Clock::now(); signal == 0 && now < end; now = Clock::now()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count() + 1;
            signal = waitForStopSignal(signals, left < STEP_MS ? static_cast<long>(left) : STEP_MS);
        }
        if (signal == 0) {
            server->log(KvFormattedString("Auto finish after %i seconds", autoFinish),
                        OstrelControl::LOG_FRONTEND);
        }
    } else {
        while (signal == 0 && server->getEngine().isRunning()) {
            signal = waitForStopSignal(signals, STEP_MS);
        }
    }
    if (signal != 0) {
        exitOnNextSignal(signals);
    }
    server->getEngine().stop(true, 1000);
    server.reset();
}

// "Error" boxes are one line on standard error.
void showError(const KvException& e) {
    KvString text = e.getMessage();
    text.replace('\r', ' ');
    text.replace('\n', ' ');
    KvSystem::showMessage(nullptr, text, "Error", true);
}

} // namespace

int main(int argc, char** argv) {
    // SIGINT and SIGTERM are taken by the main thread alone (sigtimedwait). Blocking them before
    // any thread exists makes every engine thread inherit the mask, and keeps them out of the
    // handlers PHP installs for its requests.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    int exitCode = 0;
    try {
        KvSystem::startup(OstrelProduct::SERVER_TEXT);
        if (isHelp(argc, argv)) {
            std::fputs(USAGE, stdout);
            std::fflush(stdout);
        } else {
            run(parseOptions(argc, argv), signals);
        }
    } catch (const KvException& e) {
        showError(e);
        exitCode = EXIT_NOT_STARTED;
    }
    try {
        KvSystem::shutdown();
    } catch (const KvException&) {
        // Nothing left to report to.
    }
    return exitCode;
}
