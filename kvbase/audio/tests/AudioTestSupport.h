/*
 * A gtest fixture that gives each test a fresh mkdtemp directory, removed in TearDown, and builds
 * media there lazily by spawning tools. source writes a sox tone as WAV, mp3 encodes that WAV with
 * lame, and reference decodes the mp3 with mpg123 -s to raw PCM. Each step checks whether its
 * output file already exists, so repeated calls within one test run each tool once. A tool failure
 * is an EXPECT failure, not an abort. samples turns little-endian bytes into int16 values for
 * comparison.
 */
#ifndef KVBASE_AUDIO_TESTS_AUDIOTESTSUPPORT_H
#define KVBASE_AUDIO_TESTS_AUDIOTESTSUPPORT_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Declared by hand for posix_spawnp, which hands the current environment to the child.
extern char** environ;

// A fixture with its own temporary directory, and test media made there on first use: tones
// from sox, encoded by lame, decoded for reference by mpg123 -s. Nothing is committed.
class AudioTest : public ::testing::Test {
protected:
    enum Media { CBR, VBR, MONO22, MONO8 };

    struct MediaFormat {
        const char* name;
        int rate;
        int channels;
        std::vector<std::string> synth; // sox effect arguments
        std::vector<std::string> lame;  // lame options
    };

    static const MediaFormat& format(Media m) {
        // Built once on the first call; at throws std::out_of_range for a Media outside the four
        // entries.
        static const std::map<Media, MediaFormat> formats = {
            {CBR, {"cbr", 44100, 2, {"synth", "3", "sine", "440", "sine", "660", "gain", "-6"},
                   {"-b", "128"}}},
            {VBR, {"vbr", 44100, 2, {"synth", "3", "sine", "523", "sine", "784", "gain", "-6"},
                   {"-V", "4", "--id3v2-only", "--tt", "Tone", "--ta", "Ostrel"}}},
            {MONO22, {"mono22", 22050, 1, {"synth", "2", "sine", "330", "gain", "-6"},
                      {"-m", "m"}}},
            {MONO8, {"mono8", 8000, 1, {"synth", "2", "sine", "200", "gain", "-6"}, {"-m", "m"}}},
        };
        return formats.at(m);
    }

    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kvaudio-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, which is why it gets the string's own
        // buffer. A fatal failure here stops the test before its body runs.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // Runs a program with an argument vector; stdout goes to `out` when given. Exit status.
    static int run(const std::vector<std::string>& args, const std::string& out = "") {
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!out.empty()) {
            // The child's stdout, fd 1, is opened on `out` and truncated, so output from an
            // earlier run does not survive.
            posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        pid_t pid;
        // posix_spawnp searches PATH for argv[0]. A nonzero rc means the program could not be
        // started, and it is reported as -1, like a signal death.
        int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            return -1;
        }
        int status = 0;
        // Retried on EINTR so that a signal during the wait does not lose the child's status.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A child killed by a signal also gives -1, so callers compare the result with 0 for
        // success.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static std::string readFile(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void writeFile(const std::string& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }

    // The sox source of a medium as a 16-bit WAV.
    std::string source(Media m) {
        const MediaFormat& s = format(m);
        std::string wav = path(std::string(s.name) + ".wav");
        if (!std::filesystem::exists(wav)) {
            std::vector<std::string> args = {"sox", "-n", "-r", std::to_string(s.rate), "-c",
                                             std::to_string(s.channels), "-b", "16", wav};
            args.insert(args.end(), s.synth.begin(), s.synth.end());
            EXPECT_EQ(0, run(args)) << "sox";
        }
        return wav;
    }

    std::string mp3(Media m) {
        const MediaFormat& s = format(m);
        std::string file = path(std::string(s.name) + ".mp3");
        if (!std::filesystem::exists(file)) {
            std::vector<std::string> args = {"lame", "--quiet"};
            args.insert(args.end(), s.lame.begin(), s.lame.end());
            args.push_back(source(m));
            args.push_back(file);
            EXPECT_EQ(0, run(args)) << "lame";
        }
        return file;
    }

    // What mpg123 -s makes of the medium.
    std::string reference(Media m) {
        std::string raw = path(std::string(format(m).name) + ".ref.raw");
        if (!std::filesystem::exists(raw)) {
            // mpg123 -s writes raw 16-bit PCM to stdout, which is redirected here into the
            // .ref.raw file.
            EXPECT_EQ(0, run({"mpg123", "-q", "-s", mp3(m)}, raw)) << "mpg123";
        }
        return readFile(raw);
    }

    static std::vector<int16_t> samples(const std::string& bytes) {
        std::vector<int16_t> v(bytes.size() / 2);
        for (size_t i = 0; i < v.size(); i++) {
            // Low byte first: the bytes 0x34 0x12 give 0x1234. An odd trailing byte is dropped by
            // the size / 2 above.
            v[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                        static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
        }
        return v;
    }

    std::filesystem::path dir;
};

#endif
