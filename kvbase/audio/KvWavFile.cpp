/*
 * Reads and writes RIFF/WAVE files through one KvFile. open checks the 12-byte RIFF header and the
 * format chunk that follows it. findSoundData then walks chunk headers to the next "data" chunk
 * and sets dataBytes, which nextSoundData counts down as it delivers samples; mark and reset save
 * and restore the position and that count together. create writes a 44-byte header, and each
 * appendSoundData rewrites its two size fields in place.
 */
#include "kvbase/audio/KvWavFile.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// 12 bytes RIFF header, 24 bytes format chunk and 8 bytes data chunk header.
constexpr KvULong HEADER_SIZE = 44;
// The RIFF size field has 32 bits.
constexpr uint64_t MAX_RIFF_SIZE = 0xFFFFFFFFu;

// Little-endian: the bytes 44 AC 00 00 give 44100.
KvULong le32(const char* p) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<KvULong>(u[0]) | static_cast<KvULong>(u[1]) << 8 |
           static_cast<KvULong>(u[2]) << 16 | static_cast<KvULong>(u[3]) << 24;
}

KvULong le16(const char* p) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<KvULong>(u[0]) | static_cast<KvULong>(u[1]) << 8;
}

// Low byte first, the inverse of le32.
void put32(char* p, KvULong v) {
    for (int i = 0; i < 4; i++) {
        p[i] = static_cast<char>(v >> (8 * i));
    }
}

void put16(char* p, KvULong v) {
    p[0] = static_cast<char>(v);
    p[1] = static_cast<char>(v >> 8);
}

[[noreturn]] void throwNoWav() {
    throw WavFileException("No WAV-Format file!", -1, 0);
}

[[noreturn]] void throwInvalid() {
    throw WavFileException("Invalid WAV-Format file!", -1, 0);
}

} // namespace

KvWavFile::KvWavFile()
    : sampleRate(0), bytesPerSecond(0), bitsPerSample(0), channels(0), dataBytes(0),
      markedDataBytes(0), fileSize(0), autoRemove(false) {}

KvWavFile::KvWavFile(const char* filename) : KvWavFile() {
    open(filename);
}

// The name is copied before close, so unlink does not depend on the closed file object.
KvWavFile::~KvWavFile() {
    if (autoRemove) {
        try {
            KvString name(file.getFilename());
            file.close();
            ::unlink(name.c_str());
        } catch (...) {
        }
    }
}

// Signed, so chunk sizes from the file can be compared with it even when the position lies past
// the size read at open.
int64_t KvWavFile::remaining() const {
    return static_cast<int64_t>(fileSize) - file.getPos64();
}

void KvWavFile::open(const char* filename) {
    file.open(filename, false);
    // Read once here; every later bounds check compares against this size.
    fileSize = file.getSize();
    // Short files are judged by their size, never by an end-of-file exception.
    char riff[12];
    if (fileSize < sizeof riff) {
        throwNoWav();
    }
    file.read(riff, sizeof riff);
    // Bytes 4 to 7, the RIFF size, are not checked.
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        throwNoWav();
    }
    char fmt[24];
    if (fileSize < sizeof riff + sizeof fmt) {
        throwInvalid();
    }
    file.read(fmt, sizeof fmt);
    // Format chunk layout: id 0-3, size 4-7, format tag 8, channels 10, rate 12, bytes per second
    // 16, block align 20, bits 22.
    KvULong chunkSize = le32(fmt + 4);
    // A format block under 16 bytes would have its fields read from the next chunk.
    if (std::memcmp(fmt, "fmt", 3) != 0 || le16(fmt + 8) != 1 || chunkSize < 16) {
        throwInvalid();
    }
    // Extension bytes are skipped: a chunk size of 18 skips 2 bytes.
    if (chunkSize > 16) {
        if (chunkSize - 16 > remaining()) {
            throwInvalid();
        }
        skip(chunkSize - 16);
    }
    // Taken from the local copy, which the skip above left untouched.
    channels = le16(fmt + 10);
    sampleRate = le32(fmt + 12);
    bytesPerSecond = le32(fmt + 16);
    bitsPerSample = le16(fmt + 22);
}

void KvWavFile::create(const char* filename, KvULong rate, bool stereo) {
    file.create(filename, false);
    dataBytes = 0;
    bitsPerSample = 16;
    channels = stereo ? 2 : 1;
    sampleRate = rate;
    // Always 16 bits: 44100 Hz stereo gives 176400 bytes per second.
    bytesPerSecond = rate * channels * 2;
    fileSize = 0;

    char header[HEADER_SIZE];
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, 0);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, 1);
    put16(header + 22, channels);
    put32(header + 24, sampleRate);
    put32(header + 28, bytesPerSecond);
    put16(header + 32, channels * 2);
    put16(header + 34, bitsPerSample);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, 0);
    // Written as the 12-byte RIFF header, the 24-byte format chunk and the 8-byte data header, 44
    // bytes in all.
    file.write(header, 12);
    file.write(header + 12, 24);
    file.write(header + 36, 8);
}

void KvWavFile::close() {
    file.close();
}

bool KvWavFile::nextDataChunkInfo(KvString& id, KvULong& size) {
    char header[8];
    // A header that would end exactly at the end of the file is refused too: 8 bytes left gives
    // false.
    if (remaining() <= static_cast<int64_t>(sizeof header)) {
        return false;
    }
    file.read(header, sizeof header);
    id.assign(header, 4);
    // Trimming turns "fmt " into "fmt", so ids compare without their padding blank.
    id.trim();
    size = le32(header + 4);
    return true;
}

bool KvWavFile::findSoundData(KvULong& size) {
    dataBytes = 0;
    KvString id;
    KvULong chunkSize;
    while (nextDataChunkInfo(id, chunkSize)) {
        int64_t left = remaining();
        if (id.equals("data")) {
            // A truncated data chunk is clamped: a chunk size of 1000 with 600 bytes left gives
            // 600.
            size = static_cast<KvULong>(std::min<int64_t>(chunkSize, left));
            dataBytes = size;
            return true;
        }
        // Another chunk reaching past the end stops the search rather than skipping beyond the
        // file.
        if (chunkSize > left) {
            return false;
        }
        // No pad byte is skipped, so after an odd-sized chunk the next header is read one byte
        // early.
        skip(chunkSize);
    }
    return false;
}

bool KvWavFile::getSoundData(KvString& data) {
    KvULong size;
    if (!findSoundData(size)) {
        return false;
    }
    data.resize(size);
    // Shrinks the string to the bytes actually read when the file ended early.
    data.truncate(nextSoundData(data.getBuf(), size, false));
    // The field keeps the chunk's size, as after findSoundData.
    dataBytes = size;
    return true;
}

KvULong KvWavFile::nextSoundData(unsigned char* buffer, KvULong size, bool padWithZero) {
    // Never reads past the current data chunk: with 100 bytes left, a request of 4096 reads 100.
    KvULong count = std::min(size, dataBytes);
    if (count > 0) {
        try {
            file.read(buffer, count);
        } catch (const KvEOFException&) {
            // The file shrank under us: what came is all there is.
            count = file.getEOFBytes();
            // After the subtraction below this leaves 0, so later calls deliver nothing.
            dataBytes = count;
        }
    }
    // Unlike the MP3 reader, this also pads when nothing was read.
    if (padWithZero && count < size) {
        std::memset(buffer + count, 0, size - count);
    }
    dataBytes -= count;
    return count;
}

void KvWavFile::nextDataChunk(unsigned char* buffer, KvULong size) {
    file.read(buffer, size);
}

void KvWavFile::skip(KvULong size) {
    // Done in steps of at most INT_MAX, because KvFile::skip takes an int.
    int64_t left = size;
    while (left > 0) {
        int step = static_cast<int>(std::min<int64_t>(left, INT_MAX));
        file.skip(step);
        left -= step;
    }
}

void KvWavFile::appendSoundData(const unsigned char* data, KvULong size) {
    // Summed in 64 bits; the RIFF size is the data size plus 36, and it must fit in 32 bits.
    if (static_cast<uint64_t>(dataBytes) + size + (HEADER_SIZE - 8) > MAX_RIFF_SIZE) {
        throw WavFileException("WAV file too large.", -3, 0);
    }
    file.write(data, size);
    dataBytes += size;
    char field[4];
    // The mark keeps the end of the file, where the next append continues once reset returns
    // there.
    file.mark();
    file.setPos(40);
    put32(field, dataBytes);
    file.write(field, 4);
    file.setPos(4);
    // RIFF size: 1000 data bytes give 1036.
    put32(field, dataBytes + HEADER_SIZE - 8);
    file.write(field, 4);
    file.reset();
}

void KvWavFile::mark() {
    file.mark();
    // Position and remaining count are saved together, so reset resumes the same chunk
    // consistently.
    markedDataBytes = dataBytes;
}

void KvWavFile::reset() {
    file.reset();
    dataBytes = markedDataBytes;
}
