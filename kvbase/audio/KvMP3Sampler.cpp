/*
 * Plays one MP3 stream per thread. run starts the decoder, which calls back through the static
 * entries into init, write and close. Init opens a wave-out device and resets the per-stream
 * counters. Write copies PCM into the next ring block and hands that block to the device, which
 * reports each finished block through onPlayNextWaveBlock and so signals blockDone. Once
 * throttled, each write waits for such a signal. stop sets stopFlag and signals blockDone, so a
 * waiting writer or closer returns and the thread can be joined.
 */
#include "kvbase/audio/KvMP3Sampler.h"

#include <cstdlib>
#include <cstring>

#include "kvbase/core/KvMemory.h"

KvMP3Sampler::KvMP3Sampler()
    : format(), headers(nullptr), blockBuffer(nullptr), writeIndex(0), playedIndex(0),
      playedCount(0), writtenCount(0), throttle(false), decoderFlag(false), deviceFailed(false),
      stopFlag(false), callbacks(), handler(nullptr), handlerParam(nullptr) {}

KvMP3Sampler::~KvMP3Sampler() {
    try {
        stop();
    } catch (...) {
    }
    // Runs even when stop threw, since the exception is swallowed above.
    releaseBlocks();
}

void KvMP3Sampler::makeBlocks() {
    // Any earlier ring is freed first, so create may be called repeatedly.
    releaseBlocks();
    try {
        headers = static_cast<BlockHeader*>(
            KvMemory::allocMemory(BLOCK_COUNT * sizeof(BlockHeader)));
        std::memset(headers, 0, BLOCK_COUNT * sizeof(BlockHeader));
        blockBuffer = static_cast<unsigned char*>(KvMemory::allocMemory(BLOCK_COUNT * BLOCK_SIZE));
        std::memset(blockBuffer, 0, BLOCK_COUNT * BLOCK_SIZE);
    } catch (const KvMemoryException&) {
        // Frees whatever part was already allocated, then reports the failure as KvException -1.
        releaseBlocks();
        throw KvException("Cannot create block buffer for MP3 sampler. Out of memory!", -1);
    }
    // A fresh ring starts both the writer and the player at block 0.
    writeIndex = 0;
    playedIndex = 0;
}

void KvMP3Sampler::releaseBlocks() {
    KvMemory::freeMemory(headers);
    KvMemory::freeMemory(blockBuffer);
    headers = nullptr;
    blockBuffer = nullptr;
}

void KvMP3Sampler::create() {
    stop();
    makeBlocks();
}

void KvMP3Sampler::close() {
    stop();
    releaseBlocks();
}

void KvMP3Sampler::startThread() {
    thread.start(this);
    thread.setPriority(KvThread::PRIORITY_TIME_CRITICAL);
}

void KvMP3Sampler::play(const char* name, bool flag) {
    stop();
    // Set only after stop has joined the previous thread, which reads filename and the flag while
    // it runs.
    decoderFlag = flag;
    stopFlag = false;
    filename = name;
    startThread();
}

void KvMP3Sampler::restart() {
    // Reuses the filename and flag of the last play.
    if (isActive()) {
        return;
    }
    stopFlag = false;
    startThread();
}

void KvMP3Sampler::stop() {
    if (thread.isActive()) {
        // Set before the signal, so the woken writer sees it and returns instead of writing one
        // more block.
        stopFlag = true;
        // A writer held back by a stalled device waits for this, not for the device.
        blockDone.signal();
        // Returns only after run has ended, onPlayFinished included.
        thread.join(KvThread::INFINITE_WAIT);
    }
}

bool KvMP3Sampler::isActive() const {
    return thread.isActive();
}

void KvMP3Sampler::setEventHandler(KvMP3SamplerEventHandler* h, void* param) {
    // The param is stored first, so a thread that already reads the new handler also reads its
    // param.
    handlerParam = param;
    handler = h;
}

void KvMP3Sampler::setDeviceName(const char* name) {
    std::lock_guard<std::mutex> l(settingsLock);
    deviceName = name;
}

KvString KvMP3Sampler::getLastError() const {
    std::lock_guard<std::mutex> l(settingsLock);
    return lastError;
}

void KvMP3Sampler::setLastError(const KvString& text) {
    std::lock_guard<std::mutex> l(settingsLock);
    lastError = text;
}

void KvMP3Sampler::setWaveOutFactory(KvWaveOut::Factory f) {
    std::lock_guard<std::mutex> l(settingsLock);
    factory = std::move(f);
}

void KvMP3Sampler::run() {
    // Read once for each event, so a handler changed from another thread applies from the next
    // event on.
    KvMP3SamplerEventHandler* h = handler;
    if (h != nullptr) {
        h->onPlayStarted(filename.c_str(), handlerParam);
    }
    // The sampler passes itself as the callback object, as a KvMP3DLLEventHandler pointer. The
    // entries cast it back to that same type, the filename travels as param, and the last field
    // carries the mono flag.
    callbacks = MP3StreamCallbacks{&writeEntry, &initEntry, &closeEntry,
                                   static_cast<KvMP3DLLEventHandler*>(this), filename.c_str(),
                                   nullptr, static_cast<uint8_t>(decoderFlag)};
    mp3StreamOut(filename.c_str(), &callbacks);
    // Read again, and onPlayFinished comes whatever way the stream ended.
    h = handler;
    if (h != nullptr) {
        h->onPlayFinished(filename.c_str(), handlerParam);
    }
}

// The static entries turn the decoder's plain callbacks back into virtual calls on the object
// pointer stored in callbacks.
int KvMP3Sampler::writeEntry(const void* data, KvULong size, void* object, void* param) {
    return static_cast<KvMP3DLLEventHandler*>(object)->onMP3StreamOutWrite(data, size, param);
}

int KvMP3Sampler::initEntry(int stereo, KvULong sampleRate, void* object, void* param) {
    return static_cast<KvMP3DLLEventHandler*>(object)->onMP3StreamOutInit(stereo != 0, sampleRate,
                                                                          param);
}

int KvMP3Sampler::closeEntry(void* object, void* param) {
    return static_cast<KvMP3DLLEventHandler*>(object)->onMP3StreamOutClose(param);
}

int KvMP3Sampler::onMP3StreamOutInit(bool stereo, KvULong sampleRate, void*) {
    // Name and factory are copied under the lock, so creating and opening the device runs without
    // holding it.
    KvString name;
    KvWaveOut::Factory make;
    {
        std::lock_guard<std::mutex> l(settingsLock);
        name = deviceName;
        make = factory;
    }
    // An empty name falls back to the environment variable, and an unset or empty variable falls
    // back to "default".
    if (name.isEmpty()) {
        const char* env = std::getenv("KVBASE_AUDIO_DEVICE");
        name = env != nullptr && *env != 0 ? env : "default";
    }
    try {
        // The blocks are made here when create was never called or close released them. Out of
        // memory and factory errors both end the stream with -1, and their text is kept for
        // getLastError.
        if (blockBuffer == nullptr) {
            makeBlocks();
        }
        device = make ? make() : KvWaveOut::createDefault();
    } catch (const KvException& e) {
        setLastError(e.getMessage());
        return -1;
    }
    KvULong channels = stereo ? 2 : 1;
    // 16-bit PCM: stereo at 44100 Hz gives 4-byte frames and 176400 bytes per second.
    format = KvWaveOut::Format{1, channels, sampleRate, channels * 2 * sampleRate, channels * 2, 16};
    // The sampler is the device's done handler, so each finished block arrives in
    // onPlayNextWaveBlock.
    if (!device->open(name.c_str(), format, this)) {
        setLastError(device->getLastError());
        device.reset();
        return -1;
    }
    // Cleared, so getLastError is empty for a stream that opened.
    setLastError("");
    // Per-stream state: throttling and a failure of the last stream do not carry over.
    writeIndex = 0;
    playedCount = 0;
    writtenCount = 0;
    throttle = false;
    deviceFailed = false;
    // A signal left from the last stream would let one block too many through.
    blockDone.clear();
    return 0;
}

bool KvMP3Sampler::writeBlock(const unsigned char* data, KvULong size) {
    // Without a device (init failed or close ran), or after a failure or stop, nothing more is
    // written and the decoder is told to end.
    if (stopFlag || deviceFailed || device == nullptr) {
        return false;
    }
    if (throttle) {
        // Blocks 0 to 5 go straight out. From block 6 on, each write first waits until the device
        // has finished one, so at most six blocks of the ring of ten are with the device.
        blockDone.wait();
        // stop's signal woke the wait, not a finished block.
        if (stopFlag) {
            return false;
        }
    }
    BlockHeader& header = headers[writeIndex];
    // Slot address: writeIndex 3 lies 3 × 16384 = 49152 bytes into the ring.
    header.data = blockBuffer + writeIndex * BLOCK_SIZE;
    header.length = size;
    // The device gets a pointer into the ring, not into the decoder's buffer, so the bytes stay
    // where they are after this callback returns.
    std::memcpy(header.data, data, size);
    if (!device->write(header.data, header.length)) {
        // Marks the stream as failed, so later writes return at once and close drops the queue
        // instead of draining it.
        deviceFailed = true;
        setLastError(device->getLastError());
        return false;
    }
    writtenCount++;
    writeIndex++;
    // Once set, throttling stays on until the next init.
    if (writeIndex > THROTTLE_INDEX && !throttle) {
        throttle = true;
    }
    if (writeIndex == BLOCK_COUNT) {
        writeIndex = 0;
    }
    return true;
}

int KvMP3Sampler::onMP3StreamOutWrite(const void* data, KvULong size, void*) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // Example: 40000 bytes go out as 16384, 16384 and 7232.
        KvULong n = size < BLOCK_SIZE ? size : BLOCK_SIZE;
        if (!writeBlock(p, n)) {
            return -1;
        }
        p += n;
        size -= n;
    }
    // A stop that came during the last block still ends the stream.
    return stopFlag ? -1 : 0;
}

int KvMP3Sampler::onMP3StreamOutClose(void*) {
    // Init failed or never opened a device, so there is nothing to close.
    if (device == nullptr) {
        return 0;
    }
    // Stay stoppable while the last blocks play: the device's own drain cannot be cut short.
    while (!stopFlag && !deviceFailed && playedCount < writtenCount) {
        blockDone.wait();
    }
    // After stop or a failure the queued blocks are dropped; otherwise the device plays them out.
    if (stopFlag || deviceFailed) {
        device->reset();
    } else {
        device->drain();
    }
    device->close();
    // Released, so a later write sees no device and the next init makes a new one.
    device.reset();
    return 0;
}

void KvMP3Sampler::onPlayNextWaveBlock() {
    // Runs on the device's side, hence the atomic counters; each signal lets one throttled write
    // through.
    playedIndex = (playedIndex + 1) % BLOCK_COUNT;
    playedCount++;
    blockDone.signal();
}
