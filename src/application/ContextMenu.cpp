#include "application/ContextMenu.h"

#include "application/ChannelsWindow.h"
#include "application/LiveInput.h"
#include "application/OutputSession.h"
#include "application/SoundChoice.h"
#include "application/TransportCommands.h"
#include "application/Guarded.h"

#include <QActionGroup>
#include <QCoreApplication>

TContextMenu::TContextMenu(QWidget& window_, TOutputSession& output_, TLiveInput& input_, TTransportCommands& commands_,
    TChannelsWindow& channels_, TSoundChoice& sound_)
    : window(window_), output(output_), input(input_), commands(commands_), channels(channels_), sound(sound_)
{
}

std::unique_ptr<QMenu> TContextMenu::Make()
{
    auto menu = std::make_unique<QMenu>(); // owned by the caller alone, not also by the window
    AddDevices(*menu);
    menu->addSeparator();
    AddInputs(*menu);
    sound.AddTo(*menu);
    QObject::connect(menu->addAction(QCoreApplication::translate("TContextMenu", "Kanäle…")), &QAction::triggered, &window, [this] {
        channels.show();
        channels.raise();
    });
    QAction* save = menu->addAction(QCoreApplication::translate("TContextMenu", "Als Audio speichern…"));
    save->setShortcut(QKeySequence::Save); // shown; the window's own shortcut answers it
    save->setEnabled(commands.CanSaveSongAsSound());
    QObject::connect(save, &QAction::triggered, &window, Guarded([this] { commands.SaveSongAsSound(); }));
    QAction* loop = menu->addAction(QCoreApplication::translate("TContextMenu", "Wiederholen"));
    loop->setCheckable(true);
    loop->setChecked(commands.Loop());
    QObject::connect(loop, &QAction::toggled, &window, [this](bool on) { commands.SetLoop(on); });
    return menu;
}

void TContextMenu::AddDevices(QMenu& menu)
{
    auto* devices = new QActionGroup(&menu); // owned by the menu
    const TMidiOutput* device = output.Device();
    const std::vector<std::string> names = TMidiOutput::DeviceNames();
    for (std::size_t id = 0; id < names.size(); ++id) {
        QAction* action = menu.addAction(QString::fromStdString(names[id]));
        action->setCheckable(true);
        action->setChecked(device && device->DeviceID() == static_cast<int>(id));
        action->setEnabled(device != nullptr);
        devices->addAction(action);
        QObject::connect(action, &QAction::triggered, &window, Guarded([this, id] { output.Choose(static_cast<int>(id)); }));
    }
}

void TContextMenu::AddInputs(QMenu& menu)
{
    QMenu* inputs = menu.addMenu(QCoreApplication::translate("TContextMenu", "MIDI-Eingang"));
    auto* choices = new QActionGroup(inputs); // owned by the menu
    const QStringList names = QStringList {QString()} + TLiveInput::PortNames();
    for (const QString& name : names) {
        QAction* action = inputs->addAction(name.isEmpty() ? QCoreApplication::translate("TContextMenu", "Kein Eingang") : name);
        action->setCheckable(true);
        action->setChecked(name == input.Name());
        choices->addAction(action);
        QObject::connect(action, &QAction::triggered, &window, Guarded([this, name] { input.Select(name); }));
    }
    if (const QString& gone = input.GonePort(); !gone.isEmpty() && !names.contains(gone))
        inputs->addAction(QCoreApplication::translate("TContextMenu", "%1 (getrennt)").arg(gone))->setEnabled(false);
}
