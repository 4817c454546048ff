#include "application/ErrorBox.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

// A window manager's title bar holds an icon and three buttons beside the title: on the
// X servers tried, some 120 pixels.
TEST(ErrorBox, IsWideEnoughForItsTitleBesideAWindowManagersButtons)
{
    for (const char* text : {"Invalid device ID", "x",
             "„Text.mid“ ist keine MIDI-Datei (Invalid midi format!). Wählen Sie eine Standard-MIDI-Datei (.mid)."}) {
        const std::unique_ptr<QMessageBox> box = MakeErrorBox(nullptr, QString::fromUtf8(text));
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        QFont bold = box->font();
        bold.setBold(true);
        EXPECT_EQ(box->windowTitle(), "MIDI-Korvanel");
        EXPECT_EQ(box->text(), QString::fromUtf8(text));
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_GE(box->width(), QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + 120) << text;
    }
}

} // namespace
