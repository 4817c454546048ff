/*
 * Builds a row of widgets for each used channel and passes toggles and slider moves on to the
 * handlers, where these are set. The rows array, indexed by channel, is the shared state:
 * SetChannels empties and refills it, and the Show methods and Lit look a channel up there and
 * pass over one whose pointers are null. Handlers run through RunGuarded, so that an exception of
 * theirs does not travel up through Qt's signal code.
 */
#include "application/ChannelsWindow.h"

#include "application/InstrumentNames.h"
#include "platform/ExceptionHandler.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

// A channel's light: on at a note, off again a moment later unless more notes come.
class TChannelLight : public QWidget {
public:
    explicit TChannelLight(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(12, 12);
        off.setSingleShot(true);
        off.setInterval(FlickerMs);
        connect(&off, &QTimer::timeout, this, [this] { SetLit(false); });
    }

    bool Lit() const { return lit; }
    void Flash()
    {
        SetLit(true);
        // Starting a running timer begins its interval anew: with notes at 0 and 100 ms the light
        // goes out at 220 ms, not at 120.
        off.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(0x60, 0x60, 0x60));
        painter.setBrush(lit ? QColor(0x00, 0xC0, 0x00) : QColor(0x30, 0x40, 0x30));
        // Of the 12 by 12 pixels this leaves a 9 by 9 ellipse at (1, 1), so that the smoothed
        // outline is not cut off at the widget's edge.
        painter.drawEllipse(rect().adjusted(1, 1, -2, -2));
    }

private:
    static constexpr int FlickerMs = 120;

    void SetLit(bool value)
    {
        // Notes in quick succession find the light on already and cost no repaint.
        if (value == lit)
            return;
        lit = value;
        update();
    }

    bool lit = false;
    QTimer off;
};

TChannelsWindow::TChannelsWindow(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setWindowTitle(QCoreApplication::translate("TChannelsWindow", "Kanäle"));
    auto* layout = new QVBoxLayout(this); // owned by the window, as is everything below
    grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    layout->addLayout(grid);
    auto* volumeRow = new QHBoxLayout;
    volumeRow->addWidget(new QLabel(QCoreApplication::translate("TChannelsWindow", "Lautstärke"), this));
    volume = new QSlider(Qt::Horizontal, this);
    volume->setRange(0, 100);
    volume->setPageStep(10);
    volumeRow->addWidget(volume);
    layout->addLayout(volumeRow);
    connect(volume, &QSlider::valueChanged, this, [this](int percent) {
        if (onVolume)
            platform::RunGuarded([&] { onVolume(percent); });
    });
}

void TChannelsWindow::SetChannels(const std::array<bool, ChannelCount>& used)
{
    RemoveRows();
    int line = 0;
    for (int channel = 0; channel < ChannelCount; ++channel)
        if (used[Index(channel)])
            AddRow(channel, line++);
    adjustSize();
}

void TChannelsWindow::AddRow(int channel, int line)
{
    TRow& row = rows[Index(channel)];
    // Counted from 1 for the user: channel 9 is shown as 10.
    row.Number = new QLabel(QString::number(channel + 1), this);
    row.Name = new QLabel(InstrumentName(channel, 0), this);
    // Room for a long name from the start, so that the column keeps its width when ShowProgram
    // puts a longer name in place of a short one.
    row.Name->setMinimumWidth(fontMetrics().horizontalAdvance("Acoustic Guitar (nylon)"));
    row.Light = new TChannelLight(this);
    row.Mute = new QCheckBox(QCoreApplication::translate("TChannelsWindow", "Stumm"), this);
    row.Solo = new QCheckBox(QCoreApplication::translate("TChannelsWindow", "Solo"), this);
    grid->addWidget(row.Number, line, 0, Qt::AlignRight);
    grid->addWidget(row.Name, line, 1);
    grid->addWidget(row.Light, line, 2);
    grid->addWidget(row.Mute, line, 3);
    grid->addWidget(row.Solo, line, 4);
    connect(row.Mute, &QCheckBox::toggled, this, [this, channel](bool on) {
        if (onMute)
            platform::RunGuarded([&] { onMute(channel, on); });
    });
    connect(row.Solo, &QCheckBox::toggled, this, [this, channel](bool on) {
        if (onSolo)
            platform::RunGuarded([&] { onSolo(channel, on); });
    });
}

void TChannelsWindow::RemoveRows()
{
    for (TRow& row : rows) {
        for (QWidget* part : std::initializer_list<QWidget*> {row.Number, row.Name, row.Light, row.Mute, row.Solo})
            if (part) {
                grid->removeWidget(part);
                // The deletion waits for the event loop; unhidden, the old row would still be seen
                // among the new ones until then.
                part->hide();
                part->deleteLater(); // a toggle of its own may be what runs now
            }
        // Forgets the widgets while they still await deletion, so that no later call reaches them
        // and HasRow is false at once.
        row = TRow {};
    }
}

void TChannelsWindow::ShowProgram(int channel, int program)
{
    if (QLabel* name = rows[Index(channel)].Name)
        name->setText(InstrumentName(channel, program));
}

void TChannelsWindow::ShowNote(int channel)
{
    if (TChannelLight* light = rows[Index(channel)].Light)
        light->Flash();
}

bool TChannelsWindow::Lit(int channel) const
{
    const TChannelLight* light = rows[Index(channel)].Light;
    return light && light->Lit();
}

void TChannelsWindow::SetVolume(int percent)
{
    // Without this, setValue would emit valueChanged and onVolume would be told of a value the
    // user never picked. The slider itself keeps the value within 0 to 100.
    const QSignalBlocker quiet(volume); // shown, not chosen
    volume->setValue(percent);
}
