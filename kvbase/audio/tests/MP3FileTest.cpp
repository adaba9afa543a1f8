/*
 * Tests KvMP3File and mp3StreamOut against media from the AudioTest fixture. Decoding must match
 * mpg123's reference bytes exactly, and the reference itself must stay near the sox source. reset
 * must replay the file, speed must scale the output length, and bad files must raise the expected
 * exceptions without printing to stderr. The stream callbacks must come in the documented order.
 * decodeAll and snr serve the comparisons, and Recorder stands in for the three mp3StreamOut
 * callbacks, counting and keeping what they receive.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvbase/audio/KvMP3File.h"
#include "kvbase/audio/MP3Decoder.h"
#include "kvbase/audio/tests/AudioTestSupport.h"
#include "kvbase/core/KvException.h"

namespace {

using MP3FileTest = AudioTest;

// Everything the file delivers in blocks of `block` bytes.
std::string decodeAll(KvMP3File& f, KvULong block = 16384) {
    std::string out;
    std::vector<unsigned char> buf(block);
    // Stops at the first 0, which nextSoundData returns at the end. `false` asks for no padding,
    // so each count is the number of bytes actually decoded.
    for (KvULong n; (n = f.nextSoundData(buf.data(), block, false)) > 0;) {
        out.append(reinterpret_cast<const char*>(buf.data()), n);
    }
    return out;
}

// Signal-to-noise ratio in dB of `decoded` against `source` over their common length.
double snr(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded) {
    double signal = 0, noise = 0;
    size_t n = std::min(source.size(), decoded.size());
    for (size_t i = 0; i < n; i++) {
        double d = static_cast<double>(decoded[i]) - source[i];
        signal += static_cast<double>(source[i]) * source[i];
        noise += d * d;
    }
    // Noise is floored at 1 so that identical input gives a finite value rather than dividing by
    // zero. For example, a signal of 1e8 over noise of 1e6 gives 20 dB.
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

// Records what mp3StreamOut calls; write answers -1 at the given call (1-based, 0: never).
struct Recorder {
    int inits = 0, writes = 0, closes = 0, stereo = -1, initResult = 0, stopAt = 0;
    KvULong rate = 0, largest = 0;
    std::vector<KvULong> sizes;
    std::string pcm;
    void* param = nullptr;

    static int init(int stereo, KvULong rate, void* object, void* param) {
        Recorder* r = static_cast<Recorder*>(object);
        r->inits++;
        r->stereo = stereo;
        r->rate = rate;
        // param is kept so the test can check that it comes back unchanged; stream passes &closes
        // only as a recognisable address.
        r->param = param;
        return r->initResult;
    }
    static int write(const void* data, KvULong size, void* object, void*) {
        Recorder* r = static_cast<Recorder*>(object);
        r->writes++;
        r->sizes.push_back(size);
        r->pcm.append(static_cast<const char*>(data), size);
        // With stopAt 3, the third call returns -1, and mp3StreamOut must write no more.
        return r->writes == r->stopAt ? -1 : 0;
    }
    static int close(void* object, void*) {
        static_cast<Recorder*>(object)->closes++;
        return 0;
    }
    int stream(const std::string& file, bool mono) {
        MP3StreamCallbacks cb{&Recorder::write, &Recorder::init, &Recorder::close, this,
                              file.c_str(), &closes, static_cast<uint8_t>(mono)};
        return mp3StreamOut(file.c_str(), &cb);
    }
};

} // namespace

TEST_F(MP3FileTest, DecodesAsTheReferenceDecoderDoes) {
    struct Case {
        Media media;
        KvULong rate;
        KvULong channels;
    };
    const Case cases[] = {{CBR, 44100, 2}, {VBR, 44100, 2}, {MONO22, 22050, 1}, {MONO8, 8000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(format(c.media).name);
        std::string ref = reference(c.media);
        // A few kilobytes at least, so an empty or failed reference decode cannot pass the byte
        // comparison.
        ASSERT_GT(ref.size(), 10000u);
        KvMP3File f(mp3(c.media).c_str());
        EXPECT_EQ(c.rate, f.getSampleRate());
        EXPECT_EQ(c.channels, f.getChannels());
        // Odd block sizes cross frame boundaries everywhere.
        std::string got = decodeAll(f, 1001);
        EXPECT_TRUE(got == ref) << got.size() << " bytes, reference " << ref.size();
        // After the end it keeps returning 0, even with padding asked for and a null buffer of
        // size 0.
        EXPECT_EQ(0u, f.nextSoundData(nullptr, 0, true));
    }
}

TEST_F(MP3FileTest, ReferenceIsCloseToTheSource) {
    // Guards the byte comparison above: both decoders could agree on garbage.
    for (Media m : {CBR, VBR}) {
        SCOPED_TRACE(format(m).name);
        KvMP3File f(mp3(m).c_str());
        std::string wav = readFile(source(m));
        // Skips 44 bytes, the size of a plain WAV header, so that only samples are compared.
        std::vector<int16_t> src = samples(wav.substr(44));
        std::vector<int16_t> dec = samples(decodeAll(f));
        ASSERT_EQ(src.size(), dec.size()); // gapless: no encoder delay or padding
        EXPECT_GE(snr(src, dec), 20.0);
    }
}

TEST_F(MP3FileTest, ResetPaddingAndSpeed) {
    std::string ref = reference(CBR);
    KvMP3File f(mp3(CBR).c_str());
    EXPECT_TRUE(decodeAll(f) == ref);
    f.reset();
    EXPECT_TRUE(decodeAll(f) == ref);
    f.reset();

    // The last, short block is padded with silence; the count stays what was decoded.
    const KvULong block = 16384;
    std::vector<unsigned char> buf(block);
    KvULong total = 0, n;
    // Loops while whole blocks come back; n ends as the count of the last, padded block.
    while ((n = f.nextSoundData(buf.data(), block, true)) == block) {
        total += n;
    }
    // For example, a 3 s stereo reference of 529200 bytes leaves 529200 - 32 * 16384 = 4912 bytes
    // for the last block.
    ASSERT_EQ(ref.size() % block, n);
    EXPECT_EQ(0, std::memcmp(buf.data(), ref.data() + total, n));
    EXPECT_EQ(std::vector<unsigned char>(block - n, 0),
              std::vector<unsigned char>(buf.begin() + n, buf.end()));

    struct SpeedCase {
        Media media;
        float speed;
        double ratio; // bytes against speed 1
    };
    const SpeedCase speeds[] = {
        {CBR, 2.0f, 0.5}, {CBR, 0.5f, 2.0}, {CBR, 4.0f, 0.25}, {MONO8, 0.25f, 4.0}};
    for (const SpeedCase& s : speeds) {
        SCOPED_TRACE(std::string(format(s.media).name) + " at " + std::to_string(s.speed));
        // Reopens the same object at a speed. The reported sample rate stays the file's rate while
        // the byte count scales by 1 / speed.
        f.open(mp3(s.media).c_str(), s.speed);
        EXPECT_EQ(static_cast<KvULong>(format(s.media).rate), f.getSampleRate());
        EXPECT_FLOAT_EQ(s.speed, f.getSpeed());
        double expected = reference(s.media).size() * s.ratio;
        // Give or take one frame of output (1152 samples) at the output rate.
        double frame = 1152.0 * 2 * format(s.media).channels * s.ratio;
        EXPECT_NEAR(expected, static_cast<double>(decodeAll(f).size()), frame);
    }
}

TEST_F(MP3FileTest, BadInputIsRefused) {
    std::string cbr = readFile(mp3(CBR));
    writeFile(path("empty.mp3"), "");
    writeFile(path("text.mp3"), std::string(3000, 'x') + "\nsome text\n");
    // A fixed linear congruential generator, so the bytes are the same on every run; bits 16 to 23
    // of each state make a byte.
    writeFile(path("random.mp3"), [] {
        std::string s(20000, 0);
        uint32_t x = 12345;
        for (char& c : s) {
            x = x * 1103515245 + 12345;
            c = static_cast<char>(x >> 16);
        }
        return s;
    }());
    std::filesystem::create_directory(path("dir.mp3"));
    struct Case {
        std::string name;
        float speed;
        bool notFound;
    };
    const Case cases[] = {
        // Not a regular file, so not found.
        {"missing.mp3", 1.0f, true}, {"dir.mp3", 1.0f, true},     {"empty.mp3", 1.0f, false},
        {"text.mp3", 1.0f, false},   {"random.mp3", 1.0f, false}, {source(CBR), 1.0f, false},
        {mp3(CBR), 0.2f, false},     {mp3(CBR), 4.5f, false},     {mp3(CBR), NAN, false},
        // 176.4 kHz is beyond the resampler.
        {mp3(CBR), 0.25f, false},
    };
    // Captured so the final check can show that no stderr output was produced for any of these
    // files.
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        // Names starting with '/' are already full paths from the fixture; the rest are made
        // inside the temporary directory.
        std::string name = c.name[0] == '/' ? c.name : path(c.name);
        SCOPED_TRACE(name + " at " + std::to_string(c.speed));
        KvMP3File f;
        try {
            f.open(name.c_str(), c.speed);
            ADD_FAILURE() << "opened";
        } catch (const KvFileNotFoundException& e) {
            EXPECT_TRUE(c.notFound);
            EXPECT_STREQ(("File not found: " + name).c_str(), e.getMessage());
        } catch (const KvMP3FileException& e) {
            EXPECT_FALSE(c.notFound);
            // The MP3 exception carries id -1 and no system error code, even when the file itself
            // could be opened.
            EXPECT_EQ(-1, e.getId());
            EXPECT_EQ(0u, e.getSysErrCode());
            EXPECT_STREQ(("Cannot open MP3 file: " + name).c_str(), e.getMessage());
        }
        EXPECT_FALSE(f.isOpen());
        // A failed open leaves the object closed: nextSoundData returns 0 for a null buffer, even
        // with padding asked for.
        EXPECT_EQ(0u, f.nextSoundData(nullptr, 100, true));
    }

    // A cut file gives what it holds, then the end.
    std::string ref = reference(CBR);
    // The first 20000 bytes of the CBR file. More than a third of the reference must still come
    // out, and what comes out must be an exact prefix of it.
    writeFile(path("cut.mp3"), cbr.substr(0, 20000));
    {
        KvMP3File f(path("cut.mp3").c_str());
        std::string got = decodeAll(f);
        EXPECT_GT(got.size(), ref.size() / 3);
        EXPECT_TRUE(ref.compare(0, got.size(), got) == 0);
        EXPECT_EQ(0u, f.nextSoundData(nullptr, 0, false));
    }
    // Garbage inside: the decoder finds the frames after it.
    std::string spoiled = cbr;
    std::string noise = readFile(path("random.mp3")).substr(0, 3000);
    // 3000 bytes of the pseudo-random data overwrite the middle of the file, so frames there are
    // lost but later ones must be found again.
    spoiled.replace(cbr.size() / 2, noise.size(), noise);
    writeFile(path("spoiled.mp3"), spoiled);
    {
        KvMP3File f(path("spoiled.mp3").c_str());
        std::string got = decodeAll(f);
        EXPECT_GT(got.size(), ref.size() * 8 / 10);
        // Resync may add at most four frames of stereo output, at 1152 samples * 4 bytes each,
        // beyond the reference.
        EXPECT_LE(got.size(), ref.size() + 1152 * 4);
        // Only the first third is compared byte for byte, as the damage sits at the halfway point.
        EXPECT_TRUE(ref.compare(0, ref.size() / 3, got, 0, ref.size() / 3) == 0);
    }
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

TEST_F(MP3FileTest, StreamOutCallsBack) {
    std::string ref = reference(CBR);
    {
        Recorder r;
        EXPECT_EQ(0, r.stream(mp3(CBR), false));
        EXPECT_EQ(1, r.inits);
        EXPECT_EQ(1, r.stereo);
        EXPECT_EQ(44100u, r.rate);
        EXPECT_EQ(&r.closes, r.param);
        EXPECT_EQ(1, r.closes);
        EXPECT_TRUE(r.pcm == ref);
        // Rounded up, since every block is full except possibly the last; a 529200-byte reference
        // gives 33 writes.
        ASSERT_EQ((ref.size() + MP3_STREAM_BLOCK - 1) / MP3_STREAM_BLOCK, r.sizes.size());
        for (size_t i = 0; i + 1 < r.sizes.size(); i++) {
            EXPECT_EQ(MP3_STREAM_BLOCK, r.sizes[i]);
        }
    }
    {
        Recorder r;
        r.stopAt = 3;
        EXPECT_EQ(0, r.stream(mp3(CBR), false));
        EXPECT_EQ(3, r.writes);
        EXPECT_EQ(1, r.closes);
    }
    {
        // The flag decodes to one channel: half the bytes.
        Recorder r;
        EXPECT_EQ(0, r.stream(mp3(CBR), true));
        EXPECT_EQ(0, r.stereo);
        EXPECT_EQ(ref.size() / 2, r.pcm.size());
        EXPECT_EQ(1, r.closes);
    }
    {
        Recorder r;
        r.initResult = -1;
        EXPECT_EQ(-1, r.stream(mp3(CBR), false));
        EXPECT_EQ(1, r.inits);
        EXPECT_EQ(0, r.writes);
        EXPECT_EQ(0, r.closes);
    }
    {
        Recorder r;
        EXPECT_EQ(-1, r.stream(path("missing.mp3"), false));
        EXPECT_EQ(0, r.inits + r.writes + r.closes);
    }
}
