#ifndef FRONTENDS_CONSOLE_WEBSERVER_H
#define FRONTENDS_CONSOLE_WEBSERVER_H

#include <atomic>
#include <cstdint>
#include <mutex>

#include "kvbase/core/KvException.h"
#include "server/Ostrel.h"
#include "server/OstrelConfig.h"
#include "server/OstrelControl.h"
#include "server/RepeatFolder.h"

// The console's owner of the engine: builds the configuration from the options and
// cfg/init.txt, starts the engine and prints its log. Log lines may come from every engine
// thread at once; each one leaves in a single write.
class Webserver : public OstrelControl {
public:
    static constexpr const char* INIT_FILE = "cfg/init.txt";
    static constexpr const char* ERROR_LOG = "error.log";

    // Texts and numbers: empty or 0 means "not given" and falls back to cfg/init.txt, then to
    // the built-in defaults. Starts the engine; every failure (a missing cfg/init.txt, a port
    // that cannot be bound, a fallback script that is not there) passes to the caller with the
    // engine stopped.
    Webserver(const char* host, int port, const char* docPath, int logLevel, const char* openURL,
              int autoFinish, const char* fallbackScript = nullptr);
    // Kills a listener that is still running, then ends PHP's process-wide state; a count of
    // repeated errors still held back goes to error.log.
    ~Webserver();

    Webserver(const Webserver&) = delete;
    Webserver& operator=(const Webserver&) = delete;

    void start() override;
    void stop() override;
    void restart() override;
    void onStarted() override;
    void onStopped() override;
    void onException(const KvException& e) override;
    void log(const char* text, int level) override;
    bool isLogged(int level) const override;
    void onCommand(int code) override;
    void onScriptDone() override;

    const OstrelConfig& getConfig() const { return config; }
    Ostrel& getEngine() { return engine; }
    int32_t getScriptCount() const { return scriptCount.load(); }

private:
    // Writes all of text to the descriptor, retrying after interruptions and short writes.
    static void writeAll(int fd, const char* text, size_t length);
    // Error lines to error.log and to the console: text folded with its repeats; without text,
    // the count of repeats held back, once their window has passed or, closing, at once.
    void writeErrors(const char* text, bool closing = false);

    OstrelConfig config;
    Ostrel engine;
    int32_t logLevel;
    std::atomic<int32_t> scriptCount;

    // Keeps lines whole on standard output and in error.log.
    std::mutex outputLock;
    RepeatFolder errorRepeats;
};

#endif
