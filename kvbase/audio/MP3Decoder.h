#ifndef KVBASE_AUDIO_MP3DECODER_H
#define KVBASE_AUDIO_MP3DECODER_H

#include <cstddef>
#include <cstdint>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvTypes.h"

// The decoder layer the audio classes call: MPEG audio files decoded to 16-bit signed PCM in the
// machine's byte order (little-endian here), gapless, over libmpg123.

// One open file; opaque to callers.
struct MP3Decoder;

// The 16-byte information block of mp3Open.
struct MP3Info {
    uint32_t reserved;   // 0
    uint32_t sampleRate; // out: the file's sample rate, the rate to play the PCM at
    uint8_t channels;    // out: 1 or 2
    uint8_t padding[3];
    float speed;         // in: 1.0 plays as recorded; 0.25 to 4
};
static_assert(sizeof(MP3Info) == 16);
static_assert(offsetof(MP3Info, sampleRate) == 4);
static_assert(offsetof(MP3Info, channels) == 8);
static_assert(offsetof(MP3Info, speed) == 12);

// Entry points of mp3StreamOut; `object` and `param` are handed back unchanged.
using MP3StreamWrite = int (*)(const void* data, KvULong size, void* object, void* param);
using MP3StreamInit = int (*)(int stereo, KvULong sampleRate, void* object, void* param);
using MP3StreamClose = int (*)(void* object, void* param);

// The seven fields handed to mp3StreamOut.
struct MP3StreamCallbacks {
    MP3StreamWrite write;
    MP3StreamInit init;
    MP3StreamClose close;
    void* object;
    const char* filename;
    void* param;
    uint8_t mono; // the decoder flag: decode to one channel
};
static_assert(sizeof(MP3StreamCallbacks) == 7 * sizeof(void*));
static_assert(offsetof(MP3StreamCallbacks, mono) == 6 * sizeof(void*));

// Bytes of PCM per write of mp3StreamOut (the last block of a file may be shorter).
inline constexpr KvULong MP3_STREAM_BLOCK = 16384;

// Opens `filename` for decoding at `info->speed` (at a speed s the PCM holds the file's rate / s
// samples per second, so that played at the file's rate it sounds s times faster). Fills
// sampleRate and channels. Null when the file cannot be opened, holds no MPEG audio, or the
// speed lies outside 0.25 to 4.
KV_EXPORT MP3Decoder* mp3Open(const char* filename, void* info);
// Decodes into `buffer` until `size` bytes or the end of the file; returns the bytes delivered,
// 0 at the end.
KV_EXPORT KvULong mp3Decode(MP3Decoder* handle, unsigned char* buffer, KvULong size);
// Moves to PCM sample `position` (0: the start).
KV_EXPORT void mp3SetPos(MP3Decoder* handle, KvULong position);
KV_EXPORT void mp3Close(MP3Decoder* handle);
// Decodes the whole file on the calling thread: init once, then write for each block of
// MP3_STREAM_BLOCK bytes until the data ends or write returns -1, then close once. An init
// that returns -1 gets neither write nor close. Returns 0, or -1 when the file cannot be
// opened (no callback) or init refused.
KV_EXPORT int mp3StreamOut(const char* filename, MP3StreamCallbacks* callbacks);

#endif
