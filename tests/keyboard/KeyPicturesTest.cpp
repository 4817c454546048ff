/*
 * Checks the key pictures as files, as decoded pixels and as entries of an image list. The
 * generator's bytes are compared with the committed files in the source tree, so that tree must be
 * there when the test runs. The other tests mostly load a picture by name through Picture and look
 * at chosen pixels. White is the transparent colour throughout, which is why so many checks ask
 * whether a pixel is white or not.
 */
#include "keyboard/Bitmap.h"
#include "keyboard/ImageList.h"
#include "keyboard/KeyImaging.h"

#include "KeyPictures.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <fstream>
#include <iterator>

namespace {

// An unknown name makes LoadFromResourceName throw EResNotFound, so no caller gets an empty
// picture for a mistyped name.
TBitmap Picture(const std::string& name)
{
    TBitmap bitmap;
    bitmap.LoadFromResourceName(name);
    return bitmap;
}

TEST(KeyPictures, CommittedFilesAreWhatTheGeneratorMakes)
{
    for (const std::string& name : keypictures::Names()) {
        // Binary mode keeps line-end translation away from the bytes. A missing file reads as an
        // empty vector and so shows up as a mismatch.
        std::ifstream in(std::string(KORVANEL_SOURCE_DIR) + "/src/keyboard/images/" + name + ".bmp", std::ios::binary);
        const std::vector<std::uint8_t> committed {std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(committed, keypictures::BmpFile(name)) << name << ": run make_key_images src/keyboard/images";
    }
}

TEST(KeyPictures, StoreTheirHeadersAsBitmapsDo)
{
    const std::vector<std::uint8_t> white = keypictures::BmpFile("W7");
    const std::vector<std::uint8_t> black = keypictures::BmpFile("B3");
    // 14 bytes of file header, 40 of info header, then the rows, each padded to a multiple of four
    // bytes. White: 20 x 3 = 60 bytes by 104 rows is 6240. Black: 14 x 3 = 42, padded to 44, by 73
    // rows is 3212.
    EXPECT_EQ(white.size(), 14u + 6280u);
    EXPECT_EQ(black.size(), 14u + 3252u);
    // Reads four bytes, lowest first, counting from the start of the file, so offset 14 is where
    // the info header begins.
    auto word = [](const std::vector<std::uint8_t>& bytes, std::size_t at) {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24;
    };
    EXPECT_EQ(word(white, 14), 40);        // biSize
    EXPECT_EQ(word(white, 18), 20);        // biWidth
    EXPECT_EQ(word(white, 22), 104);       // biHeight, bottom-up
    EXPECT_EQ(white[28], 24);              // biBitCount
    EXPECT_EQ(word(white, 34), 6240);      // biSizeImage
    EXPECT_EQ(word(black, 34), 3212);
    EXPECT_EQ(word(black, 38), 2834);      // biXPelsPerMeter
}

TEST(KeyPictures, EveryNameGivesAPictureOfItsSizeWithWhiteBorders)
{
    for (const std::string& name : keypictures::Names()) {
        SCOPED_TRACE(name);
        const TBitmap picture = Picture(name);
        const bool white = name[0] == 'W';
        ASSERT_EQ(picture.Width(), white ? 20 : 14);
        ASSERT_EQ(picture.Height(), white ? 104 : 73);
        EXPECT_EQ(picture.TransparentColor(), clWhite); // the bottom-left pixel
        // White keys are probed on the outermost rows and columns. Black keys are probed mostly
        // one pixel further in, since their border is two pixels wide at the sides: columns 0, 1,
        // 12 and 13.
        const std::vector<std::pair<int, int>> corners = white
            ? std::vector<std::pair<int, int>> {{0, 0}, {19, 50}, {10, 103}, {19, 0}, {0, 103}}
            : std::vector<std::pair<int, int>> {{1, 36}, {12, 36}, {13, 72}, {5, 1}, {5, 71}};
        for (const auto& [x, y] : corners)
            EXPECT_EQ(picture.Pixel(x, y), clWhite) << x << "," << y;
    }
    EXPECT_THROW(Picture("W25"), EResNotFound);
}

TEST(KeyPictures, AnExplicitTransparentColourWinsOverTheCorner)
{
    TBitmap picture = Picture("B2");
    picture.SetTransparentColor(0x4545FF);
    EXPECT_EQ(picture.TransparentColor(), 0x4545FFu);
    EXPECT_EQ(TBitmap(4, 4, true).TransparentColor(), clWhite);
}

// Columns and rows count from the top left, and the colour is written as red, green, blue: W17 is
// a red key and shows 0xFF0000.
struct PixelCase {
    const char* name;
    int x, y;
    TColor colour;
};

TEST(KeyPictures, PixelsFollowTheOutlinesAndGradients)
{
    // Pairs of neighbouring points pin an edge: W1 is white at column 5 and grey at 6 in row 10,
    // so its upper part starts at 6. White key numbers are five times the colour plus the outline,
    // so W17 is colour 3 with outline 2.
    const std::vector<PixelCase> cases {
        {"W0", 5, 10, 0xDEDEDE}, {"W0", 10, 10, clWhite}, {"W0", 18, 80, 0xDEDEDE}, {"W0", 1, 102, 0xDEDEDE},
        {"W1", 5, 10, clWhite}, {"W1", 6, 10, 0xDEDEDE}, {"W1", 13, 73, 0xDEDEDE}, {"W1", 14, 73, clWhite},
        {"W2", 9, 10, clWhite}, {"W2", 10, 10, 0xDEDEDE}, {"W3", 11, 10, 0xDEDEDE}, {"W3", 12, 10, clWhite},
        {"W4", 7, 10, clWhite}, {"W4", 8, 10, 0xDEDEDE}, {"W4", 5, 74, 0xDEDEDE},
        {"W5", 3, 25, 0x000000}, {"W9", 10, 26, 0x171717}, {"W5", 3, 1, 0xD8D8D8},
        {"W10", 3, 20, 0x4242FF}, {"W10", 3, 13, 0x9999FF}, // halfway from C4 to 6D, halves upward
        {"W17", 15, 20, 0xFF0000}, {"W22", 15, 101, 0xFEFFFE}, {"W22", 15, 102, clWhite}, {"W20", 1, 102, clWhite},
        {"B0", 2, 14, 0xA7A7A7}, {"B0", 11, 50, 0x000000}, {"B1", 5, 46, 0xA7A7A7}, {"B2", 5, 2, 0x4545FF},
        {"B3", 5, 70, 0xFF1414}, {"B4", 5, 47, 0xE6FFE6}, {"B4", 12, 47, clWhite}};
    for (const PixelCase& c : cases)
        EXPECT_EQ(Picture(c.name).Pixel(c.x, c.y), c.colour) << c.name << " at " << c.x << "," << c.y;
}

TEST(KeyPictures, NoPixelInsideAnOutlineIsWhiteButTheGreenBottomRow)
{
    for (int n = 0; n < 25; ++n) {
        const TBitmap picture = Picture("W" + std::to_string(n));
        // A white pixel here would be a hole in the key. The scan ends at row 102 for pictures
        // below W20 and at row 101 from W20 on, whose row 102 is white.
        for (int y = 74; y <= 101 + (n >= 20 ? 0 : 1); ++y)
            ASSERT_NE(picture.Pixel(9, y), clWhite) << "W" << n << " row " << y;
    }
}

TEST(KeyImageLists, HoldThePicturesInNameOrderAndDrawThroughTheirMasks)
{
    // The list is 13 wide while the pictures are 14, so their last column, which is white, is cut
    // off.
    TImageList black(13, 73);
    for (int k = 0; k < 5; ++k) {
        const TBitmap picture = Picture("B" + std::to_string(k));
        black.Add(picture, picture);
    }
    ASSERT_EQ(black.Count(), 5);
    const TBitmap b0 = Picture("B0");
    TBitmap drawn;
    // Starting from another picture shows that GetBitmap both resizes the target and replaces its
    // colours.
    drawn.Assign(&b0);
    black.GetBitmap(2, drawn);
    ASSERT_EQ(drawn.Width(), 13);
    ASSERT_EQ(drawn.Height(), 73);
    const TBitmap b2 = Picture("B2");
    for (int y = 0; y < 73; ++y)
        for (int x = 0; x < 13; ++x)
            ASSERT_EQ(drawn.Pixel(x, y), b2.Pixel(x, y)) << x << "," << y;

    // Only the picture's non-white pixels are drawn: the green bottom row keeps what was there.
    TImageList white(20, 104);
    // W20 has 0xFEFFFE in row 101, one step off white and still drawn, so the mask compares
    // colours exactly.
    const TBitmap w20 = Picture("W20");
    white.Add(w20, w20);
    TBitmap target(20, 104);
    target.Image().fill(0xFF123456);
    white.GetBitmap(0, target);
    EXPECT_EQ(target.Pixel(5, 102), 0x123456u);
    EXPECT_EQ(target.Pixel(5, 101), 0xFEFFFEu);
    EXPECT_EQ(target.Pixel(0, 0), 0x123456u);
}

TEST(KeyPictures, SurviveAWriteAndReadThroughAStream)
{
    const TBitmap original = Picture("B4");
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    original.SaveToStream(buffer);
    // Writing leaves the buffer's position at the end, and reading starts from wherever it stands.
    buffer.seek(0);
    TBitmap copy;
    copy.LoadFromStream(buffer);
    EXPECT_EQ(copy.Image(), original.Image());
}

} // namespace
