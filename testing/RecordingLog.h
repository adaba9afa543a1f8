/*
 * Collects every logged line together with its level, behind one mutex, so that tests can read the
 * lines of one level or take them away. takeTextsAt keeps the entries of other levels in their
 * order.
 */
#ifndef TESTING_RECORDINGLOG_H
#define TESTING_RECORDINGLOG_H

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "http/HTTPLog.h"

// A log that keeps every line with its level; safe from several threads.
class RecordingLog final : public HTTPLog {
public:
    void log(const char* text, int level) override {
        std::lock_guard<std::mutex> g(lock);
        logs.emplace_back(text, level);
    }

    std::vector<std::string> textsAt(int level) {
        std::lock_guard<std::mutex> g(lock);
        std::vector<std::string> out;
        // Copies the matching lines and leaves them stored, unlike takeTextsAt.
        for (const auto& [text, l] : logs) {
            if (l == level) {
                out.push_back(text);
            }
        }
        return out;
    }
    // The lines of `level` logged since the last call.
    std::vector<std::string> takeTextsAt(int level) {
        std::lock_guard<std::mutex> g(lock);
        std::vector<std::string> out;
        std::vector<std::pair<std::string, int>> rest;
        for (auto& entry : logs) {
            if (entry.second == level) {
                out.push_back(entry.first);
            } else {
                rest.push_back(entry);
            }
        }
        // Only the lines of other levels stay, so the next call returns only lines logged after
        // this one.
        logs.swap(rest);
        return out;
    }

    std::mutex lock;
    std::vector<std::pair<std::string, int>> logs;
};

#endif
