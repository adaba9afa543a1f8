/*
 * Wraps one decoder handle. open first closes any earlier file, checks that the new one exists and
 * lets the decoder parse it at the requested speed. It keeps the handle, rate and channel count
 * only when that succeeds. Reads then pull PCM from the handle until it returns 0; reset rewinds
 * the handle and close releases it.
 */
#include "kvbase/audio/KvMP3File.h"

#include <cstring>

#include "kvbase/core/KvFormattedString.h"
#include "kvbase/system/KvSystem.h"

KvMP3File::KvMP3File() : handle(nullptr), sampleRate(0), channels(0), speed(1.0f) {}

KvMP3File::KvMP3File(const char* filename) : KvMP3File() {
    open(filename, 1.0f);
}

KvMP3File::~KvMP3File() {
    try {
        close();
    } catch (...) {
    }
}

void KvMP3File::open(const char* filename, float speed) {
    close();
    if (!KvSystem::existsFile(filename)) {
        throw KvFileNotFoundException(
            KvFormattedString::formatUnbounded("File not found: %s", filename ? filename : ""));
    }
    MP3Info info;
    // Zeroed so that no field besides speed reaches mp3Open with stack contents.
    std::memset(&info, 0, sizeof info);
    info.speed = speed;
    MP3Decoder* h = mp3Open(filename, &info);
    if (h == nullptr) {
        throw KvMP3FileException(
            KvFormattedString::formatUnbounded("Cannot open MP3 file: %s", filename), -1);
    }
    // Stored only after success, so a refused file leaves the object closed, as the close above
    // made it.
    handle = h;
    sampleRate = info.sampleRate;
    channels = info.channels;
    this->speed = speed;
}

KvULong KvMP3File::nextSoundData(unsigned char* buffer, KvULong size, bool padWithZero) {
    if (handle == nullptr) {
        return 0;
    }
    KvULong n = mp3Decode(handle, buffer, size);
    // Pads only a short read that delivered something: at the end (n is 0) the buffer is left as
    // it was, while 1000 of 4096 bytes gets 3096 zero bytes after them.
    if (padWithZero && n > 0 && n < size) {
        std::memset(buffer + n, 0, size - n);
    }
    return n;
}

void KvMP3File::reset() {
    if (handle != nullptr) {
        mp3SetPos(handle, 0);
    }
}

void KvMP3File::close() {
    if (handle != nullptr) {
        mp3Close(handle);
        handle = nullptr;
        sampleRate = 0;
        channels = 0;
    }
}
