#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvbase/audio/KvWavFile.h"
#include "kvbase/audio/tests/AudioTestSupport.h"
#include "kvbase/core/KvException.h"

namespace {

using WavFileTest = AudioTest;

std::string le32(uint32_t v) {
    std::string s(4, 0);
    for (int i = 0; i < 4; i++) {
        s[i] = static_cast<char>(v >> (8 * i));
    }
    return s;
}

std::string le16(uint32_t v) {
    return le32(v).substr(0, 2);
}

std::string chunk(const std::string& id, uint32_t size, const std::string& body) {
    return id + le32(size) + body;
}

std::string chunk(const std::string& id, const std::string& body) {
    return chunk(id, static_cast<uint32_t>(body.size()), body);
}

std::string fmtBlock(uint32_t format, uint32_t channels, uint32_t rate, uint32_t bits) {
    uint32_t align = channels * bits / 8;
    return le16(format) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) +
           le16(bits);
}

std::string riff(const std::string& body) {
    return "RIFF" + le32(static_cast<uint32_t>(4 + body.size())) + "WAVE" + body;
}

std::string pcm(size_t n, unsigned seed = 1) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++) {
        s[i] = static_cast<char>((i * 7 + seed * 13) ^ (i >> 8));
    }
    return s;
}

// The message of the WavFileException that open throws, or "" when it opens.
std::string openError(KvWavFile& wav, const std::string& file) {
    try {
        wav.open(file.c_str());
    } catch (const WavFileException& e) {
        EXPECT_EQ(-1, e.getId());
        return e.getMessage().c_str();
    }
    return "";
}

} // namespace

TEST_F(WavFileTest, WritesAValidFileAfterEveryAppend) {
    std::string file = path("out.wav");
    std::string samples = pcm(1500);
    {
        KvWavFile wav;
        wav.create(file.c_str(), 44100, true);
        EXPECT_EQ(176400u, wav.getBytesPerSecond());
        EXPECT_EQ(2u, wav.getChannels());
        EXPECT_EQ(16u, wav.getBitsPerSample());
        std::string h = readFile(file);
        ASSERT_EQ(44u, h.size());
        EXPECT_EQ(riff(chunk("fmt ", fmtBlock(1, 2, 44100, 16)) + chunk("data", "")).substr(8),
                  h.substr(8));
        EXPECT_EQ(le32(0), h.substr(4, 4));

        struct Step {
            size_t bytes;
            uint32_t riffSize, dataSize;
        };
        size_t done = 0;
        for (Step s : {Step{1000, 1036, 1000}, Step{500, 1536, 1500}}) {
            wav.appendSoundData(reinterpret_cast<const unsigned char*>(samples.data()) + done,
                                static_cast<KvULong>(s.bytes));
            done += s.bytes;
            std::string now = readFile(file);
            ASSERT_EQ(44 + done, now.size());
            EXPECT_EQ(le32(s.riffSize), now.substr(4, 4));
            EXPECT_EQ(le32(s.dataSize), now.substr(40, 4));
            EXPECT_EQ(samples.substr(0, done), now.substr(44));
        }

        // Past a RIFF size of 32 bits: refused before a byte is read from the buffer.
        try {
            wav.appendSoundData(reinterpret_cast<const unsigned char*>(samples.data()),
                                0xFFFFFFFFu - 36 - 1500 + 1);
            ADD_FAILURE() << "appended";
        } catch (const WavFileException& e) {
            EXPECT_EQ(-3, e.getId());
            EXPECT_STREQ("WAV file too large.", e.getMessage());
        }
        EXPECT_EQ(44u + 1500, std::filesystem::file_size(file));
    }

    // Other programs read it as written.
    EXPECT_EQ(0, run({"soxi", "-r", file}, path("rate")));
    EXPECT_EQ("44100\n", readFile(path("rate")));
    EXPECT_EQ(0, run({"soxi", "-s", file}, path("count")));
    EXPECT_EQ("375\n", readFile(path("count")));
    EXPECT_EQ(0, run({"sox", file, "-t", "raw", path("out.raw")}));
    EXPECT_EQ(samples, readFile(path("out.raw")));
}

TEST_F(WavFileTest, ReadsFilesOfSox) {
    struct Case {
        const char* name;
        std::vector<std::string> format;
        KvULong rate, channels, bits;
    };
    const Case cases[] = {
        {"stereo16.wav", {"-r", "44100", "-c", "2", "-b", "16"}, 44100, 2, 16},
        {"mono8.wav", {"-r", "8000", "-c", "1", "-b", "8"}, 8000, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"sox", "-n"};
        args.insert(args.end(), c.format.begin(), c.format.end());
        for (std::string a : {path(c.name), std::string("synth"), std::string("0.5"),
                              std::string("sine"), std::string("440")}) {
            args.push_back(a);
        }
        ASSERT_EQ(0, run(args));
        ASSERT_EQ(0, run({"sox", path(c.name), "-t", "raw", path("raw")}));
        std::string raw = readFile(path("raw"));

        KvWavFile wav(path(c.name).c_str());
        EXPECT_EQ(c.rate, wav.getSampleRate());
        EXPECT_EQ(c.channels, wav.getChannels());
        EXPECT_EQ(c.bits, wav.getBitsPerSample());
        EXPECT_EQ(c.rate * c.channels * c.bits / 8, wav.getBytesPerSecond());
        KvString data;
        ASSERT_TRUE(wav.getSoundData(data));
        EXPECT_EQ(raw, std::string(data.c_str(), data.length()));
        EXPECT_FALSE(wav.getSoundData(data));
    }

    // 24-bit and float files are not format 1.
    for (std::vector<std::string> format :
         {std::vector<std::string>{"-b", "24"}, std::vector<std::string>{"-e", "float", "-b", "32"}}) {
        std::vector<std::string> args = {"sox", "-n", "-r", "8000", "-c", "1"};
        args.insert(args.end(), format.begin(), format.end());
        args.insert(args.end(), {path("other.wav"), "synth", "0.1", "sine", "440"});
        ASSERT_EQ(0, run(args));
        KvWavFile wav;
        EXPECT_EQ("Invalid WAV-Format file!", openError(wav, path("other.wav"))) << format[1];
        EXPECT_TRUE(wav.isOpen());
    }
}

TEST_F(WavFileTest, SkipsOtherChunksAndRereads) {
    // An 18-byte format block, an odd-sized LIST without a pad byte, a "fact" chunk.
    std::string samples = pcm(3000, 5);
    writeFile(path("in.wav"),
              riff(chunk("fmt ", fmtBlock(1, 1, 22050, 16) + le16(0)) + chunk("LIST", "INFOx") +
                   chunk("fact", le32(1500)) + chunk("data", samples)));
    KvWavFile wav(path("in.wav").c_str());
    EXPECT_EQ(22050u, wav.getSampleRate());
    EXPECT_EQ(1u, wav.getChannels());
    KvULong size = 0;
    ASSERT_TRUE(wav.findSoundData(size));
    EXPECT_EQ(3000u, size);

    std::vector<unsigned char> buf(4096, 0xAA);
    EXPECT_EQ(500u, wav.nextSoundData(buf.data(), 500, false));
    wav.mark();
    EXPECT_EQ(2000u, wav.nextSoundData(buf.data(), 2000, false));
    std::string first(buf.begin(), buf.begin() + 2000);
    EXPECT_EQ(samples.substr(500, 2000), first);
    wav.reset();
    EXPECT_EQ(2000u, wav.nextSoundData(buf.data(), 2000, false));
    EXPECT_EQ(first, std::string(buf.begin(), buf.begin() + 2000));

    // 500 bytes left: the rest of the block is silence, then the chunk is done.
    std::fill(buf.begin(), buf.end(), 0xAA);
    EXPECT_EQ(500u, wav.nextSoundData(buf.data(), 4096, true));
    EXPECT_EQ(samples.substr(2500), std::string(buf.begin(), buf.begin() + 500));
    EXPECT_EQ(std::vector<unsigned char>(3596, 0), std::vector<unsigned char>(buf.begin() + 500, buf.end()));
    EXPECT_EQ(0u, wav.nextSoundData(buf.data(), 4096, false));
    EXPECT_FALSE(wav.findSoundData(size));
}

TEST_F(WavFileTest, AutoRemove) {
    for (bool on : {false, true}) {
        std::string file = path(on ? "gone.wav" : "kept.wav");
        {
            KvWavFile wav;
            wav.create(file.c_str(), 8000, false);
            wav.setAutoRemove(on);
        }
        EXPECT_EQ(!on, std::filesystem::exists(file)) << on;
    }
}

TEST_F(WavFileTest, BadInputTable) {
    const std::string fmt = chunk("fmt ", fmtBlock(1, 2, 44100, 16));
    const std::string head = riff(fmt).substr(0, 36);
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;               // of open; null when it opens
        std::optional<std::string> data; // what getSoundData gives; nullopt: false
    };
    const Case cases[] = {
        {"empty", "", "No WAV-Format file!", {}},
        {"5 bytes", "RIFF\x01", "No WAV-Format file!", {}},
        {"WAVX", "RIFF" + le32(100) + "WAVX" + fmt + chunk("data", pcm(8)), "No WAV-Format file!",
         {}},
        {"header only", "RIFF" + le32(4) + "WAVE", "Invalid WAV-Format file!", {}},
        {"cut format", riff(fmt).substr(0, 30), "Invalid WAV-Format file!", {}},
        {"data first", riff(chunk("data", pcm(8)) + fmt), "Invalid WAV-Format file!", {}},
        {"format 3", riff(chunk("fmt ", fmtBlock(3, 1, 8000, 32)) + chunk("data", pcm(8))),
         "Invalid WAV-Format file!", {}},
        {"format size 0xFFFFFFF0",
         riff(chunk("fmt ", 0xFFFFFFF0, fmtBlock(1, 1, 8000, 16)) + chunk("data", pcm(8))),
         "Invalid WAV-Format file!", {}},
        {"format size 14", riff(chunk("fmt ", 14, fmtBlock(1, 1, 8000, 16)) + chunk("data", pcm(8))),
         "Invalid WAV-Format file!", {}},
        {"LIST 0xFFFFFFF8", riff(fmt + chunk("LIST", 0xFFFFFFF8, "INFO") + chunk("data", pcm(8))),
         nullptr, {}},
        {"data 1000000 in 100 bytes", head + chunk("data", 1000000, pcm(56)), nullptr, pcm(56)},
        {"data header at the end", head + chunk("data", 0, ""), nullptr, {}},
        {"odd LIST past the end", riff(fmt + chunk("LIST", 9, "INFOx")), nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path("bad.wav"), c.bytes);
        KvWavFile wav;
        std::string error = openError(wav, path("bad.wav"));
        EXPECT_EQ(c.error ? c.error : "", error);
        if (c.error) {
            continue;
        }
        KvString data;
        wav.mark();
        EXPECT_EQ(c.data.has_value(), wav.getSoundData(data));
        if (c.data) {
            EXPECT_EQ(*c.data, std::string(data.c_str(), data.length()));
            EXPECT_GE(data.getBufLength(), data.length() + 1);
            EXPECT_LE(data.getBufLength(), c.bytes.size());
            // The chunk claims more than is there: reading ends quietly where the file does.
            wav.reset();
            KvULong size = 0;
            unsigned char buf[64];
            wav.findSoundData(size);
            EXPECT_EQ(c.data->size(), size);
            EXPECT_EQ(size, wav.nextSoundData(buf, sizeof buf, true));
            EXPECT_EQ(0u, wav.nextSoundData(buf, sizeof buf, true));
        }
    }
}
