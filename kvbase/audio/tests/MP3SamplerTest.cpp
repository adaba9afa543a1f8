/*
 * Tests KvMP3Sampler with a fake wave device. FakeWaveOut logs each call into a shared Stage and
 * keeps written blocks queued until the test reports them done through the handler the sampler
 * passed to open, so the test decides when the device is ready. Completer drains that queue from a
 * background thread; without one, the writer stalls once six blocks are pending, as the throttle
 * test expects. The tests check call order, exact PCM, the six-block limit, stopping while blocks
 * are held, the choice of device name, and the splitting of large stream writes.
 */
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvbase/audio/KvMP3File.h"
#include "kvbase/audio/KvMP3Sampler.h"
#include "kvbase/audio/KvWaveOut.h"
#include "kvbase/audio/tests/AudioTestSupport.h"

namespace {

using namespace std::chrono_literals;

// What the fake devices and the sampler's handler saw, in order. Blocks stay queued until the
// test completes them.
struct Stage : KvMP3SamplerEventHandler {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> calls;
    std::vector<KvULong> sizes;
    std::string pcm;
    KvWaveMsgManager::EventHandler* done = nullptr;
    // queued counts blocks written but not yet completed; maxQueued is its high-water mark, the
    // measure of the throttle.
    size_t queued = 0, maxQueued = 0;
    const char* refuse = nullptr; // open fails with this text

    void record(const std::string& call) {
        std::lock_guard<std::mutex> l(m);
        calls.push_back(call);
        cv.notify_all();
    }
    void onPlayStarted(const char* file, void*) override {
        record("started " + std::filesystem::path(file).filename().string());
    }
    void onPlayFinished(const char* file, void*) override {
        record("finished " + std::filesystem::path(file).filename().string());
    }
    // Reports up to n of the queued blocks done; all with n = 0.
    void complete(size_t n = 0) {
        KvWaveMsgManager::EventHandler* d;
        {
            std::lock_guard<std::mutex> l(m);
            // n = 0 and n larger than the queue both mean everything; for example, queued 4 with n
            // 6 completes 4.
            n = n == 0 || n > queued ? queued : n;
            queued -= n;
            // done is copied under the lock, but the handler is called after the lock is released,
            // so anything it triggers in FakeWaveOut can take the same non-recursive mutex.
            d = done;
        }
        for (size_t i = 0; i < n; i++) {
            d->onPlayNextWaveBlock();
        }
    }
    bool waitFor(const std::function<bool()>& pred,
                 std::chrono::milliseconds limit = 10s) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, limit, pred);
    }
    size_t writes() {
        std::lock_guard<std::mutex> l(m);
        return sizes.size();
    }
    std::vector<std::string> log() {
        std::lock_guard<std::mutex> l(m);
        return calls;
    }
};

// A KvWaveOut that never plays. open records the device and format and keeps the done handler,
// write queues blocks, and reset completes everything queued before returning, as KvWaveOut
// requires.
class FakeWaveOut : public KvWaveOut {
public:
    explicit FakeWaveOut(Stage& s) : stage(s) {}
    bool open(const char* device, const Format& f, KvWaveMsgManager::EventHandler* d) override {
        stage.record("open " + std::string(device) + " " + std::to_string(f.channels) + "x" +
                     std::to_string(f.sampleRate) + " " + std::to_string(f.bytesPerSecond));
        std::lock_guard<std::mutex> l(stage.m);
        stage.done = d;
        // The handler is stored even when open is refused, and the open is logged first in either
        // case.
        return stage.refuse == nullptr;
    }
    bool write(const void* data, KvULong size) override {
        std::lock_guard<std::mutex> l(stage.m);
        stage.sizes.push_back(size);
        stage.pcm.append(static_cast<const char*>(data), size);
        stage.maxQueued = std::max(stage.maxQueued, ++stage.queued);
        stage.cv.notify_all();
        return true;
    }
    void drain() override {
        std::lock_guard<std::mutex> l(stage.m);
        stage.calls.push_back(stage.queued == 0 ? "drain" : "drain with blocks queued");
    }
    void reset() override {
        stage.record("reset");
        // Completing here, on the caller's thread, is what lets stop return while the test holds
        // every block.
        stage.complete();
    }
    void close() override { stage.record("close"); }
    KvString getLastError() const override { return stage.refuse ? stage.refuse : ""; }
    KvULong getUnderruns() const override { return 0; }

private:
    Stage& stage;
};

// Completes every queued block as it comes, in bursts, until destroyed.
class Completer {
public:
    // The worker completes everything queued, then sleeps 1 ms, so blocks finish in bursts rather
    // than one at a time.
    explicit Completer(Stage& s)
        : worker([this, &s] {
              while (!quit) {
                  s.complete();
                  std::this_thread::sleep_for(1ms);
              }
          }) {}
    ~Completer() {
        quit = true;
        worker.join();
    }

private:
    std::atomic<bool> quit{false};
    std::thread worker;
};

class MP3SamplerTest : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        // Unset so that the device name comes only from setDeviceName or the default.
        unsetenv("KVBASE_AUDIO_DEVICE");
        sampler.setWaveOutFactory([this] { return std::make_unique<FakeWaveOut>(stage); });
        sampler.setEventHandler(&stage, nullptr);
    }
    void TearDown() override {
        // A test may leave a stream running with blocks held; a Completer keeps the device moving
        // while stop waits.
        if (sampler.isActive()) {
            Completer c(stage);
            sampler.stop();
        }
        AudioTest::TearDown();
    }

    // Waits until the stream's thread has ended.
    bool finishes() {
        for (int i = 0; i < 10000 && sampler.isActive(); i++) {
            std::this_thread::sleep_for(1ms);
        }
        return !sampler.isActive();
    }

    Stage stage;
    KvMP3Sampler sampler;
};

} // namespace

TEST_F(MP3SamplerTest, PlaysEveryByteInOrder) {
    std::string ref = reference(CBR);
    sampler.setDeviceName("card");
    {
        Completer c(stage);
        sampler.play(mp3(CBR).c_str(), false);
        ASSERT_TRUE(finishes());
    }
    // Started, open, drain, close, finished: the log shows a plain drain because the Completer
    // kept the queue empty.
    EXPECT_EQ((std::vector<std::string>{"started cbr.mp3", "open card 2x44100 176400", "drain",
                                        "close", "finished cbr.mp3"}),
              stage.log());
    EXPECT_TRUE(stage.pcm == ref);
    EXPECT_LE(stage.maxQueued, 6u);
    EXPECT_EQ("", std::string(sampler.getLastError()));

    // Mono on request, and without a handler.
    sampler.setEventHandler(nullptr, nullptr);
    stage.pcm.clear();
    {
        Completer c(stage);
        sampler.play(mp3(CBR).c_str(), true);
        ASSERT_TRUE(finishes());
    }
    // Index 5 is the second stream's open. The first play made five entries, and the second makes
    // none of its own started or finished entries because the handler was removed.
    EXPECT_EQ("open card 1x44100 88200", stage.log()[5]);
    EXPECT_EQ(8u, stage.log().size());
    EXPECT_EQ(ref.size() / 2, stage.pcm.size());
}

TEST_F(MP3SamplerTest, StopWhileTheDeviceStalls) {
    sampler.play(mp3(CBR).c_str(), false);
    // No Completer here: six writes arrive, and then the writer must wait for a completion that
    // never comes.
    ASSERT_TRUE(stage.waitFor([&] { return stage.sizes.size() == 6; }));
    // stop runs on another thread, so a hang shows up as a timeout rather than blocking the test.
    auto stopped = std::async(std::launch::async, [&] { sampler.stop(); });
    bool quick = stopped.wait_for(1s) == std::future_status::ready;
    if (!quick) {
        // On a hang, completing the blocks lets stop return, so the test can report the failure
        // instead of hanging.
        Completer c(stage);
        stopped.wait();
    }
    EXPECT_TRUE(quick) << "stop waited for the device";
    EXPECT_FALSE(sampler.isActive());
    // Six blocks were queued and held; none followed the stop.
    EXPECT_EQ(6u, stage.writes());
    EXPECT_EQ(6u, stage.maxQueued);
    // reset appears instead of drain: the sampler drops the held blocks, and FakeWaveOut::reset
    // completes them, leaving queued at 0.
    EXPECT_EQ((std::vector<std::string>{"started cbr.mp3", "open default 2x44100 176400", "reset",
                                        "close", "finished cbr.mp3"}),
              stage.log());
    EXPECT_EQ(0u, stage.queued);
}

TEST_F(MP3SamplerTest, ThrottleHoldsSixBlocks) {
    sampler.play(mp3(VBR).c_str(), false);
    // Complete one, two or three at a time: the writer never gets more than six ahead. At the
    // end of the file fewer stay queued.
    size_t step = 0;
    while (sampler.isActive()) {
        // Waits up to 20 ms for the writer to fill the queue, so the completion below usually
        // meets a full queue while the file lasts.
        stage.waitFor([&] { return stage.queued >= 6; }, 20ms);
        // Completes 1, 2, 3, 1, 2, 3 and so on blocks in turn.
        stage.complete(1 + step++ % 3);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(6u, stage.maxQueued);
    EXPECT_TRUE(stage.pcm == reference(VBR));
}

TEST_F(MP3SamplerTest, PlayEndsTheRunningStreamFirst) {
    writeFile(path("second.mp3"), readFile(mp3(MONO22)));
    sampler.play(mp3(CBR).c_str(), false);
    ASSERT_TRUE(stage.waitFor([&] { return stage.sizes.size() == 6; }));
    {
        Completer c(stage);
        sampler.play(path("second.mp3").c_str(), false);
        ASSERT_TRUE(finishes());
    }
    EXPECT_EQ((std::vector<std::string>{"started cbr.mp3", "open default 2x44100 176400", "reset",
                                        "close", "finished cbr.mp3", "started second.mp3",
                                        "open default 1x22050 44100", "drain", "close",
                                        "finished second.mp3"}),
              stage.log());
}

TEST_F(MP3SamplerTest, DeviceNameAndRefusal) {
    struct Case {
        const char* name; // setDeviceName; null: not called
        const char* env;  // KVBASE_AUDIO_DEVICE; null: unset
        const char* device;
    };
    // An explicit name wins over the variable, and an empty variable falls back to default.
    const Case cases[] = {
        {nullptr, nullptr, "default"}, {nullptr, "", "default"}, {nullptr, "null", "null"},
        {"hw:1,0", "null", "hw:1,0"},
    };
    // Every open is refused, so each case shows only which device name was tried.
    stage.refuse = "no such card";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name ? c.name : "-") + " / " + (c.env ? c.env : "-"));
        KvMP3Sampler s;
        s.setWaveOutFactory([this] { return std::make_unique<FakeWaveOut>(stage); });
        s.setEventHandler(&stage, nullptr);
        if (c.name) {
            s.setDeviceName(c.name);
        }
        if (c.env) {
            setenv("KVBASE_AUDIO_DEVICE", c.env, 1);
        }
        stage.calls.clear();
        s.play(mp3(MONO8).c_str(), false);
        bool ended = false;
        for (int i = 0; i < 10000 && !(ended = !s.isActive()); i++) {
            std::this_thread::sleep_for(1ms);
        }
        unsetenv("KVBASE_AUDIO_DEVICE");
        ASSERT_TRUE(ended);
        // Refused: no block, still finished, and the device's reason kept.
        EXPECT_EQ((std::vector<std::string>{"started mono8.mp3",
                                            "open " + std::string(c.device) + " 1x8000 16000",
                                            "finished mono8.mp3"}),
                  stage.log());
        EXPECT_STREQ("no such card", s.getLastError());
    }
    EXPECT_EQ(0u, stage.writes());
}

TEST_F(MP3SamplerTest, LargeWritesAreSplit) {
    // Two full blocks plus 7232 bytes, filled with a pattern so that a misplaced or reordered byte
    // would change pcm.
    std::string data(2 * KvMP3Sampler::BLOCK_SIZE + 7232, 0);
    for (size_t i = 0; i < data.size(); i++) {
        data[i] = static_cast<char>(i * 31 + (i >> 11));
    }
    // The stream callbacks are driven directly, without a file: init opens the device in stereo at
    // 48000 Hz, and 48000 * 4 = 192000 bytes per second.
    ASSERT_EQ(0, sampler.onMP3StreamOutInit(true, 48000, nullptr));
    {
        Completer c(stage);
        EXPECT_EQ(0, sampler.onMP3StreamOutWrite(data.data(), static_cast<KvULong>(data.size()),
                                                 nullptr));
        EXPECT_EQ(0, sampler.onMP3StreamOutWrite(data.data(), 0, nullptr));
        EXPECT_EQ(0, sampler.onMP3StreamOutClose(nullptr));
    }
    // Split at BLOCK_SIZE, 16384 bytes: 2 * 16384 + 7232 gives two full blocks and the remainder,
    // and the zero-length write adds no block.
    EXPECT_EQ((std::vector<KvULong>{16384, 16384, 7232}), stage.sizes);
    EXPECT_TRUE(stage.pcm == data);
    EXPECT_EQ((std::vector<std::string>{"open default 2x48000 192000", "drain", "close"}),
              stage.log());
}
