/*
 * Feeds KvBitmap::open files that must fail and checks how they fail. Small PNG, BMP and GIF files
 * are encoded from real images, then single header fields are overwritten so that only the claimed
 * size is wrong; empty, garbage and truncated bytes cover the rest. Each case is written to a
 * temporary folder, must throw KvBitmapException naming the file, and must leave the bitmap empty
 * with its name kept.
 */
#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <string>

#include "kvbase/core/KvException.h"
#include "kvbase/graphics/base/KvBitmap.h"
#include "kvbase/graphics/base/tests/GifFixture.h"
#include "kvbase/system/KvRepository.h"
#include "testing/TempFolder.h"

namespace {

// The CRC-32 used by PNG chunks: reflected polynomial 0xEDB88320, started at all ones and inverted
// at the end.
uint32_t crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; k++) {
            // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied only then.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Big-endian, as PNG stores its integers; at must leave 4 bytes inside s.
void putBig32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    }
}

// Little-endian, as BMP and GIF store integers; only the low bytes of v are written, so -5 as 4
// bytes becomes 0xFFFFFFFB.
void putLittle(std::string& s, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) {
        s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

// A failed write is reported to the test but whatever the buffer holds is still returned.
std::string encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image));
    return bytes.toStdString();
}

// A real PNG whose header claims width x height (checksum mended, so only the size is wrong).
std::string pngClaiming(uint32_t width, uint32_t height) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    std::string png = encoded(image, "png");
    // The IHDR chunk follows the 8-byte signature: length at 8, type at 12, width at 16, height at
    // 20, and its CRC at 29 after 13 data bytes.
    putBig32(png, 16, width);
    putBig32(png, 20, height);
    // The CRC covers the chunk type and data, 4 + 13 = 17 bytes starting at 12.
    putBig32(png, 29, crc32(png.substr(12, 17)));
    return png;
}

std::string bmpClaiming(int32_t width, int32_t height) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    std::string bmp = encoded(image, "bmp");
    // The 14-byte file header and the 4-byte info header size come first, so width sits at 18 and
    // height at 22.
    putLittle(bmp, 18, static_cast<uint32_t>(width), 4);
    putLittle(bmp, 22, static_cast<uint32_t>(height), 4);
    return bmp;
}

// A GIF whose screen and frame descriptor say what the case needs; the pixel data is whatever
// the frame of a real 2 x 2 file holds, so the decoder gets as far as the sizes.
std::string gifClaiming(int screenWidth, int screenHeight, int left, int top, int width, int height) {
    std::string gif = giftest::encode(2, 2, {qRgb(0, 0, 0), qRgb(255, 255, 255)},
                                      {giftest::solid(QRect(0, 0, 2, 2), 1)});
    // The logical screen width and height follow the 6 signature bytes.
    putLittle(gif, 6, static_cast<uint32_t>(screenWidth), 2);
    putLittle(gif, 8, static_cast<uint32_t>(screenHeight), 2);
    // The first ',' byte is taken as the image separator; left, top, width and height follow it, 2
    // bytes each.
    size_t descriptor = gif.find(',');
    putLittle(gif, descriptor + 1, static_cast<uint32_t>(left), 2);
    putLittle(gif, descriptor + 3, static_cast<uint32_t>(top), 2);
    putLittle(gif, descriptor + 5, static_cast<uint32_t>(width), 2);
    putLittle(gif, descriptor + 7, static_cast<uint32_t>(height), 2);
    return gif;
}

} // namespace

// Every case is refused with the one message, leaves the bitmap closed and keeps the name.
// Under ASan the test runs with allocations over 512 MB fatal: a size believed before it was
// checked ends the run.
TEST(BitmapBadInput, RefusedBeforeDecoding) {
    TempFolder dir("bitmaps");
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::green);
    std::string png = encoded(small, "png");
    std::string jpeg = encoded(small, "jpeg");
    std::string gif = giftest::encode(8, 8, {qRgb(1, 1, 1), qRgb(2, 2, 2)},
                                      {giftest::solid(QRect(0, 0, 8, 8), 1)});
    // A screen within the bound whose one frame takes it over.
    std::string bigFrame = gifClaiming(8000, 8000, 0, 0, 8000, 8000);

    // In gif-frame-over-bound the 32-bit screen is 8000 * 8000 * 4 = 256,000,000 bytes, under 256
    // << 20 = 268,435,456, and the 8-bit frame adds 64,000,000 and passes it; gif-frame-outside
    // puts a 2 x 2 frame at 1, 1, so it reaches 3 on a 2 x 2 screen.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"garbage", std::string(300, '\x5a')},
        {"png-truncated", png.substr(0, png.size() / 2)},
        {"jpeg-truncated", jpeg.substr(0, 40)},
        {"gif-truncated", gif.substr(0, gif.size() - 6)},
        {"gif-header-only", gif.substr(0, 13)},
        {"gif-zero-screen", gifClaiming(0, 0, 0, 0, 2, 2)},
        {"gif-frame-outside", gifClaiming(2, 2, 1, 1, 2, 2)},
        {"gif-zero-frame", gifClaiming(2, 2, 0, 0, 0, 2)},
        {"gif-screen-over-bound", gifClaiming(32767, 32767, 0, 0, 2, 2)},
        {"gif-frame-over-bound", bigFrame},
        {"png-side-over-bound", pngClaiming(40000, 10)},
        {"png-pixels-over-bound", pngClaiming(30000, 30000)},
        {"png-huge", pngClaiming(0x7FFFFFFF, 0x7FFFFFFF)},
        {"bmp-pixels-over-bound", bmpClaiming(20000, 20000)},
        {"bmp-negative", bmpClaiming(-5, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file named after it, so the expected message differs per case.
        std::string file = (dir.path / c.name).string();
        giftest::writeFile(file, c.bytes);
        KvBitmap b;
        try {
            b.open(file.c_str());
            // Reaching this line means open accepted bytes it should have refused.
            ADD_FAILURE() << "loaded " << b.getWidth() << " x " << b.getHeight();
        } catch (const KvBitmapException& e) {
            EXPECT_EQ("Cannot load bitmap: " + file, e.getMessage().c_str());
            EXPECT_EQ(-1, e.getId());
        }
        // Checked whether or not the throw came, so a half-loaded bitmap also fails the case.
        EXPECT_EQ(0u, b.getWidth());
        EXPECT_EQ(0u, b.getFrameCount());
        EXPECT_EQ(nullptr, b.getBitmapHandle());
        EXPECT_STREQ(file.c_str(), b.getFilename().c_str());
    }
}

TEST(BitmapBadInput, MissingFilesAndMembers) {
    TempFolder dir("bitmaps");
    giftest::writeFile(dir.path / "notes.txt", "plain text");
    KvRepository repo;
    // The repository holds only notes.txt, so absent.gif has nothing to match.
    repo.create((dir.path / "data.rep").c_str());
    repo.addFile((dir.path / "notes.txt").c_str(), "notes.txt");
    repo.close();
    // Sources that fail before decoding: a missing file, a directory, a repository member that is
    // plain text, an absent member and a repository that does not exist, the last three in the
    // "$repository:member" form.
    const std::string names[] = {
        (dir.path / "missing.png").string(),
        dir.path.string(),
        "$" + (dir.path / "data.rep").string() + ":notes.txt",
        "$" + (dir.path / "data.rep").string() + ":absent.gif",
        "$" + (dir.path / "none.rep").string() + ":logo.gif",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        KvBitmap b;
        try {
            b.open(name.c_str());
            ADD_FAILURE() << "loaded";
        } catch (const KvBitmapException& e) {
            EXPECT_EQ("Cannot load bitmap: " + name, e.getMessage().c_str());
        }
        EXPECT_EQ(0u, b.getHeight());
    }
}
