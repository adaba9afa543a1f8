#ifndef KVBASE_AUDIO_KVWAVFILE_H
#define KVBASE_AUDIO_KVWAVFILE_H

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/system/KvFile.h"

// RIFF/WAVE files of PCM samples: reads the chunks of an existing file, writes 16-bit PCM files
// whose header stays valid after every append. All numbers in the file are little-endian.
//
// Sizes in a file are outside input: a chunk never reaches past the end of the file as far as
// this class is concerned. Not copyable: the file has one owner.
class KV_EXPORT KvWavFile {
public:
    KvWavFile();
    // open(filename)
    explicit KvWavFile(const char* filename);
    // With auto-remove the file is closed and deleted, every error ignored.
    ~KvWavFile();

    KvWavFile(const KvWavFile&) = delete;
    KvWavFile& operator=(const KvWavFile&) = delete;

    // Reads the RIFF header and the format chunk, which must follow it directly and describe
    // PCM (format 1). WavFileException -1 "No WAV-Format file!" (not RIFF/WAVE, under 12
    // bytes) or "Invalid WAV-Format file!" (anything else wrong with the format chunk); the
    // file then stays open. Leaves the file at the chunk after the format chunk.
    void open(const char* filename);
    // Creates (empties) the file and writes the 44-byte header of a 16-bit PCM file with both
    // sizes 0.
    void create(const char* filename, KvULong sampleRate, bool stereo);
    void close();
    bool isOpen() const { return file.isOpen(); }
    const char* getFileName() const { return file.getFilename().c_str(); }

    KvULong getSampleRate() const { return sampleRate; }
    KvULong getBytesPerSecond() const { return bytesPerSecond; }
    KvULong getBitsPerSample() const { return bitsPerSample; }
    KvULong getChannels() const { return channels; }

    // Moves to the samples of the next "data" chunk, skipping other chunks (no pad byte after
    // odd sizes); `size` is what the file holds of it. False when none is left.
    bool findSoundData(KvULong& size);
    // The whole next "data" chunk.
    bool getSoundData(KvString& data);
    // Up to `size` bytes of the current "data" chunk; 0 once it is delivered. With padWithZero
    // the rest of `size` bytes is filled with zero bytes.
    KvULong nextSoundData(unsigned char* buffer, KvULong size, bool padWithZero);
    // The next chunk header: name without surrounding blanks and size. False when the header
    // would reach the end of the file.
    bool nextDataChunkInfo(KvString& id, KvULong& size);
    // `size` bytes as they are; KvEOFException at the end (KvFile::read).
    void nextDataChunk(unsigned char* buffer, KvULong size);
    void skip(KvULong size);
    // Writes at the end and rewrites both sizes; moves the file's mark. WavFileException -3
    // "WAV file too large." (nothing written) when the RIFF size would pass 32 bits.
    void appendSoundData(const unsigned char* data, KvULong size);
    // Reading position together with the data bytes still to deliver.
    void mark();
    void reset();
    void setAutoRemove(bool on) { autoRemove = on; }

private:
    int64_t remaining() const;

    KvULong sampleRate;
    KvULong bytesPerSecond;
    KvULong bitsPerSample;
    KvULong channels;
    KvULong dataBytes;
    KvULong markedDataBytes;
    KvFile file;
    KvULong fileSize;
    bool autoRemove;
};

#endif
