// Opening a 100-frame 320 x 240 GIF and selecting every frame through KvBitmap, against
// QImageReader reading the same frames. Prints "<case> <ours ms> <Qt ms>", medians of
// alternating rounds of CPU time.
#include <gif_lib.h>

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "kvbase/graphics/base/KvBitmap.h"

namespace {

constexpr int Width = 320;
constexpr int Height = 240;
constexpr int Frames = 100;
constexpr int Rounds = 7;

int sink(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data),
                                                     static_cast<size_t>(length));
    return length;
}

// Moving diagonal bands over a 256-colour table: every frame full size, as screen recordings
// and most animations are stored.
std::string makeGif() {
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, sink, &error);
    std::vector<GifColorType> colors(256);
    for (int i = 0; i < 256; i++) {
        colors[static_cast<size_t>(i)] = GifColorType{static_cast<GifByteType>(i),
                                                      static_cast<GifByteType>((i * 7) & 0xFF),
                                                      static_cast<GifByteType>(255 - i)};
    }
    ColorMapObject* map = GifMakeMapObject(256, colors.data());
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, Width, Height, 8, 0, map);
    std::vector<GifPixelType> row(Width);
    for (int f = 0; f < Frames; f++) {
        GraphicsControlBlock control{DISPOSE_DO_NOT, false, 4, NO_TRANSPARENT_COLOR};
        GifByteType block[4];
        EGifGCBToExtension(&control, block);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block);
        EGifPutImageDesc(gif, 0, 0, Width, Height, false, nullptr);
        for (int y = 0; y < Height; y++) {
            for (int x = 0; x < Width; x++) {
                row[static_cast<size_t>(x)] = static_cast<GifPixelType>(((x + y + 3 * f) / 5) & 0xFF);
            }
            EGifPutLine(gif, row.data(), Width);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// CPU time of the process (user and system, page faults included): on a shared machine the
// wall clock mostly measures the neighbours.
double cpuMillis() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double millis(const std::function<void()>& body) {
    double start = cpuMillis();
    body();
    return cpuMillis() - start;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string path = std::string(argc > 1 ? argv[1] : "/tmp") + "/bench-100-frames.gif";
    {
        std::string bytes = makeGif();
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // One pixel per frame from each side; they must agree, or the figures compare unequal work.
    unsigned long ourSum = 0;
    unsigned long qtSum = 0;
    auto ours = [&] {
        KvBitmap b(path.c_str());
        for (KvULong i = 0; i < b.getFrameCount(); i++) {
            b.setFrame(i);
            ourSum += b.getImage().pixel(static_cast<int>(i) % Width, 7);
        }
    };
    auto qt = [&] {
        QImageReader reader(QString::fromStdString(path));
        QImage image;
        int i = 0;
        while (reader.read(&image)) {
            qtSum += image.pixel(i % Width, 7);
            i++;
        }
        if (i != Frames) {
            std::fprintf(stderr, "Qt read %d frames\n", i);
            std::exit(1);
        }
    };
    ours();
    qt();
    if (ourSum != qtSum) {
        std::fprintf(stderr, "the frames differ from Qt's\n");
        return 1;
    }
    std::vector<double> a, b;
    for (int r = 0; r < Rounds; r++) {
        a.push_back(millis(ours));
        b.push_back(millis(qt));
    }
    std::printf("open-and-select-100-frames-320x240 %.3f %.3f\n", median(a), median(b));
    std::remove(path.c_str());
    return 0;
}
