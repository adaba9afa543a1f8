/*
 * Plays 16-bit little-endian interleaved PCM on an ALSA device from a dedicated thread. open
 * starts the thread and waits until it has opened and configured the device. write only queues a
 * pointer and size, so the caller's bytes must stay valid until that block is reported. The thread
 * plays blocks in pieces and calls onPlayNextWaveBlock once per block it finishes or drops. drain
 * and reset raise a flag under the mutex, wake the thread through the shared condition variable
 * and wait for the flag to clear; close raises its flag and joins the thread. ALSA's own error
 * text is caught per thread and added to lastError.
 */
#include "kvbase/audio/KvAlsaWaveOut.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>

// alsa/error.h declares this one outside its extern "C" block; bind to the C symbol by name.
extern "C" snd_local_error_handler_t setLocalErrorHandler(snd_local_error_handler_t func) __asm__(
    "snd_lib_error_set_local");

namespace {

// ALSA's latency for the device: how much sound it buffers beyond our queue.
constexpr unsigned LATENCY_US = 200000;
// Frames per write call, so that a reset or close waits for at most this much sound.
constexpr snd_pcm_uframes_t PIECE_FRAMES = 1024;

// ALSA's own text for the last failure on this thread, instead of a line on stderr.
thread_local char alsaMessage[256];

// Takes the place of ALSA's stderr output. vsnprintf cuts the text to fit the buffer, and only the
// latest message is kept.
void recordMessage(const char*, int, const char*, int, const char* fmt, va_list args) {
    std::vsnprintf(alsaMessage, sizeof alsaMessage, fmt, args);
}

} // namespace

KvAlsaWaveOut::KvAlsaWaveOut()
    : state(CLOSED), resetAsked(false), drainAsked(false), closeAsked(false), interrupt(false),
      underruns(0), format(), done(nullptr) {}

KvAlsaWaveOut::~KvAlsaWaveOut() {
    close();
}

bool KvAlsaWaveOut::open(const char* device, const Format& f,
                         KvWaveMsgManager::EventHandler* handler) {
    // Closing first stops any thread from an earlier open before the shared fields are reset.
    close();
    std::unique_lock<std::mutex> l(lock);
    deviceName = device;
    format = f;
    done = handler;
    lastError = "";
    queue.clear();
    resetAsked = drainAsked = closeAsked = false;
    interrupt = false;
    underruns = 0;
    state = OPENING;
    l.unlock();
    try {
        thread.start(this);
    } catch (const KvThreadException& e) {
        l.lock();
        state = CLOSED;
        lastError = e.getMessage();
        return false;
    }
    // The device thread plays in real time: it gets the sampler's priority.
    thread.setPriority(KvThread::PRIORITY_TIME_CRITICAL);
    l.lock();
    // The thread moves the state from OPENING to OPEN or FAILED once the device is set up or has
    // failed.
    changed.wait(l, [this] { return state != OPENING; });
    if (state == OPEN) {
        return true;
    }
    // On failure the thread has already returned, so the join ends promptly before the state goes
    // back to CLOSED.
    l.unlock();
    thread.join(KvThread::INFINITE_WAIT);
    l.lock();
    state = CLOSED;
    return false;
}

bool KvAlsaWaveOut::write(const void* data, KvULong size) {
    {
        std::lock_guard<std::mutex> l(lock);
        // Blocks are refused unless the device is open, including after a write failure has set
        // FAILED.
        if (state != OPEN) {
            return false;
        }
        queue.push_back(Block{static_cast<const unsigned char*>(data), size});
    }
    changed.notify_all();
    return true;
}

void KvAlsaWaveOut::drain() {
    std::unique_lock<std::mutex> l(lock);
    if (state != OPEN && state != FAILED) {
        return;
    }
    drainAsked = true;
    changed.notify_all();
    // The thread clears the flag only when the queue is empty, so drain returns after every queued
    // block has been played or dropped.
    changed.wait(l, [this] { return !drainAsked; });
}

void KvAlsaWaveOut::reset() {
    std::unique_lock<std::mutex> l(lock);
    if (state != OPEN && state != FAILED) {
        return;
    }
    resetAsked = true;
    // interrupt makes play stop at the next piece boundary, so the wait lasts at most about one
    // piece.
    interrupt = true;
    changed.notify_all();
    changed.wait(l, [this] { return !resetAsked; });
}

void KvAlsaWaveOut::close() {
    {
        std::lock_guard<std::mutex> l(lock);
        if (state == CLOSED) {
            return;
        }
        closeAsked = true;
        // interrupt stops the block being played; the thread then reports the queued blocks as
        // dropped and exits.
        interrupt = true;
    }
    changed.notify_all();
    thread.join(KvThread::INFINITE_WAIT);
    std::lock_guard<std::mutex> l(lock);
    state = CLOSED;
}

KvString KvAlsaWaveOut::getLastError() const {
    std::lock_guard<std::mutex> l(lock);
    return lastError;
}

void KvAlsaWaveOut::report(size_t blocks) {
    // run calls this with the lock released, so the handler can call write without blocking on the
    // mutex.
    for (size_t i = 0; i < blocks && done != nullptr; i++) {
        done->onPlayNextWaveBlock();
    }
}

// Called with the lock held. ALSA's captured text is added in parentheses when there is any.
void KvAlsaWaveOut::fail(const char* what, int err) {
    KvString text;
    text.assignFormat("%s: %s %s", deviceName.c_str(), what, snd_strerror(err));
    if (alsaMessage[0] != 0) {
        text.appendFormat(" (%s)", alsaMessage);
    }
    lastError = text;
    state = FAILED;
}

int KvAlsaWaveOut::play(void* handle, const Block& block) {
    snd_pcm_t* pcm = static_cast<snd_pcm_t*>(handle);
    const KvULong frameBytes = format.blockAlign;
    const unsigned char* p = block.data;
    // Leftover bytes short of a whole frame are ignored. With blockAlign 4 and size 10000, 2500
    // frames go out as 1024, 1024 and 452. The return is 1 when done, 0 when interrupted and a
    // negative ALSA error otherwise.
    snd_pcm_uframes_t frames = block.size / frameBytes;
    while (frames > 0) {
        if (interrupt) {
            return 0;
        }
        snd_pcm_sframes_t n =
            snd_pcm_writei(pcm, p, frames < PIECE_FRAMES ? frames : PIECE_FRAMES);
        if (n < 0) {
            if (n == -EPIPE || n == -ESTRPIPE) {
                underruns++;
            }
            // Underruns and suspends are counted. snd_pcm_recover then tries to bring the stream
            // back without printing, and on success the same piece is retried.
            int rc = snd_pcm_recover(pcm, static_cast<int>(n), 1);
            if (rc < 0) {
                return rc;
            }
            continue;
        }
        p += static_cast<size_t>(n) * frameBytes;
        frames -= static_cast<snd_pcm_uframes_t>(n);
    }
    return 1;
}

void KvAlsaWaveOut::run() {
    alsaMessage[0] = 0;
    setLocalErrorHandler(recordMessage);
    snd_pcm_t* pcm = nullptr;
    int rc = snd_pcm_open(&pcm, deviceName.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (rc >= 0) {
        // The 1 allows ALSA to resample when the device cannot take the requested rate directly.
        rc = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                format.channels, format.sampleRate, 1, LATENCY_US);
        if (rc < 0) {
            snd_pcm_close(pcm);
        }
    }
    {
        std::lock_guard<std::mutex> l(lock);
        if (rc < 0) {
            fail("cannot open:", rc);
        } else {
            state = OPEN;
        }
    }
    changed.notify_all();
    if (rc < 0) {
        return;
    }

    std::unique_lock<std::mutex> l(lock);
    for (;;) {
        changed.wait(l, [this] { return resetAsked || closeAsked || drainAsked || !queue.empty(); });
        // Reset and close take priority over queued data, and queued data takes priority over
        // draining.
        if (resetAsked || closeAsked) {
            // A block interrupted in play is still at the front of the queue, so it is counted
            // among the dropped ones.
            size_t dropped = queue.size();
            queue.clear();
            bool failed = state == FAILED;
            l.unlock();
            // After a failure the device is not touched; only the dropped blocks are reported.
            if (!failed) {
                snd_pcm_drop(pcm);
                snd_pcm_prepare(pcm);
            }
            report(dropped);
            l.lock();
            if (closeAsked) {
                break;
            }
            resetAsked = false;
            interrupt = false;
            changed.notify_all();
        } else if (!queue.empty()) {
            Block block = queue.front();
            l.unlock();
            int result = play(pcm, block);
            l.lock();
            // 0 means interrupted: the block stays queued for the reset or close to drop and
            // report.
            if (result == 0) {
                continue; // the reset or close drops it
            }
            size_t finished = 1;
            // A write error marks the device FAILED and reports every queued block as finished at
            // once.
            if (result < 0) {
                fail("cannot write:", result);
                finished = queue.size();
                queue.clear();
            } else {
                queue.pop_front();
            }
            l.unlock();
            report(finished);
            l.lock();
        } else {
            // The queue is empty and a drain was asked for: wait for the device to play out, then
            // wake the caller of drain.
            bool failed = state == FAILED;
            l.unlock();
            if (!failed) {
                snd_pcm_drain(pcm);
                snd_pcm_prepare(pcm);
            }
            l.lock();
            drainAsked = false;
            changed.notify_all();
        }
    }
    l.unlock();
    snd_pcm_close(pcm);
}
