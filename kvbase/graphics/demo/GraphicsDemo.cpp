// A graphics window with every kind of drawable object, driven by a frame thread.
// Usage: graphics_demo [assets directory] [seconds]

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "kvbase/core/KvException.h"
#include "kvbase/graphics/demo/DemoWindow.h"
#include "kvbase/system/KvSystem.h"

int main(int argc, char** argv) {
    try {
        KvSystem::startup("GraphicsDemo", argc, argv);
        // The first argument replaces the built-in assets directory.
        const char* assets = argc > 1 ? argv[1] : OSTREL_DEMO_ASSETS;
        // A missing or non-numeric second argument gives 0, which means no time limit.
        const unsigned long seconds = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
        DemoWindow window(assets, seconds);
        window.create(nullptr, 1, 1, 0, 0, 640, 480,
                      KvSystem::getSystemInfo().getPrimaryDisplayDevice(), 0, 0);
        // A failed create leaves the handle null, and the program exits with 1.
        if (window.getWindowHandle() == nullptr) {
            return 1;
        }
        std::atomic<bool> running{true};
        // The frame thread renders about every 33 ms. It passes the time since start in seconds,
        // dividing the counter difference by 1e9.
        std::thread frames([&] {
            int64_t start = 0, now = 0;
            KvSystem::getPerformanceCounter(start);
            while (running) {
                KvSystem::getPerformanceCounter(now);
                window.renderFrame(static_cast<double>(now - start) / 1e9);
                KvSystem::sleepMs(33);
            }
        });
        // The main thread runs the message loop. Once it ends, running stops the frame thread, and
        // join comes before close so no frame renders on a closed window.
        const int code = KvSystem::messageLoop(window.getWindowHandle(), 0);
        running = false;
        frames.join();
        window.close();
        return code;
    } catch (const KvException& e) {
        std::fprintf(stderr, "graphics_demo: %s\n", e.toString().c_str());
        return 2;
    }
}
