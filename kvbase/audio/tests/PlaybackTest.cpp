#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kvbase/audio/KvAlsaWaveOut.h"
#include "kvbase/audio/KvEvent.h"
#include "kvbase/audio/KvMP3Sampler.h"
#include "kvbase/audio/KvWaveMsgManager.h"
#include "kvbase/audio/tests/AudioTestSupport.h"

namespace {

using namespace std::chrono_literals;

struct Finished : KvMP3SamplerEventHandler {
    std::atomic<int> started{0}, finished{0};
    void onPlayStarted(const char*, void*) override { started++; }
    void onPlayFinished(const char*, void*) override { finished++; }
};

using AlsaPlaybackTest = AudioTest;

bool endsWithin(KvMP3Sampler& s, std::chrono::seconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (s.isActive() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(2ms);
    }
    return !s.isActive();
}

} // namespace

// ALSA's file plugin needs no sound card and does not pace: the stream runs at decoding speed.
TEST_F(AlsaPlaybackTest, FileDeviceGetsEveryByte) {
    for (Media m : {CBR, MONO8}) {
        SCOPED_TRACE(format(m).name);
        std::string out = path(std::string(format(m).name) + ".out.raw");
        Finished events;
        KvMP3Sampler sampler;
        sampler.setEventHandler(&events, nullptr);
        sampler.setDeviceName(("file:'" + out + "',raw").c_str());
        sampler.play(mp3(m).c_str(), false);
        ASSERT_TRUE(endsWithin(sampler, 20s));
        EXPECT_EQ(1, events.finished);
        EXPECT_STREQ("", sampler.getLastError());
        EXPECT_TRUE(readFile(out) == reference(m)) << readFile(out).size() << " bytes";
    }
}

TEST_F(AlsaPlaybackTest, MissingDeviceIsReported) {
    testing::internal::CaptureStderr();
    Finished events;
    KvMP3Sampler sampler;
    sampler.setEventHandler(&events, nullptr);
    sampler.setDeviceName("hw:99,0");
    sampler.play(mp3(MONO8).c_str(), false);
    ASSERT_TRUE(endsWithin(sampler, 20s));
    EXPECT_EQ(1, events.started);
    EXPECT_EQ(1, events.finished);
    std::string error = sampler.getLastError().c_str();
    EXPECT_EQ(0u, error.find("hw:99,0: cannot open: ")) << error;
    // ALSA's own complaint ends up in the text, not on stderr.
    EXPECT_EQ("", testing::internal::GetCapturedStderr());

    // The device thread keeps its order: blocks written before a reset are all reported done.
    struct Count : KvWaveMsgManager::EventHandler {
        std::atomic<int> n{0};
        void onPlayNextWaveBlock() override { n++; }
    } done;
    KvAlsaWaveOut out;
    KvWaveOut::Format f{1, 2, 44100, 176400, 4, 16};
    EXPECT_FALSE(out.open("hw:99,0", f, &done));
    EXPECT_FALSE(out.write("abcd", 4));
    ASSERT_TRUE(out.open("null", f, &done));
    std::string block(16384, 'x');
    for (int i = 0; i < 20; i++) {
        ASSERT_TRUE(out.write(block.data(), 16384));
    }
    out.reset();
    out.drain();
    out.close();
    EXPECT_EQ(20, done.n);
    EXPECT_EQ(0u, out.getUnderruns());
}

TEST(KvEventTest, SurplusSignalsCountOnce) {
    KvEvent e;
    EXPECT_FALSE(e.wait(0));
    e.signal();
    e.signal();
    e.signal();
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(10));
    e.signal();
    e.clear();
    EXPECT_FALSE(e.wait(0));
    std::thread t([&] { e.signal(); });
    EXPECT_TRUE(e.wait());
    t.join();
}

TEST(KvWaveMsgManagerTest, QuickNoticesCollapse) {
    // The first call holds the thread while nine more notices arrive: they make one call.
    struct Handler : KvWaveMsgManager::EventHandler {
        std::mutex m;
        std::condition_variable cv;
        int calls = 0;
        bool release = false;
        void onPlayNextWaveBlock() override {
            std::unique_lock<std::mutex> l(m);
            calls++;
            cv.notify_all();
            cv.wait(l, [&] { return release; });
        }
    } handler;
    KvWaveMsgManager manager;
    manager.create(&handler);
    manager.notifyWaveBlockDone();
    {
        std::unique_lock<std::mutex> l(handler.m);
        ASSERT_TRUE(handler.cv.wait_for(l, 10s, [&] { return handler.calls == 1; }));
    }
    for (int i = 0; i < 9; i++) {
        manager.notifyWaveBlockDone();
    }
    {
        std::unique_lock<std::mutex> l(handler.m);
        handler.release = true;
        handler.cv.notify_all();
        ASSERT_TRUE(handler.cv.wait_for(l, 10s, [&] { return handler.calls == 2; }));
    }
    manager.close();
    EXPECT_EQ(2, handler.calls);

    // Closed at once after create: the thread still ends.
    KvWaveMsgManager quick;
    quick.create(&handler);
    quick.close();
    EXPECT_FALSE(quick.thread.isActive());
}
