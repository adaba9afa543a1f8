#ifndef KVBASE_GRAPHICS_BASE_TESTS_GIFFIXTURE_H
#define KVBASE_GRAPHICS_BASE_TESTS_GIFFIXTURE_H

#include <QImage>
#include <QRect>
#include <QRgb>

#include <filesystem>
#include <string>
#include <vector>

// GIF files written with the encoder library directly, so that the decoder under test meets
// exactly the records a test asks for.
namespace giftest {

struct Frame {
    QRect rect;
    // One colour-table index per pixel, row by row.
    std::vector<uint8_t> pixels;
    int disposal = 0;
    int delay = 0;
    int transparent = -1;
    // Empty: the frame uses the global table.
    std::vector<QRgb> local;
    bool interlaced = false;
};

// A frame of one index over rect.
Frame solid(QRect rect, uint8_t index, int disposal = 0, int delay = 0);

// The file's bytes: screen of width x height, the global table (padded to a power of two).
std::string encode(int width, int height, const std::vector<QRgb>& global,
                   const std::vector<Frame>& frames);

void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

// A file through QImageWriter in format ("png", "jpeg", "bmp", "ico").
void writeImage(const std::filesystem::path& path, const QImage& image, const char* format,
                int quality = -1);

} // namespace giftest

#endif
