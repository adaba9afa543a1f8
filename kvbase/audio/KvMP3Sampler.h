#ifndef KVBASE_AUDIO_KVMP3SAMPLER_H
#define KVBASE_AUDIO_KVMP3SAMPLER_H

#include <atomic>
#include <memory>
#include <mutex>

#include "kvbase/audio/KvEvent.h"
#include "kvbase/audio/KvMP3DLLEventHandler.h"
#include "kvbase/audio/KvMP3SamplerEventHandler.h"
#include "kvbase/audio/KvWaveMsgManager.h"
#include "kvbase/audio/KvWaveOut.h"
#include "kvbase/audio/MP3Decoder.h"
#include "kvbase/core/KvException.h"
#include "kvbase/core/KvString.h"
#include "kvbase/net/KvRunable.h"

// Plays an MP3 file on a thread of its own: the decoder pushes PCM blocks, which go through a
// ring of ten 16 KiB blocks to the wave output device; the decoder is held back so that at
// most six blocks are queued. The event handler is called on the sampler's thread.
//
// The device is named by setDeviceName, else the environment variable KVBASE_AUDIO_DEVICE,
// else "default". play, restart, stop, create and close belong to one controlling thread.
// Not copyable.
class KV_EXPORT KvMP3Sampler : public KvWaveMsgManager::EventHandler,
                               public KvMP3DLLEventHandler,
                               public KvRunable {
public:
    static constexpr KvULong BLOCK_COUNT = 10;
    static constexpr KvULong BLOCK_SIZE = 16384;
    // Once the write index has passed this, each block waits for one that is done.
    static constexpr KvULong THROTTLE_INDEX = 5;

    KvMP3Sampler();
    // Stops a running stream first.
    ~KvMP3Sampler() override;

    KvMP3Sampler(const KvMP3Sampler&) = delete;
    KvMP3Sampler& operator=(const KvMP3Sampler&) = delete;

    // Makes the blocks anew (a running stream is stopped first). KvException -1 "Cannot create
    // block buffer for MP3 sampler. Out of memory!". play makes them when they are missing.
    void create();
    // Releases the blocks (a running stream is stopped first).
    void close();
    // Ends a running stream completely, then plays `filename`; the flag decodes to mono.
    void play(const char* filename, bool decoderFlag);
    // Plays the last file again from its start, unless a stream runs.
    void restart();
    // Ends a running stream and waits for its thread, also when the device has stalled; the
    // queued blocks are dropped and onPlayFinished still comes.
    void stop();
    bool isActive() const;

    void setEventHandler(KvMP3SamplerEventHandler* handler, void* param);
    void* getEventHandlerParam() const { return handlerParam; }
    void setDeviceName(const char* name);
    // Why the last stream's device did not open or failed; empty when it played.
    KvString getLastError() const;
    // Where the next streams get their device from (default: ALSA).
    void setWaveOutFactory(KvWaveOut::Factory factory);

    int onMP3StreamOutInit(bool stereo, KvULong sampleRate, void* param) override;
    // Writes of more than one block are split over several.
    int onMP3StreamOutWrite(const void* data, KvULong size, void* param) override;
    // Lets the queued blocks play out, or drops them after stop or a failed write.
    int onMP3StreamOutClose(void* param) override;
    // A block is done: called by the device.
    void onPlayNextWaveBlock() override;

protected:
    void run() override;

private:
    struct BlockHeader {
        unsigned char* data;
        KvULong length;
    };

    static int writeEntry(const void* data, KvULong size, void* object, void* param);
    static int initEntry(int stereo, KvULong sampleRate, void* object, void* param);
    static int closeEntry(void* object, void* param);

    void makeBlocks();
    void releaseBlocks();
    void startThread();
    bool writeBlock(const unsigned char* data, KvULong size);
    void setLastError(const KvString& text);

    std::unique_ptr<KvWaveOut> device;
    KvWaveOut::Format format;
    BlockHeader* headers;
    unsigned char* blockBuffer;
    KvULong writeIndex;
    std::atomic<KvULong> playedIndex;
    std::atomic<KvULong> playedCount;
    KvULong writtenCount;
    bool throttle;
    bool decoderFlag;
    bool deviceFailed;
    std::atomic<bool> stopFlag;
    KvEvent blockDone;
    KvString filename;
    MP3StreamCallbacks callbacks;
    std::atomic<KvMP3SamplerEventHandler*> handler;
    std::atomic<void*> handlerParam;

    mutable std::mutex settingsLock; // the settings below, shared with the controlling thread
    KvString deviceName;
    KvString lastError;
    KvWaveOut::Factory factory;
};

#endif
