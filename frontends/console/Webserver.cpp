/*
 * Builds the console server's configuration and routes the engine's log output. Each setting comes
 * from a constructor argument when one is given; otherwise it is read from cfg/init.txt. The
 * object then hands itself to the engine as its OstrelControl and starts the engine. Error lines
 * pass through a repeat folder before they reach error.log and standard output. Other levels go to
 * standard output only, filtered by logLevel. Both output paths write while holding outputLock, so
 * lines written by different engine threads never interleave. onScriptDone counts finished scripts
 * and stops the engine once a negative autoFinish count is reached.
 */
#include "frontends/console/Webserver.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "http/OstrelProduct.h"
#include "kvbase/core/KvFormattedString.h"
#include "kvbase/core/KvString.h"
#include "kvbase/system/KvDate.h"
#include "kvbase/system/KvFile.h"
#include "kvbase/system/KvInitFile.h"

Webserver::Webserver(const char* host, int port, const char* docPath, int logLevel,
                     const char* openURL, int autoFinish, const char* fallbackScript)
    : logLevel(logLevel), scriptCount(0) {
    KvInitFile init;
    // If cfg/init.txt is missing, this throws before anything is configured. The exception reaches
    // main, which prints the single "File not found" line and writes nothing to standard output.
    init.open(INIT_FILE, "=");

    auto text = [&init](const char* option, const char* key) -> KvString {
        return option != nullptr && *option != '\0' ? KvString(option)
                                                    : KvString(init.getValue(key));
    };
    config.host = text(host, "httpHost");
    // Only 0 falls back. A negative value such as -1 (a request count) is kept as given.
    config.port = port != 0 ? port : init.getIntValue("httpPort");
    config.docPath = text(docPath, "docPath");
    config.openURL = text(openURL, "startURL");
    config.autoFinish = autoFinish != 0 ? autoFinish : init.getIntValue("autoFinish");
    config.fallbackScript = text(fallbackScript, "fallbackScript");
    // An empty or missing cgiPath leaves the configuration's own search path untouched.
    if (!KvString(init.getValue("cgiPath")).isEmpty()) {
        config.cgiSearchPath = init.getValue("cgiPath");
    }
    config.cgiPassAuthorization = init.getIntValue("cgiPassAuthorization") != 0;
    config.serveHiddenFiles = init.getIntValue("serveHiddenFiles") != 0;
    // Time limits in seconds; empty or 0 keeps the built-in one.
    const auto seconds = [&init](const char* key, KvULong& ms) {
        const int value = init.getIntValue(key);
        if (value > 0) {
            // The value is widened before it is multiplied, so a large count of seconds cannot
            // overflow int. For example, 2 becomes 2000 ms.
            ms = static_cast<KvULong>(value) * 1000u;
        }
    };
    seconds("headTimeout", config.headTimeoutMs);
    seconds("sendTimeout", config.sendTimeoutMs);
    seconds("bodyTimeout", config.recvTimeoutMs);
    seconds("cgiTimeLimit", config.cgiTimeLimitMs);
    // Capacity; empty or 0 keeps the built-in one.
    if (init.getIntValue("maxConnections") > 0) {
        config.maxConnections = static_cast<KvULong>(init.getIntValue("maxConnections"));
    }
    if (init.getIntValue("listenBacklog") > 0) {
        config.listenBacklog = init.getIntValue("listenBacklog");
    }

    config.applyDefaults();

    // The engine must be configured before start; this constructor is the only place where
    // configure is called.
    engine.configure(this, config);
    engine.start();
}

Webserver::~Webserver() {
    engine.stop(true, 0);
    writeErrors(nullptr, true); // repeats still held back
}

void Webserver::start() {
    engine.start();
}

void Webserver::stop() {
    engine.stop(true, 1000);
}

void Webserver::restart() {
    stop();
    start();
}

void Webserver::onStarted() {
    KvFormattedString text("%s running ...", OstrelProduct::NAME);
    log(text, LOG_ENGINE);
}

void Webserver::onStopped() {
    log("Webserver stopped", LOG_ENGINE);
}

void Webserver::onException(const KvException& e) {
    log(e.toString(), LOG_ERROR);
}

bool Webserver::isLogged(int level) const {
    if (level == LOG_ERROR) {
        return true;
    }
    // With logLevel 1, a level-2 notice is dropped but level 1 is printed. Header blocks print
    // only at logLevel LOG_HEADERS or above, and errors print at every level.
    return level == LOG_HEADERS ? logLevel >= LOG_HEADERS : level <= logLevel;
}

void Webserver::log(const char* text, int level) {
    if (text == nullptr) {
        text = "";
    }
    if (level == LOG_ERROR) {
        writeErrors(text);
        return;
    }
    // Repeats of an error held back for longer than their window are counted now.
    if (errorRepeats.isHolding()) {
        writeErrors(nullptr);
    }
    if (!isLogged(level)) {
        return;
    }
    // A header block is framed by line breaks and carries no date. Every other line has the form
    // "date : text".
    const KvString line = level == LOG_HEADERS
                              ? KvFormattedString::formatUnbounded("\n%s\n", text)
                              : KvFormattedString::formatUnbounded(
                                    "%s : %s\n", KvDate().format(KvDate::ASCTIME).c_str(), text);
    std::lock_guard<std::mutex> lock(outputLock);
    writeAll(STDOUT_FILENO, line.c_str(), line.length());
}

void Webserver::writeErrors(const char* text, bool closing) {
    // The date is formatted before the lock is taken, so no other writer waits on it.
    const KvString date = KvDate().format(KvDate::ASCTIME);
    // Folding and writing under one lock, so that the file keeps the order of the folding.
    std::lock_guard<std::mutex> lock(outputLock);
    std::vector<KvString> lines;
    if (text != nullptr) {
        // The folder decides which lines go out now, and the loop below writes each of them. When
        // text repeats the error it is holding, the list can be empty.
        lines = errorRepeats.take(text);
    } else {
        const KvString held = closing ? errorRepeats.flush() : errorRepeats.takeDue();
        if (!held.isEmpty()) {
            lines.push_back(held);
        }
    }
    for (const KvString& entry : lines) {
        try {
            KvFile file;
            // The file is opened again for each line. The test shows that earlier content of
            // error.log is kept.
            file.create(ERROR_LOG, true);
            file.writeln(KvFormattedString::formatUnbounded("%s: %s", date.c_str(), entry.c_str()));
        } catch (KvException&) {
            // The console line below still reports the error.
        }
        // This writes directly instead of calling log(). outputLock is already held, and
        // std::mutex is not recursive, so calling log() here would deadlock.
        if (LOG_ERROR <= logLevel) {
            const KvString line =
                KvFormattedString::formatUnbounded("%s : %s\n", date.c_str(), entry.c_str());
            writeAll(STDOUT_FILENO, line.c_str(), line.length());
        }
    }
}

void Webserver::onCommand(int) {}

void Webserver::onScriptDone() {
    // fetch_add returns the count before this script, so adding 1 gives this script's number. The
    // first script to finish gets 1.
    const int64_t count = static_cast<int64_t>(scriptCount.fetch_add(1)) + 1;
    // autoFinish -2 gives a limit of 2. A positive autoFinish (seconds) gives a negative limit, so
    // that mode never stops here.
    const int64_t limit = -static_cast<int64_t>(config.autoFinish);
    // Only the request that reaches the limit finishes, so the message appears once.
    if (limit > 0 && count == limit) {
        log(KvFormattedString("Auto finish after %lld request(s)", static_cast<long long>(limit)),
            LOG_FRONTEND);
        stop();
    }
}

void Webserver::writeAll(int fd, const char* text, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        // Any error other than EINTR drops the rest of the line silently.
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // A short write advances past the bytes written and retries with the remainder.
        text += n;
        length -= static_cast<size_t>(n);
    }
}
