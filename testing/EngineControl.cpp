#include "testing/EngineControl.h"

#include "kvbase/core/KvException.h"

// Records what the engine reports, under one mutex, so test threads can read the counters while
// engine threads write them. onStarted, onStopped and onScriptDone notify `cv` for waiters. The
// counters only grow, so waits compare against totals counted since construction.
void EngineControl::onStarted() {
    std::lock_guard<std::mutex> g(lock);
    started++;
    cv.notify_all();
}

void EngineControl::onStopped() {
    std::lock_guard<std::mutex> g(lock);
    stopped++;
    stoppedAt = std::chrono::steady_clock::now();
    cv.notify_all();
}

void EngineControl::onException(const KvException& e) {
    std::lock_guard<std::mutex> g(lock);
    exceptions.emplace_back(e.getMessage().c_str());
}

void EngineControl::log(const char* text, int level) {
    std::lock_guard<std::mutex> g(lock);
    logs.emplace_back(text, level);
}

// The hook is copied under the lock and run after releasing it, so a hook may call the getters,
// which take the same lock, without deadlocking.
void EngineControl::onScriptDone() {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> g(lock);
        scriptsDone++;
        hook = onScript;
    }
    if (hook) {
        hook();
    }
    // Waiters are woken after the hook has run.
    cv.notify_all();
}

// Returns false when `timeout` passes before `stopped` reaches `count`. The predicate also covers
// stops that happened before the call.
bool EngineControl::waitStopped(int count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> g(lock);
    return cv.wait_for(g, timeout, [&] { return stopped >= count; });
}

int EngineControl::getScriptsDone() {
    std::lock_guard<std::mutex> g(lock);
    return scriptsDone;
}

size_t EngineControl::exceptionCount() {
    std::lock_guard<std::mutex> g(lock);
    return exceptions.size();
}

int EngineControl::getStopped() {
    std::lock_guard<std::mutex> g(lock);
    return stopped;
}

// A log counts only when both its text and its level match exactly.
bool EngineControl::hasLog(const std::string& text, int level) {
    std::lock_guard<std::mutex> g(lock);
    for (const auto& [t, l] : logs) {
        if (l == level && t == text) {
            return true;
        }
    }
    return false;
}

std::string EngineControl::dump() {
    std::lock_guard<std::mutex> g(lock);
    std::string out;
    for (const auto& [t, l] : logs) {
        out += std::to_string(l) + ": " + t + "\n";
    }
    for (const auto& e : exceptions) {
        out += "exception: " + e + "\n";
    }
    return out;
}
