#include "kvbase/audio/MP3Decoder.h"

#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <mutex>

struct MP3Decoder {
    mpg123_handle* mh;
    int fd;
};

namespace {

constexpr float MIN_SPEED = 0.25f;
constexpr float MAX_SPEED = 4.0f;

void release(mpg123_handle* mh, int fd) {
    if (mh != nullptr) {
        mpg123_close(mh);
        mpg123_delete(mh);
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

// Junk inside a file that the decoder skips to find the next frame. The first frame is still
// looked for within the library's short default, so that no file is taken for MPEG audio on the
// strength of a chance sync word deep inside it.
constexpr long RESYNC_LIMIT = 1 << 20;

// A fresh handle on `fd` (rewound) at the output rate `forceRate` (0: the file's own). Fills
// the format of the first frame; null when there is none.
mpg123_handle* openOn(int fd, long forceRate, bool mono, long& rate, int& channels) {
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (mh == nullptr) {
        return nullptr;
    }
    long flags = MPG123_QUIET | (mono ? MPG123_FORCE_MONO : 0);
    int encoding = 0;
    bool ok = mpg123_param(mh, MPG123_ADD_FLAGS, flags, 0) == MPG123_OK &&
              (forceRate == 0 || mpg123_param(mh, MPG123_FORCE_RATE, forceRate, 0) == MPG123_OK) &&
              ::lseek(fd, 0, SEEK_SET) == 0 && mpg123_open_fd(mh, fd) == MPG123_OK &&
              // The open succeeds on anything; only the first frame tells MPEG audio apart.
              mpg123_getformat(mh, &rate, &channels, &encoding) == MPG123_OK &&
              // Later frames that change rate or channels are converted to this format.
              mpg123_format_none(mh) == MPG123_OK &&
              mpg123_format(mh, rate, channels, MPG123_ENC_SIGNED_16) == MPG123_OK &&
              mpg123_param(mh, MPG123_RESYNC_LIMIT, RESYNC_LIMIT, 0) == MPG123_OK;
    if (!ok) {
        release(mh, -1);
        return nullptr;
    }
    return mh;
}

MP3Decoder* openDecoder(const char* filename, float speed, bool mono, KvULong& fileRate,
                        int& channels) {
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { mpg123_init(); });

    if (filename == nullptr || !(speed >= MIN_SPEED && speed <= MAX_SPEED)) {
        return nullptr;
    }
    int fd;
    do {
        fd = ::open(filename, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    long rate = 0;
    mpg123_handle* mh = openOn(fd, 0, mono, rate, channels);
    if (mh != nullptr && speed != 1.0f) {
        // The output rate is chosen at the first frame: start again with it forced. The
        // resampler refuses rates above 96 kHz (speeds below 0.46 at 44.1 kHz).
        release(mh, -1);
        long outRate = std::lround(static_cast<double>(rate) / speed);
        long gotRate = 0;
        mh = openOn(fd, outRate, mono, gotRate, channels);
        if (mh != nullptr && gotRate != outRate) {
            release(mh, -1);
            mh = nullptr;
        }
    }
    if (mh == nullptr) {
        ::close(fd);
        return nullptr;
    }
    fileRate = static_cast<KvULong>(rate);
    return new MP3Decoder{mh, fd};
}

} // namespace

MP3Decoder* mp3Open(const char* filename, void* info) {
    MP3Info* in = static_cast<MP3Info*>(info);
    KvULong rate = 0;
    int channels = 0;
    MP3Decoder* d = openDecoder(filename, in->speed, false, rate, channels);
    if (d != nullptr) {
        in->sampleRate = rate;
        in->channels = static_cast<uint8_t>(channels);
    }
    return d;
}

KvULong mp3Decode(MP3Decoder* handle, unsigned char* buffer, KvULong size) {
    if (handle == nullptr) {
        return 0;
    }
    KvULong got = 0;
    while (got < size) {
        size_t done = 0;
        int rc = mpg123_read(handle->mh, buffer + got, size - got, &done);
        got += static_cast<KvULong>(done);
        if (rc == MPG123_NEW_FORMAT || (rc == MPG123_OK && done > 0)) {
            continue;
        }
        // MPG123_DONE, or an error the decoder could not resync past: the data ends here.
        break;
    }
    return got;
}

void mp3SetPos(MP3Decoder* handle, KvULong position) {
    if (handle != nullptr) {
        mpg123_seek(handle->mh, static_cast<off_t>(position), SEEK_SET);
    }
}

void mp3Close(MP3Decoder* handle) {
    if (handle != nullptr) {
        release(handle->mh, handle->fd);
        delete handle;
    }
}

int mp3StreamOut(const char* filename, MP3StreamCallbacks* cb) {
    KvULong rate = 0;
    int channels = 0;
    MP3Decoder* d = openDecoder(filename, 1.0f, cb->mono != 0, rate, channels);
    if (d == nullptr) {
        return -1;
    }
    if (cb->init(channels == 2 ? 1 : 0, rate, cb->object, cb->param) == -1) {
        mp3Close(d);
        return -1;
    }
    unsigned char block[MP3_STREAM_BLOCK];
    for (;;) {
        KvULong n = mp3Decode(d, block, MP3_STREAM_BLOCK);
        if (n == 0 || cb->write(block, n, cb->object, cb->param) == -1) {
            break;
        }
    }
    mp3Close(d);
    cb->close(cb->object, cb->param);
    return 0;
}
