/*
 * Checks bevel rings and masks on small bitmaps whose opaque pixels are listed by hand. Source
 * paints the listed points, Bevelled lets BuildBevelImage fill a target of the same size, and
 * ExpectImage compares the result pixel by pixel with the source overlaid by the light and shadow
 * points. The ring constants surround the pixel (5, 5), so they fit a source with that one opaque
 * pixel. The last tests look at the parts beneath: colour masks, edge masks and the offset table.
 */
#include "keyboard/KeyImaging.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

constexpr TColor Key = 0x203040; // an opaque source pixel
constexpr TColor Clear = clWhite; // the transparent colour

using Points = std::vector<std::pair<int, int>>;

// Counts on a new bitmap being white, which is Clear, so just the listed points are opaque. At the
// default size (5, 5) has five free pixels on each side, room enough for two rings.
TBitmap Source(const Points& opaque, int size = 11)
{
    TBitmap source(size, size);
    for (const auto& [x, y] : opaque)
        source.SetPixel(x, y, Key);
    return source;
}

// Both corners are included: Range(3, 3, 6, 3) gives four points.
Points Range(int x0, int y0, int x1, int y1)
{
    Points points;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            points.emplace_back(x, y);
    return points;
}

Points Join(std::initializer_list<Points> parts)
{
    Points all;
    for (const Points& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Compares every pixel with the source plus the given light and shadow pixels.
void ExpectImage(const TBitmap& image, const TBitmap& source, const Points& light, const Points& shadow)
{
    std::map<std::pair<int, int>, TColor> expected;
    for (const auto& point : light)
        expected[point] = BevelLight;
    for (const auto& point : shadow)
        expected[point] = ButtonShadowColor();
    // A failed ASSERT leaves this helper at the first wrong pixel but not the test that called it,
    // which goes on to its next case.
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const auto found = expected.find({x, y});
            const TColor want = found != expected.end() ? found->second : source.Pixel(x, y);
            ASSERT_EQ(image.Pixel(x, y), want) << "at " << x << "," << y;
        }
}

TBitmap Bevelled(const TBitmap& source, TBevelVariant variant, int bevelWidth)
{
    TBitmap image(source.Width(), source.Height());
    BuildBevelImage(&source, variant, &image, bevelWidth, Clear);
    return image;
}

// The eight neighbours of (5, 5) split three to five, because the corners (6, 4) and (4, 6) count
// as lower right. By the same rule ring 2 splits seven to nine.
const Points Ring1UpperLeft {{4, 4}, {5, 4}, {4, 5}};
const Points Ring1LowerRight {{6, 4}, {6, 5}, {6, 6}, {5, 6}, {4, 6}};
const Points Ring2UpperLeft = Join({Range(3, 3, 6, 3), Range(3, 4, 3, 6)});
const Points Ring2LowerRight = Join({Range(7, 3, 7, 7), Range(3, 7, 6, 7)});

TEST(BevelImage, ShadowIsNeitherLightNorTransparent)
{
    // Were the shadow white, a missing shadow ring could not be told from a drawn one in the tests
    // below.
    EXPECT_NE(ButtonShadowColor(), BevelLight);
    EXPECT_NE(ButtonShadowColor(), Clear);
    EXPECT_EQ(BevelColor(bvRaised, true), BevelLight);
    EXPECT_EQ(BevelColor(bvRaised, false), ButtonShadowColor());
    EXPECT_EQ(BevelColor(bvPressed, true), ButtonShadowColor());
    EXPECT_EQ(BevelColor(bvPressed, false), BevelLight);
}

TEST(BevelImage, RingsAroundASinglePixel)
{
    struct Case {
        const char* name;
        TBevelVariant variant;
        int bevelWidth;
        Points light, shadow;
    };
    // A pressed image leaves the lower right of its outermost ring as the source has it: at width
    // 1 just the upper left changes, at width 2 the lower right of ring 1 turns light and that of
    // ring 2 stays clear.
    const std::vector<Case> cases {
        {"width 1 raised", bvRaised, 1, Ring1UpperLeft, Ring1LowerRight},
        {"width 1 pressed", bvPressed, 1, {}, Ring1UpperLeft},
        {"width 2 raised", bvRaised, 2, Join({Ring1UpperLeft, Ring2UpperLeft}), Join({Ring1LowerRight, Ring2LowerRight})},
        {"width 2 pressed", bvPressed, 2, Ring1LowerRight, Join({Ring1UpperLeft, Ring2UpperLeft})},
        {"width 0", bvRaised, 0, {}, {}},
        {"width 0 pressed", bvPressed, 0, {}, {}},
    };
    const TBitmap source = Source({{5, 5}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectImage(Bevelled(source, c.variant, c.bevelWidth), source, c.light, c.shadow);
    }
}

TEST(BevelImage, APixelMarkedByBothSidesTakesTheUpperLeftColour)
{
    // (4, 5) lies right of one opaque pixel and left of the other, so both sides claim it and
    // light wins. (4, 6) is lower right for both and takes the shadow.
    const TBitmap source = Source({{3, 5}, {5, 5}});
    const TBitmap raised = Bevelled(source, bvRaised, 1);
    EXPECT_EQ(raised.Pixel(4, 5), BevelLight);
    EXPECT_EQ(raised.Pixel(4, 4), BevelLight);
    EXPECT_EQ(raised.Pixel(4, 6), ButtonShadowColor());
}

TEST(BevelImage, ASourceWithoutTransparentPixelsGetsNoRings)
{
    TBitmap source(6, 6);
    source.Image().fill(0xFF000000 | Key);
    source.SetPixel(2, 2, 0x445566);
    for (const TBevelVariant variant : {bvRaised, bvPressed})
        ExpectImage(Bevelled(source, variant, 2), source, {}, {});
}

TEST(BevelImage, MissingPicturesAreLeftAlone)
{
    TBitmap image(3, 3);
    BuildBevelImage(nullptr, bvRaised, &image, 2, Clear);
    BuildBevelImage(&image, bvRaised, nullptr, 2, Clear);
    EXPECT_EQ(image.Pixel(1, 1), clWhite);
}

TEST(Masks, ColorMaskIsWhiteWhereTheColourIs)
{
    // With two colours in the source, the mask for Key is the exact inverse of the mask for Clear.
    const TBitmap source = Source({{5, 5}, {0, 0}});
    const auto mask = CreateColorMask(source, Clear);
    EXPECT_TRUE(mask->Monochrome());
    EXPECT_EQ(mask->Pixel(5, 5), clBlack);
    EXPECT_EQ(mask->Pixel(0, 0), clBlack);
    EXPECT_EQ(mask->Pixel(1, 0), clWhite);
    const auto keyMask = CreateColorMask(source, Key);
    EXPECT_EQ(keyMask->Pixel(5, 5), clWhite);
    EXPECT_EQ(keyMask->Pixel(1, 0), clBlack);
}

TEST(Masks, EdgeMaskMarksOneSideOfARing)
{
    const TBitmap source = Source({{5, 5}});
    const auto lowerRight = CreateEdgeMask(source, source, BevelOffsets[0][bsLowerRight], Clear);
    std::set<std::pair<int, int>> black;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x)
            if (lowerRight->Pixel(x, y) == clBlack)
                black.emplace(x, y);
    const std::set<std::pair<int, int>> ring(Ring1LowerRight.begin(), Ring1LowerRight.end());
    EXPECT_EQ(black, ring);

    TOffsetList none {};
    none[1] = {1, 1}; // after the (0, 0) that ends the list: not used
    const auto empty = CreateEdgeMask(source, source, none, Clear);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x)
            ASSERT_EQ(empty->Pixel(x, y), clWhite);
}

TEST(Masks, OffsetTableHoldsTheSquareRings)
{
    // A square ring at distance n holds (2n + 1) squared less (2n - 1) squared points, which is
    // 8n: 8 for the first level and 16 for the second.
    for (int level = 1; level <= 2; ++level) {
        int points = 0;
        for (const TBevelSide side : {bsLowerRight, bsUpperLeft})
            for (const TBevelOffset& o : BevelOffsets[static_cast<std::size_t>(level - 1)][side]) {
                if (o.dx == 0 && o.dy == 0)
                    break;
                EXPECT_EQ(std::max(std::abs(o.dx), std::abs(o.dy)), level);
                EXPECT_EQ(side == bsLowerRight, o.dx == level || o.dy == level);
                ++points;
            }
        EXPECT_EQ(points, 8 * level);
    }
}

} // namespace
