/*
 * Builds the context menu afresh for each request from the present state of the objects it
 * borrows, and ties its entries to calls on them. Ticks and greyed entries are read once, while
 * Make runs; a choice changes the borrowed object and shows in the next menu made. The handlers
 * made here go through Guarded, so an exception in one ends in the central display. They also hold
 * this, so the TContextMenu has to live as long as a menu of its can be used.
 */
#include "application/ContextMenu.h"

#include "application/ChannelsWindow.h"
#include "application/LiveInput.h"
#include "application/OutputSession.h"
#include "application/PracticeWindow.h"
#include "application/PlayListPlayer.h"
#include "application/RecentSongs.h"
#include "application/SoundChoice.h"
#include "application/TransportCommands.h"
#include "application/Guarded.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QFileInfo>

TContextMenu::TContextMenu(QWidget& window_, TOutputSession& output_, TLiveInput& input_, TTransportCommands& commands_,
    TChannelsWindow& channels_, TSoundChoice& sound_, TRecentSongs& recentSongs_, TPlayListPlayer& list_,
    QWidget& listWindow_)
    : window(window_), output(output_), input(input_), commands(commands_), channels(channels_), sound(sound_),
      recentSongs(recentSongs_), list(list_), listWindow(listWindow_)
{
}

std::unique_ptr<QMenu> TContextMenu::Make()
{
    auto menu = std::make_unique<QMenu>(); // owned by the caller alone, not also by the window
    AddDevices(*menu);
    menu->addSeparator();
    AddInputs(*menu);
    sound.AddTo(*menu);
    QObject::connect(menu->addAction(QCoreApplication::translate("TContextMenu", "Kanäle…")), &QAction::triggered, &window, Guarded([this] {
        channels.show();
        // show alone does not bring a window forward that is already open behind another.
        channels.raise();
    }));
    QAction* save = menu->addAction(QCoreApplication::translate("TContextMenu", "Als Audio speichern…"));
    save->setShortcut(QKeySequence::Save); // shown; the window's own shortcut answers it
    // Settled for as long as this menu lives; a song loaded later counts only in the next one.
    save->setEnabled(commands.CanSaveSongAsSound());
    QObject::connect(save, &QAction::triggered, &window, Guarded([this] { commands.SaveSongAsSound(); }));
    AddRecentSongs(*menu);
    AddPlayList(*menu);
    QAction* practice = menu->addAction(QCoreApplication::translate("TContextMenu", "Üben…"));
    practice->setShortcut(TPracticeWindow::OpenKey); // shown; the window's own shortcut answers it
    // SetOnPractice has to come before this entry is chosen, as calling an empty std::function
    // throws.
    QObject::connect(practice, &QAction::triggered, &window, Guarded([this] { onPractice(); }));
    return menu;
}

void TContextMenu::AddPlayList(QMenu& menu)
{
    QMenu* repeat = menu.addMenu(QCoreApplication::translate("TContextMenu", "Wiederholen"));
    // A QActionGroup is exclusive by default: ticking one entry clears the others, so the three
    // act as one choice.
    auto* choices = new QActionGroup(repeat); // owned by the menu
    const std::pair<TRepeat, QString> repeats[] {
        {TRepeat::None, QCoreApplication::translate("TContextMenu", "Nichts")},
        {TRepeat::Song, QCoreApplication::translate("TContextMenu", "Dieses Lied")},
        {TRepeat::List, QCoreApplication::translate("TContextMenu", "Die ganze Liste")},
    };
    for (const auto& [value, text] : repeats) {
        QAction* action = repeat->addAction(text);
        action->setCheckable(true);
        action->setChecked(list.Repeat() == value);
        choices->addAction(action);
        // choice is a copy because value refers into repeats, which is gone by the time the user
        // chooses.
        QObject::connect(action, &QAction::triggered, &window, Guarded([this, choice = value] { list.SetRepeat(choice); }));
    }
    QAction* shuffle = menu.addAction(QCoreApplication::translate("TContextMenu", "Zufällig"));
    shuffle->setCheckable(true);
    shuffle->setChecked(list.Shuffle());
    // Qt flips the tick before it emits triggered, so isChecked is already the new state.
    QObject::connect(shuffle, &QAction::triggered, &window, Guarded([this, shuffle] { list.SetShuffle(shuffle->isChecked()); }));
    QObject::connect(menu.addAction(QCoreApplication::translate("TContextMenu", "Liste…")), &QAction::triggered, &window, Guarded([this] {
        listWindow.show();
        listWindow.raise();
    }));
}

void TContextMenu::AddDevices(QMenu& menu)
{
    auto* devices = new QActionGroup(&menu); // owned by the menu
    const TMidiOutput* device = output.Device();
    const std::vector<std::string> names = TMidiOutput::DeviceNames();
    // The position in names is the device's number, both for the tick and for Choose: with
    // DeviceID 2 the third entry is ticked.
    for (std::size_t id = 0; id < names.size(); ++id) {
        QAction* action = menu.addAction(QString::fromStdString(names[id]));
        action->setCheckable(true);
        action->setChecked(device && device->DeviceID() == static_cast<int>(id));
        // With no output at hand the names are still listed, but greyed and without a tick.
        action->setEnabled(device != nullptr);
        devices->addAction(action);
        QObject::connect(action, &QAction::triggered, &window, Guarded([this, id] { output.Choose(static_cast<int>(id)); }));
    }
}

void TContextMenu::AddInputs(QMenu& menu)
{
    QMenu* inputs = menu.addMenu(QCoreApplication::translate("TContextMenu", "MIDI-Eingang"));
    auto* choices = new QActionGroup(inputs); // owned by the menu
    // The empty name put in front stands for no input: it is shown as "Kein Eingang", ticked while
    // input.Name() is empty, and handed to Select as it is.
    const QStringList names = QStringList {QString()} + TLiveInput::PortNames();
    for (const QString& name : names) {
        QAction* action = inputs->addAction(name.isEmpty() ? QCoreApplication::translate("TContextMenu", "Kein Eingang") : name);
        action->setCheckable(true);
        action->setChecked(name == input.Name());
        choices->addAction(action);
        QObject::connect(action, &QAction::triggered, &window, Guarded([this, name] { input.Select(name); }));
    }
    // A port that went away is shown greyed, so the user sees what is missing. If it is back among
    // the names it already has its own entry and is not listed twice.
    if (const QString& gone = input.GonePort(); !gone.isEmpty() && !names.contains(gone))
        inputs->addAction(QCoreApplication::translate("TContextMenu", "%1 (getrennt)").arg(gone))->setEnabled(false);
}

// By file name with the whole path as its tip; choosing one plays it as "Laden" would: as a list of one.
void TContextMenu::AddRecentSongs(QMenu& menu)
{
    QMenu* songs = menu.addMenu(QCoreApplication::translate("TContextMenu", "Zuletzt geöffnet"));
    // QMenu keeps the tips of its entries hidden unless told otherwise, and the path would not be
    // seen.
    songs->setToolTipsVisible(true);
    const QStringList paths = recentSongs.Songs();
    songs->setEnabled(!paths.isEmpty());
    for (const QString& path : paths) {
        QAction* song = songs->addAction(QFileInfo(path).fileName().replace('&', "&&")); // "&" would mark a key
        song->setToolTip(path);
        QObject::connect(song, &QAction::triggered, &window, Guarded([this, path] {
            // Comes before PlayFiles, so that an exception thrown here goes to Guarded and leaves
            // the list as it was.
            recentSongs.CheckThere(path);
            list.PlayFiles({path});
        }));
    }
}
