#pragma once

// The main window on Qt's offscreen platform with the recording output device, driven as a
// person would: a millisecond counter the test sets, "Laden" with a name typed into the dialog.

#include "application/Main.h"

#include "platform/ExceptionHandler.h"

#include "EventLoop.h"
#include "RecordingDriver.h"
#include "SmfWriter.h"
#include "TempFile.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// A song at 1 ms a tick (speed 100, division 600): a note, a controller, texts, a
// tempo of 100 quarters a minute and a system-exclusive message, ending at endTick.
inline smf::Bytes TestSong(std::uint32_t endTick, std::uint8_t note = 60)
{
    const smf::TrackWriter melody = smf::TrackWriter()
                                   .Text(0, 3, "Melodie")
                                   .Short(0, 0xB0, 7, 100)
                                   .Short(0, 0x90, note, 100)
                                   .Sysex(5, {0x7E, 0x7F, 0x09, 0x01, 0xF7})
                                   .Short(45, 0x80, note, 0)
                                   .End(endTick - 50);
    const smf::TrackWriter tempo = smf::TrackWriter().Tempo(0, 600000).End(endTick);
    return smf::Join({smf::Header(1, 2, 600), tempo.Chunk(), melody.Chunk()});
}

// Two hands on channel 1, each a track of its own: the right plays 72 at 500 and 1000 ms,
// the left 48 with it, and a controller at 500 ms on the right's track.
inline smf::Bytes TwoHands()
{
    const smf::TrackWriter tempo = smf::TrackWriter().Tempo(0, 600000).End(4000);
    const smf::TrackWriter right = smf::TrackWriter()
                                  .Text(0, 3, "Rechts")
                                  .Short(500, 0xB0, 7, 90)
                                  .Short(0, 0x90, 72, 100)
                                  .Short(300, 0x80, 72, 0)
                                  .Short(200, 0x90, 72, 100)
                                  .Short(300, 0x80, 72, 0)
                                  .End(2000);
    const smf::TrackWriter left = smf::TrackWriter()
                                 .Text(0, 3, "Links")
                                 .Short(500, 0x90, 48, 80)
                                 .Short(300, 0x80, 48, 0)
                                 .Short(200, 0x90, 48, 80)
                                 .Short(300, 0x80, 48, 0)
                                 .End(2000);
    return smf::Join({smf::Header(1, 3, 600), tempo.Chunk(), right.Chunk(), left.Chunk()});
}

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Songs stand in "Musikdaten" beside the program; the dialog starts there.
        QDir().mkpath(QCoreApplication::applicationDirPath() + "/Musikdaten");
        QSettings("MIDI-Korvanel", "MIDI-Korvanel").clear(); // each test starts as on a fresh machine
        qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit()); // the desktop's recently used files, not the user's
        platform::SetExceptionDisplay([this](const std::string& message) { shown.push_back(message); });
        form = std::make_unique<TForm1>();
        form->Player().SetTickSource([this] { return now; });
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow(); // its keyboard shortcuts answer in the active window
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void TearDown() override
    {
        form.reset();
        platform::SetExceptionDisplay(nullptr);
        qunsetenv("XDG_DATA_HOME");
    }

    // Clicks "Laden" and chooses the file in the dialog, or cancels it with no file.
    void Load(const std::string& path)
    {
        start = now;
        QTimer::singleShot(0, [this, path] {
            QFileDialog& dialog = form->OpenDialog1();
            dialogFolder = dialog.directory().absolutePath();
            if (path.empty()) {
                dialog.reject();
                return;
            }
            // As a person would: type the name. A row chosen earlier would win over the
            // typed name, so none stays chosen.
            for (auto* view : dialog.findChildren<QAbstractItemView*>())
                view->clearSelection();
            dialog.findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(path));
            static_cast<QDialog&>(dialog).accept(); // the file dialog's own accept checks the file
        });
        form->LadenButton().click();
        // Offscreen, nothing hands the activation back from the closed dialog, as a window
        // manager does.
        form->activateWindow();
        EXPECT_TRUE(ProcessEventsUntil([this] { return QApplication::activeWindow() == form.get(); }));
    }

    // Moves the millisecond counter to the play time and waits for the tick that sees it.
    void PlayTo(int ms)
    {
        now = start + static_cast<std::uint32_t>(ms);
        ASSERT_TRUE(ProcessEventsUntil([&] { return form->Player().CurrentTime() == ms; }));
    }

    std::vector<std::uint32_t> Sent() const { return devices.recording.Shorts; }
    bool Visible(QPushButton& button) const { return button.isVisibleTo(form.get()); }
    bool KeyDown(int note) { return form->Keyboard().Key(note - 36)->KeyState() == TPianoButton::ksDown; }

    QTemporaryDir dataHome;
    RecordingDevices devices;
    std::unique_ptr<TForm1> form;
    std::uint32_t now = 1000;
    std::uint32_t start = 0; // the counter at the last load
    QString dialogFolder;     // where the dialog started
    std::vector<std::string> shown;
};
