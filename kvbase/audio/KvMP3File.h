#ifndef KVBASE_AUDIO_KVMP3FILE_H
#define KVBASE_AUDIO_KVMP3FILE_H

#include "kvbase/audio/MP3Decoder.h"
#include "kvbase/core/KvException.h"
#include "kvbase/core/KvTypes.h"

// PCM samples (16-bit signed, interleaved) pulled from an MPEG audio file on request.
// Not copyable: the decoder handle has one owner.
class KV_EXPORT KvMP3File {
public:
    KvMP3File();
    // open(filename, 1.0)
    explicit KvMP3File(const char* filename);
    ~KvMP3File();

    KvMP3File(const KvMP3File&) = delete;
    KvMP3File& operator=(const KvMP3File&) = delete;

    // Missing file: KvFileNotFoundException "File not found: %s". Anything the decoder refuses
    // (no MPEG audio, a directory, a speed outside 0.25 to 4): KvMP3FileException -1
    // "Cannot open MP3 file: %s". An open file is closed first.
    void open(const char* filename, float speed);
    // Bytes delivered, 0 at the end (and without a file). With padWithZero a short last block is
    // filled up to `size` with silence; the count stays the decoded one.
    KvULong nextSoundData(unsigned char* buffer, KvULong size, bool padWithZero);
    // Back to the first sample.
    void reset();
    void close();
    bool isOpen() const { return handle != nullptr; }

    // The rate to play the PCM at (the file's own), and 1 or 2 channels; 0 when closed.
    KvULong getSampleRate() const { return sampleRate; }
    KvULong getChannels() const { return channels; }
    float getSpeed() const { return speed; }

private:
    MP3Decoder* handle;
    KvULong sampleRate;
    unsigned char channels;
    float speed;
};

#endif
