// Without a session bus (a plain console, a build machine) the window works and says nothing.

#include "application/Mpris.h"

#include "MainWindowFixture.h"

#include <cstdlib>

namespace {

std::vector<QString> messages;

// What Qt says, but the offscreen platform's note about itself.
void Collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (!message.contains("propagateSizeHints"))
        messages.push_back(message);
}

} // namespace

class NoBusTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvanel-bus", 1);
        previous = qInstallMessageHandler(Collect);
        testing::internal::CaptureStderr();
        MainWindowTest::SetUp();
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        qInstallMessageHandler(previous);
    }
    QtMessageHandler previous = nullptr;
};

TEST_F(NoBusTest, TheWindowPlaysAndNothingIsSaid)
{
    const TempFile song(TestSong(100000));
    Load(song.Path());
    PlayTo(500);
    QTest::keyClick(form.get(), Qt::Key_Right);
    QTest::keyClick(form.get(), Qt::Key_Space);
    EXPECT_EQ(form->Transport().CurrentTime(), 5500);
    EXPECT_TRUE(form->Paused());
    EXPECT_TRUE(form->Mpris().Name().isEmpty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
}
