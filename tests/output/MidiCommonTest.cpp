/*
 * Checks the small helpers under the MIDI output: number and time formatting, driver error texts,
 * the sysex buffer with its header, the empty event, and the driver callback. All but the callback
 * are plain calls compared with expected values. The callback test runs the path from a driver
 * report through a hidden window's message to its handler, and so needs the event loop to run
 * before it looks at the result.
 */
#include "output/MidiCommon.h"

#include "platform/HiddenWindow.h"

#include "EventLoop.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(PadWithZeros, FillsToTheWidthAndNeverCuts)
{
    // The width is a minimum, and a minus sign counts towards it: -5 already fills two places,
    // while 123 keeps its third digit.
    const std::vector<std::tuple<int, int, std::string>> cases {
        {5, 2, "05"}, {0, 2, "00"}, {123, 2, "123"}, {-5, 2, "-5"}, {7, 0, "7"}, {42, 5, "00042"}};
    for (const auto& [value, width, text] : cases)
        EXPECT_EQ(PadWithZeros(value, width), text) << value << " to width " << width;
}

TEST(PlayTimeText, ShowsHoursMinutesSecondsAndTruncatedHundredths)
{
    // Hundredths are cut, not rounded: 59999 ms stays at 59.99 instead of reaching the next
    // minute. Hours run on past 24, and the largest int still fits: 596 h, 31 min and 23647 ms.
    const std::vector<std::pair<int, std::string>> cases {
        {0, "0:00:00.00"}, {1234, "0:00:01.23"}, {59999, "0:00:59.99"}, {60000, "0:01:00.00"},
        {61500, "0:01:01.50"}, {3599999, "0:59:59.99"}, {3723456, "1:02:03.45"}, {36000000, "10:00:00.00"},
        {90000000, "25:00:00.00"}, {2147483647, "596:31:23.64"}, {-1500, "-0:00:01.50"}};
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(PlayTimeText(ms), text) << ms;
}

TEST(DriverErrorText, GivesTheDriversTextOrSaysOutOfRange)
{
    EXPECT_EQ(DriverErrorText(devices::MMSYSERR_BADDEVICEID), "There is no MIDI output device with this number.");
    EXPECT_EQ(DriverErrorText(12345), "Specified error number is out of range");
}

TEST(MyMidiHdr, HoldsAZeroFilledBlockDescribedByItsHeader)
{
    const TMyMidiHdr header(3);
    ASSERT_NE(header.HeaderBlock, nullptr);
    EXPECT_EQ(header.HeaderBlock->lpData, header.DataBlock);
    EXPECT_EQ(header.HeaderBlock->dwBufferLength, 3u);
    EXPECT_EQ(header.HeaderBlock->dwBytesRecorded, 0u);
    EXPECT_EQ(header.HeaderBlock->dwUser, 0u);
    EXPECT_EQ(header.HeaderBlock->dwFlags, 0u);
    EXPECT_TRUE(std::all_of(header.DataBlock, header.DataBlock + 3, [](std::uint8_t b) { return b == 0; }));

    // Size zero allocates neither block, so code taking a header must expect null pointers here.
    const TMyMidiHdr empty(0);
    EXPECT_EQ(empty.HeaderBlock, nullptr);
    EXPECT_EQ(empty.DataBlock, nullptr);
    EXPECT_EQ(empty.HeaderMemory, 0u);
    EXPECT_EQ(empty.DataMemory, 0u);
}

TEST(MyMidiEvent, StartsEmpty)
{
    const TMyMidiEvent event;
    EXPECT_EQ(event.StatusByte, 0);
    EXPECT_EQ(event.SysexSize, 0);
    EXPECT_EQ(event.SysexData, nullptr);
}

TEST(MidiDriverCallback, PostsOnlyDoneReports)
{
    std::vector<std::uintptr_t> posted;
    platform::THiddenWindow window([&](const platform::TWindowMessage& message) {
        EXPECT_EQ(message.Number(), static_cast<int>(devices::MOM_DONE));
        EXPECT_EQ(message.WParam, 0u);
        posted.push_back(message.LParam);
    });
    TMidiCallbackBlock block {0, 0, &window, 0};
    // The callback gets its block as an integer, so block and window must outlive the calls.
    const auto instance = reinterpret_cast<std::uintptr_t>(&block);
    MidiDriverCallback(nullptr, devices::MOM_OPEN, instance, 0, 0);
    MidiDriverCallback(nullptr, devices::MOM_DONE, instance, 0x1234, 0);
    MidiDriverCallback(nullptr, devices::MOM_CLOSE, instance, 0, 0);
    // Posted messages wait for the event loop; without this the list could be compared before the
    // handler ran.
    ProcessEventsFor(20);
    EXPECT_EQ(posted, (std::vector<std::uintptr_t> {0x1234}));
}

} // namespace
