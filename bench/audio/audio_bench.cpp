// Decoding speed of KvMP3File against a bare libmpg123 loop, and KvMP3Sampler on a device that
// plays in real time (paced by the monotonic clock) while other programs load every core.
//
//   audio_bench ours FILE     decodes FILE through KvMP3File::nextSoundData in 16 KiB blocks
//   audio_bench bare FILE     the same with mpg123_read directly
//   audio_bench play FILE     plays FILE on the paced device; prints underruns and the lead
//   audio_bench stop FILE N   N times: play, wait 1 s, stop; prints start and stop latencies
#include <fcntl.h>
#include <mpg123.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "kvbase/audio/KvMP3File.h"
#include "kvbase/audio/KvMP3Sampler.h"
#include "kvbase/audio/KvWaveOut.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

int decodeOurs(const char* file) {
    KvMP3File f(file);
    std::vector<unsigned char> buf(16384);
    unsigned long long total = 0;
    // The loop ends when nextSoundData returns 0, and the sum of the counts it returned is the
    // decoded size. It is printed like decodeBare's total, so the two counts can be compared.
    for (KvULong n; (n = f.nextSoundData(buf.data(), 16384, false)) > 0;) {
        total += n;
    }
    std::printf("%llu\n", total);
    return 0;
}

int decodeBare(const char* file) {
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    // MPG123_QUIET stops libmpg123 from printing warnings to stderr during the run.
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (mpg123_open_fd(mh, fd) != MPG123_OK) {
        return 1;
    }
    std::vector<unsigned char> buf(16384);
    unsigned long long total = 0;
    size_t done = 0;
    int rc;
    // MPG123_NEW_FORMAT only reports the stream's format, so reading goes on. Any other code, such
    // as MPG123_DONE or an error, ends the loop.
    while ((rc = mpg123_read(mh, buf.data(), buf.size(), &done)) == MPG123_OK ||
           rc == MPG123_NEW_FORMAT) {
        total += done;
    }
    // The read that ended the loop may still have filled part of the buffer, so its count is added
    // as well.
    total += done;
    mpg123_close(mh);
    mpg123_delete(mh);
    ::close(fd);
    std::printf("%llu\n", total);
    return 0;
}

// Plays each block in real time after the one before; a block that was not there when the one
// before ended is an underrun. Reports blocks done when they have played.
class PacedWaveOut : public KvWaveOut {
public:
    struct Stats {
        // firstWrite stays the zero time_point until the first write. write relies on that zero to
        // recognise its first call.
        Clock::time_point firstWrite{};
        unsigned underruns = 0;
        // This is the time from now until every queued block has played. For example, three 92.9
        // ms blocks written at once on an idle device give leads of about 92.9, 185.8 and 278.6
        // ms.
        std::vector<double> leadMs; // queued sound ahead of the play position, at each write
    };

    explicit PacedWaveOut(Stats& s) : stats(s) {}
    ~PacedWaveOut() override { close(); }

    // The device name is ignored. quit is cleared because an earlier close may have left it set.
    bool open(const char*, const Format& f, KvWaveMsgManager::EventHandler* d) override {
        format = f;
        done = d;
        quit = false;
        player = std::thread([this] { play(); });
        return true;
    }
    // Only size is used: it sets how long the block plays, and the bytes are never read.
    bool write(const void*, KvULong size) override {
        std::lock_guard<std::mutex> l(m);
        Clock::time_point now = Clock::now();
        if (stats.firstWrite == Clock::time_point{}) {
            stats.firstWrite = now;
        }
        auto length = duration(size);
        // An underrun is a write that finds nothing queued after an earlier block has already
        // ended. playEnd stays zero until a block has finished, so writes before then never count.
        if (queue.empty() && playEnd != Clock::time_point{} && now > playEnd) {
            stats.underruns++;
        }
        // An idle device starts the block now, and a busy one starts it where the queue ends. With
        // bytesPerSecond 176400, 16384 bytes last about 92.9 ms, so with queueEnd 50 ms ahead the
        // block ends about 142.9 ms ahead.
        Clock::time_point start = std::max(now, queueEnd);
        queueEnd = start + length;
        stats.leadMs.push_back(ms(queueEnd - now));
        queue.push_back(queueEnd);
        cv.notify_all();
        return true;
    }
    void drain() override {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [this] { return queue.empty(); });
    }
    // Zeroing queueEnd makes the next write start at now, not after the dropped sound.
    void reset() override {
        size_t n;
        {
            std::lock_guard<std::mutex> l(m);
            n = queue.size();
            queue.clear();
            queueEnd = Clock::time_point{};
            cv.notify_all();
        }
        // Each dropped block is reported done once, so the handler gets one completion per block
        // written. The calls run outside the lock, so a handler that writes again does not block
        // on m.
        for (size_t i = 0; i < n; i++) {
            done->onPlayNextWaveBlock();
        }
    }
    void close() override {
        {
            std::lock_guard<std::mutex> l(m);
            quit = true;
            cv.notify_all();
        }
        if (player.joinable()) {
            player.join();
        }
    }
    KvString getLastError() const override { return ""; }
    KvULong getUnderruns() const override { return stats.underruns; }

private:
    // The length in seconds is size / bytesPerSecond, for example 16384 / 176400 ≈ 0.0929 s.
    Clock::duration duration(KvULong size) const {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(size) / format.bytesPerSecond));
    }
    void play() {
        std::unique_lock<std::mutex> l(m);
        while (!quit) {
            if (queue.empty()) {
                cv.wait(l);
                continue;
            }
            Clock::time_point end = queue.front();
            // A wakeup before the end time means a write, reset or close changed the state, so
            // quit and the queue are checked again.
            if (cv.wait_until(l, end) == std::cv_status::no_timeout && Clock::now() < end) {
                continue; // woken early: reset, close or a new block
            }
            // reset may have emptied or refilled the queue during the wait. Only the block whose
            // end was waited for is popped.
            if (queue.empty() || queue.front() != end) {
                continue;
            }
            queue.pop_front();
            playEnd = end;
            // The handler runs without m held, so it may call write or reset itself.
            l.unlock();
            done->onPlayNextWaveBlock();
            l.lock();
            cv.notify_all();
        }
    }

    Stats& stats;
    Format format{};
    KvWaveMsgManager::EventHandler* done = nullptr;
    std::mutex m;
    std::condition_variable cv;
    std::deque<Clock::time_point> queue; // end of each queued block
    Clock::time_point queueEnd{};
    Clock::time_point playEnd{};
    bool quit = false;
    std::thread player;
};

int playFile(const char* file) {
    // stats is declared before sampler, so it is destroyed after it, and the factory lambda's
    // reference stays valid as long as any device exists.
    PacedWaveOut::Stats stats;
    KvMP3Sampler sampler;
    sampler.setWaveOutFactory([&] { return std::make_unique<PacedWaveOut>(stats); });
    Clock::time_point t0 = Clock::now();
    sampler.play(file, false);
    while (sampler.isActive()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The first 10 leads are left out because they cover the start-up fill, when the lead is still
    // growing. min keeps the start inside the vector when there were fewer writes.
    std::vector<double> lead(stats.leadMs.begin() + std::min<size_t>(10, stats.leadMs.size()),
                             stats.leadMs.end());
    std::sort(lead.begin(), lead.end());
    double wall = ms(Clock::now() - t0) / 1000;
    std::printf("played %.1f s, %u underruns, steady lead min %.0f ms, median %.0f ms, max %.0f "
                "ms over %zu blocks\n",
                wall, stats.underruns, lead.empty() ? 0 : lead.front(),
                lead.empty() ? 0 : lead[lead.size() / 2], lead.empty() ? 0 : lead.back(),
                stats.leadMs.size());
    return 0;
}

int startStop(const char* file, int rounds) {
    std::vector<double> start, stop;
    for (int i = 0; i < rounds; i++) {
        PacedWaveOut::Stats stats;
        KvMP3Sampler sampler;
        sampler.setWaveOutFactory([&] { return std::make_unique<PacedWaveOut>(stats); });
        // firstWrite - t0 is the time from play until the first block reaches the device.
        Clock::time_point t0 = Clock::now();
        sampler.play(file, false);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        Clock::time_point t1 = Clock::now();
        sampler.stop();
        stop.push_back(ms(Clock::now() - t1));
        start.push_back(ms(stats.firstWrite - t0));
    }
    std::sort(start.begin(), start.end());
    std::sort(stop.begin(), stop.end());
    std::printf("play to first block: median %.1f ms, max %.1f ms; stop: median %.1f ms, max "
                "%.1f ms (%d rounds)\n",
                start[start.size() / 2], start.back(), stop[stop.size() / 2], stop.back(),
                rounds);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "ours") == 0) {
        return decodeOurs(argv[2]);
    }
    if (argc >= 3 && std::strcmp(argv[1], "bare") == 0) {
        return decodeBare(argv[2]);
    }
    if (argc >= 3 && std::strcmp(argv[1], "play") == 0) {
        return playFile(argv[2]);
    }
    // stop needs four arguments. atoi turns a count that is not a number into 0.
    if (argc >= 4 && std::strcmp(argv[1], "stop") == 0) {
        return startStop(argv[2], std::atoi(argv[3]));
    }
    std::fprintf(stderr, "usage: audio_bench ours|bare|play FILE | stop FILE ROUNDS\n");
    return 2;
}
