/*
 * A test OstrelControl whose start, stop, restart and onCommand do nothing, while the other
 * callbacks are recorded. The fields are public, so a test may read them directly, but it has to
 * hold `lock` while the engine can still report.
 */
#ifndef TESTING_ENGINECONTROL_H
#define TESTING_ENGINECONTROL_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "server/OstrelControl.h"

// Control that counts what the engine reports and lets a test react to a finished script.
class EngineControl final : public OstrelControl {
public:
    // These four overrides do nothing, so the engine's requests to start, stop, restart or run a
    // command have no effect.
    void start() override {}
    void stop() override {}
    void restart() override {}
    void onStarted() override;
    void onStopped() override;
    void onException(const KvException& e) override;
    void log(const char* text, int level) override;
    void onCommand(int) override {}
    void onScriptDone() override;

    bool waitStopped(int count, std::chrono::milliseconds timeout);
    int getScriptsDone();
    size_t exceptionCount();
    int getStopped();
    bool hasLog(const std::string& text, int level);
    // Everything reported so far, for failure messages.
    std::string dump();

    std::mutex lock;
    std::condition_variable cv;
    int started = 0;
    int stopped = 0;
    int scriptsDone = 0;
    // Set by onStopped to the time of the latest stop.
    std::chrono::steady_clock::time_point stoppedAt;
    std::vector<std::pair<std::string, int>> logs;
    std::vector<std::string> exceptions;
    // Runs on whichever thread calls onScriptDone, outside `lock`.
    std::function<void()> onScript;
};

#endif
