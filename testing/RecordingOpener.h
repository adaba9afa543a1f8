#ifndef TESTING_RECORDINGOPENER_H
#define TESTING_RECORDINGOPENER_H

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

// A stand-in desktop opener first on PATH while the object lives: "xdg-open" that appends each
// argument as a line to a file. Tests that make the program open something read what arrived.
class RecordingOpener {
public:
    RecordingOpener() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "opener-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a temporary folder";
            return;
        }
        dir = tmpl;
        record = (dir / "opened.txt").string();
        const std::filesystem::path script = dir / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                                     record + "'; done\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        savedPath = path != nullptr ? path : "";
        setenv("PATH", (dir.string() + ":" + savedPath).c_str(), 1);
    }
    ~RecordingOpener() {
        setenv("PATH", savedPath.c_str(), 1);
        std::filesystem::remove_all(dir);
    }
    RecordingOpener(const RecordingOpener&) = delete;
    RecordingOpener& operator=(const RecordingOpener&) = delete;

    // What was opened so far, one argument a line.
    std::string opened() const {
        std::ifstream in(record);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Waits up to three seconds for `lines` arguments to arrive, then returns them all.
    std::string waitFor(int lines) const {
        for (int i = 0; i < 300; i++) {
            std::string s = opened();
            int n = 0;
            for (char c : s) {
                n += c == '\n';
            }
            if (n >= lines) {
                return s;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return opened();
    }

    std::filesystem::path dir;
    std::string record;

private:
    std::string savedPath;
};

#endif
