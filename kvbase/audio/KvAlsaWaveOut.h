#ifndef KVBASE_AUDIO_KVALSAWAVEOUT_H
#define KVBASE_AUDIO_KVALSAWAVEOUT_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "kvbase/audio/KvWaveOut.h"
#include "kvbase/net/KvRunable.h"

// Wave output on an ALSA PCM device. A device thread owns the PCM handle and makes every call
// on it: it opens the device, writes the queued blocks in order and reports each done as soon
// as ALSA holds all of it (ALSA itself buffers 200 ms more). Underruns are recovered and
// counted; any other write error reports the rest done and fails later writes.
//
// Device names are ALSA's: "default" (no sound card: "No such file or directory"), "null" and
// "file:'<path>',raw" need no card and take the data as fast as it comes.
class KV_EXPORT KvAlsaWaveOut : public KvWaveOut, private KvRunable {
public:
    KvAlsaWaveOut();
    ~KvAlsaWaveOut() override;

    bool open(const char* device, const Format& format,
              KvWaveMsgManager::EventHandler* done) override;
    bool write(const void* data, KvULong size) override;
    void drain() override;
    void reset() override;
    void close() override;
    KvString getLastError() const override;
    KvULong getUnderruns() const override { return underruns; }

protected:
    void run() override;

private:
    enum State { CLOSED, OPENING, OPEN, FAILED };
    struct Block {
        const unsigned char* data;
        KvULong size;
    };

    // 1 when ALSA holds the whole block, 0 when a reset or close cut it short, else an error.
    int play(void* pcm, const Block& block);
    void report(size_t blocks);
    void fail(const char* what, int err);

    mutable std::mutex lock;
    std::condition_variable changed;
    std::deque<Block> queue;
    State state;
    bool resetAsked;
    bool drainAsked;
    bool closeAsked;
    // Read between the pieces of a block without the lock.
    std::atomic<bool> interrupt;
    std::atomic<KvULong> underruns;
    KvString deviceName;
    Format format;
    KvWaveMsgManager::EventHandler* done;
    KvString lastError;
};

#endif
