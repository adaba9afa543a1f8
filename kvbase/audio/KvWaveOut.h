#ifndef KVBASE_AUDIO_KVWAVEOUT_H
#define KVBASE_AUDIO_KVWAVEOUT_H

#include <functional>
#include <memory>

#include "kvbase/audio/KvWaveMsgManager.h"
#include "kvbase/core/KvException.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"

// A wave output device: blocks of 16-bit PCM queued in order, each reported done exactly once
// (played, or dropped by reset) to the handler given to open, on a thread of the device.
//
// open, write, drain, reset and close belong to one thread.
class KV_EXPORT KvWaveOut {
public:
    struct Format {
        KvULong formatTag;      // 1, PCM
        KvULong channels;       // 1 or 2
        KvULong sampleRate;
        KvULong bytesPerSecond; // blockAlign * sampleRate
        KvULong blockAlign;     // 2 per channel
        KvULong bitsPerSample;  // 16
    };

    // Makes the device the sampler plays on; tests put their own in.
    using Factory = std::function<std::unique_ptr<KvWaveOut>()>;

    virtual ~KvWaveOut();

    // False, with getLastError() telling why, when the device cannot play this format.
    virtual bool open(const char* device, const Format& format,
                      KvWaveMsgManager::EventHandler* done) = 0;
    // Queues `size` bytes that stay untouched until their done. False after the device failed.
    virtual bool write(const void* data, KvULong size) = 0;
    // Waits until everything queued has been played.
    virtual void drain() = 0;
    // Drops what is queued; every dropped block is reported done before this returns.
    virtual void reset() = 0;
    virtual void close() = 0;
    virtual KvString getLastError() const = 0;
    // Times the device ran dry and had to be restarted.
    virtual KvULong getUnderruns() const = 0;

    static std::unique_ptr<KvWaveOut> createDefault();

protected:
    KvWaveOut() = default;
    KvWaveOut(const KvWaveOut&) = delete;
    KvWaveOut& operator=(const KvWaveOut&) = delete;
};

#endif
