/*
 * Drives TMidiOutput against a recording driver instead of real MIDI devices. A test sets the
 * device names and the results the driver is to give, acts on the output, then reads back which
 * short messages, sysex blocks, volume and closings arrived. Googletest builds a new fixture for
 * each test, so no recording carries over. Done notices for sysex come through the event loop, so
 * the test that counts them has to process events first.
 */
#include "output/MidiOut.h"

#include "EventLoop.h"
#include "RecordingDriver.h"

#include <gtest/gtest.h>

using namespace devices;

namespace {

constexpr const char* DefaultName = "Korvanel Default MIDI Output";

class MidiOutputTest : public testing::Test {
protected:
    RecordingDevices devices;
    // Bound to a member of devices, which must therefore stay declared above it.
    Recording& recording = devices.recording;

    // Turns a refusal into its text, so one comparison checks both that the call threw and why.
    // Exceptions of other types pass through and fail the test.
    template <typename Action>
    static std::string ErrorOf(Action action)
    {
        try {
            action();
        } catch (const EMidiOutputError& e) {
            return e.what();
        }
        return "no error";
    }
};

TEST_F(MidiOutputTest, PacksShortMessagesIntoOneWord)
{
    TMidiOutput output;
    output.SendShort(144, 60, 100); // closed: goes nowhere
    ASSERT_TRUE(output.OpenDevice());
    output.SendShort(144, 60, 100);
    output.SendShort(0xC3, 5, 0);
    // The status is the lowest byte, then the two data bytes: 100 * 65536 + 60 * 256 + 144 =
    // 6569104. A single entry for the note also shows that the send before opening left nothing
    // behind.
    EXPECT_EQ(recording.Shorts, (std::vector<std::uint32_t> {6569104, 0x05C3}));
}

TEST_F(MidiOutputTest, SelectsDevicesByNumber)
{
    recording.DeviceNames = {"Alpha", "Beta"};
    TMidiOutput output;
    EXPECT_EQ(output.DeviceID(), 0);
    // Number 0 is preset, but its name stays empty until a device is chosen.
    EXPECT_EQ(output.ProductName(), "");
    output.SetDeviceID(1);
    EXPECT_EQ(output.ProductName(), "Beta");
    output.SetDeviceID(-1);
    EXPECT_EQ(output.DeviceID(), -1);
    EXPECT_EQ(output.ProductName(), DefaultName);

    EXPECT_EQ(ErrorOf([&] { output.SetDeviceID(2); }), "Invalid device ID");
    EXPECT_EQ(output.DeviceID(), -1);
    // The two ends fail differently: a number past the list gets the output's own text, one below
    // -1 the driver's text for a bad device number.
    EXPECT_EQ(ErrorOf([&] { output.SetDeviceID(-2); }), "There is no MIDI output device with this number.");
    EXPECT_EQ(output.DeviceID(), -1); // a refused choice changes neither number nor name
    EXPECT_EQ(output.ProductName(), DefaultName);
}

TEST_F(MidiOutputTest, WithoutDevicesNoNumberIsValid)
{
    recording.DeviceNames.clear();
    TMidiOutput output;
    EXPECT_EQ(ErrorOf([&] { output.SetDeviceID(0); }), "Invalid device ID");
    // The default device is asked first; without it the search ends there.
    EXPECT_EQ(ErrorOf([&] { output.SetProductName("Alpha"); }), "There is no MIDI output device with this number.");
    // Opening answers false where choosing a device throws.
    EXPECT_FALSE(output.OpenDevice());
}

TEST_F(MidiOutputTest, SelectsDevicesByExactNameDefaultFirst)
{
    recording.DeviceNames = {"Alpha", DefaultName, "Beta"};
    TMidiOutput output;
    output.SetProductName("Beta");
    EXPECT_EQ(output.DeviceID(), 2);
    output.SetProductName(DefaultName);
    // The name also stands at number 1 in the list, but the default device is compared first, so
    // -1 wins.
    EXPECT_EQ(output.DeviceID(), -1);
    EXPECT_EQ(ErrorOf([&] { output.SetProductName("beta"); }), "MIDI output Device beta not installed");
    EXPECT_EQ(output.DeviceID(), -1);

    // Two ports of one interface differ only at the end of long names.
    const std::string port = "Scarlett 18i20 USB:Scarlett 18i20 USB MIDI ";
    recording.DeviceNames = {"Alpha", port + "1 24:0", port + "2 24:1"};
    output.SetProductName(port + "2 24:1");
    // Both port names share their first 43 characters, so a comparison or a stored name cut there
    // could not tell number 2 from number 1.
    EXPECT_EQ(output.DeviceID(), 2);
    EXPECT_EQ(output.ProductName(), port + "2 24:1");
    EXPECT_EQ(TMidiOutput::DeviceNames()[1], port + "1 24:0");
}

TEST_F(MidiOutputTest, SelectionIsRefusedWhileOpen)
{
    recording.DeviceNames = {"Alpha", "Beta"};
    TMidiOutput output;
    output.SetDeviceID(1);
    ASSERT_TRUE(output.OpenDevice());
    EXPECT_EQ(ErrorOf([&] { output.SetDeviceID(0); }), "Change to DeviceID while device was open");
    EXPECT_EQ(ErrorOf([&] { output.SetProductName("Alpha"); }), "Change to ProductName while device was open");
    // A refused change must leave the open device as it was, with its number and name still
    // matching.
    EXPECT_FALSE(output.Closed());
    EXPECT_EQ(output.DeviceID(), 1);
    EXPECT_EQ(output.ProductName(), "Beta");
}

TEST_F(MidiOutputTest, RefusedOpenGivesFalseAndALaterOpenWorks)
{
    TMidiOutput output;
    // The refusal must leave no half-open state, or the second attempt below could not succeed.
    recording.OpenResult = MMSYSERR_ALLOCATED;
    EXPECT_FALSE(output.OpenDevice());
    EXPECT_TRUE(output.Closed());
    recording.OpenResult = MMSYSERR_NOERROR;
    EXPECT_TRUE(output.OpenDevice());
    EXPECT_FALSE(output.Closed());
}

TEST_F(MidiOutputTest, CloseReportsWhetherItWasOpenAndARefusalKeepsItOpen)
{
    TMidiOutput output;
    EXPECT_FALSE(output.CloseDevice());
    ASSERT_TRUE(output.OpenDevice());
    recording.CloseResult = MMSYSERR_ERROR;
    EXPECT_EQ(ErrorOf([&] { output.CloseDevice(); }), "The MIDI driver failed for an unknown reason.");
    // A failed close throws and keeps the device usable, as the short message sent next shows. The
    // caller can then try to close again.
    EXPECT_FALSE(output.Closed());
    output.SendShort(0x90, 1, 2);
    EXPECT_EQ(recording.Shorts.size(), 1u);
    recording.CloseResult = MMSYSERR_NOERROR;
    EXPECT_TRUE(output.CloseDevice());
    EXPECT_TRUE(output.Closed());
    // One closing is counted although CloseDevice ran three times: the call on the closed output
    // and the refused one add nothing.
    EXPECT_EQ(recording.Closes, 1);
}

TEST_F(MidiOutputTest, DestroyingAnOpenOutputClosesTheDevice)
{
    {
        TMidiOutput output;
        ASSERT_TRUE(output.OpenDevice());
    }
    EXPECT_EQ(recording.Closes, 1);
}

TEST_F(MidiOutputTest, SendEventNeedsAnOpenDeviceAndSendsShortOrSysex)
{
    TMidiOutput output;
    TMyMidiEvent note;
    note.StatusByte = 0x90;
    note.DataByte1 = 60;
    note.DataByte2 = 100;
    // Unlike SendShort, which drops a message silently while closed, SendEvent throws.
    EXPECT_EQ(ErrorOf([&] { output.SendEvent(note); }), "MIDI Output device not open");
    ASSERT_TRUE(output.OpenDevice());
    output.SendEvent(note);
    EXPECT_EQ(recording.Shorts, (std::vector<std::uint32_t> {6569104}));

    TMyMidiEvent reset;
    // SysexData decides the kind of event: where it is set, the status byte is not sent as a short
    // message.
    reset.StatusByte = 0x90; // ignored beside SysexData
    reset.SysexSize = 6;
    // The event owns this array, and SysexSize must give its length, since the pointer does not
    // carry it.
    reset.SysexData.reset(new std::uint8_t[6] {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    output.SendEvent(reset);
    EXPECT_EQ(recording.Shorts.size(), 1u);
    ASSERT_EQ(recording.Sysex.size(), 1u);
    EXPECT_EQ(recording.Sysex[0], (std::vector<std::uint8_t> {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
}

TEST_F(MidiOutputTest, DoneNoticesArriveInOrderAfterTheirBuffersAreFreed)
{
    TMidiOutput output;
    ASSERT_TRUE(output.OpenDevice());
    std::vector<std::size_t> pendingAtNotice;
    output.SetOnMidiOutput([&](TMidiOutput& sender) {
        EXPECT_EQ(&sender, &output);
        // Reading the count inside the handler shows the order: a buffer has to be released before
        // its notice is given.
        pendingAtNotice.push_back(sender.MessagesInDriver());
    });
    std::uint8_t bytes[] {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    output.SendLong(bytes, sizeof bytes);
    bytes[1] = 0x41; // the caller may reuse its bytes at once
    output.SendLong(bytes, sizeof bytes);
    output.SendLong(bytes, 2);
    // All three still count as pending, because no events have been processed since they were
    // sent.
    EXPECT_EQ(output.MessagesInDriver(), 3u);
    ASSERT_TRUE(ProcessEventsUntil([&] { return pendingAtNotice.size() == 3; }));
    // Three buffers were out; each notice finds one fewer, down to 0 at the last.
    EXPECT_EQ(pendingAtNotice, (std::vector<std::size_t> {2, 1, 0}));
    ASSERT_EQ(recording.Sysex.size(), 3u);
    EXPECT_EQ(recording.Sysex[0][1], 0x43);
    EXPECT_EQ(recording.Sysex[1][1], 0x41);
    EXPECT_EQ(recording.Sysex[2].size(), 2u);
}

TEST_F(MidiOutputTest, EmptyOrUnsentSysexIsRefusedAndReleased)
{
    TMidiOutput output;
    const std::uint8_t bytes[] {0xF0, 0xF7};
    EXPECT_EQ(ErrorOf([&] { output.SendLong(bytes, 2); }), "The MIDI output device is not open.");
    ASSERT_TRUE(output.OpenDevice());
    EXPECT_EQ(ErrorOf([&] { output.SendLong(bytes, 0); }), "A MIDI message or buffer is empty or invalid.");
    // Both refused buffers must be gone from the count, as no done report will ever come for them.
    EXPECT_EQ(output.MessagesInDriver(), 0u);
}

TEST_F(MidiOutputTest, VolumeIsWrittenToBothChannelsAndReadFromTheLeft)
{
    TMidiOutput output;
    output.SetMidiVolume(32768);
    // 32768 is 0x8000, written to the high and the low 16 bits alike. The output is not opened in
    // this test; volume works without that.
    EXPECT_EQ(recording.Volume, 0x80008000u);
    recording.Volume = 0x12345678;
    // The left channel is the low half of the word: 0x12345678 gives 0x5678, and the differing
    // high half is ignored.
    EXPECT_EQ(output.MidiVolume(), 0x5678);
}

} // namespace
