/*
 * Fills the submenu for the synthesizer's SoundFont and effects and carries out what is picked
 * there. A path chosen is checked, handed to the synthesizer to load, and kept in `loading` while
 * a timer asks whether the load has ended; only a load that succeeded is written to the
 * preferences. A non-empty `loading` marks the load under way and keeps a second one from
 * starting. Effects take a shorter way: from the dialog straight to the preferences and the
 * synthesizer.
 */
#include "application/SoundChoice.h"

#include "application/FileMessages.h"
#include "application/Guarded.h"
#include "application/OutputSession.h"
#include "application/SoundDialog.h"
#include "application/SoundFontFinder.h"
#include "devices/FluidSynthDriver.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

#include <stdexcept>
#include <utility>

namespace {

constexpr int LoadCheckMs = 20;

// The canonical path, with links resolved, so that it can be compared with the files the search
// finds; "" where the file does not exist.
QString InUse()
{
    return QFileInfo(QString::fromStdString(TMidiOutput::SynthSoundFont())).canonicalFilePath();
}

} // namespace

void UseRememberedSound(const std::string& commandLineSoundFont)
{
    const TPreferences preferences;
    devices::SetSoundEffects(preferences.Effects());
    const QString remembered = preferences.SoundFont();
    // The file may have gone or changed since it was remembered, so it is checked again. One that
    // fails is passed over without a message, and the preference keeps it.
    if (commandLineSoundFont.empty() && !remembered.isEmpty() && SoundFontChoiceProblem(remembered).isEmpty())
        devices::SetSoundFontFile(remembered.toStdString());
}

TSoundChoice::TSoundChoice(QWidget& window_, TOutputSession& output_)
    : window(window_), output(output_), dialog(new TSoundDialog(&window_))
{
    dialog->SetEffects(TMidiOutput::SynthEffects());
    dialog->SetOnChange([this](const devices::TSoundEffects& effects) { SetEffects(effects); });
    loadCheck.setInterval(LoadCheckMs);
    // The timer is also the connection's context: it is a member, so no check can run once this
    // object is gone.
    QObject::connect(&loadCheck, &QTimer::timeout, &loadCheck, Guarded([this] { CheckLoaded(); }));
}

TSoundChoice::~TSoundChoice() = default;

bool TSoundChoice::OnSynthesizer() const
{
    const TMidiOutput* device = output.Device();
    return device && device->DeviceID() <= 0; // the default device leads to device 0
}

void TSoundChoice::AddTo(QMenu& menu)
{
    QMenu* sound = menu.addMenu(QCoreApplication::translate("TSoundChoice", "Klang"));
    const bool open = OnSynthesizer() && !Loading();
    if (!OnSynthesizer())
        sound->addAction(QCoreApplication::translate("TSoundChoice", "Nur für den eingebauten Synthesizer"))->setEnabled(false);
    if (Loading())
        sound->addAction(QCoreApplication::translate("TSoundChoice", "%1 wird geladen…").arg(QFileInfo(loading).completeBaseName()))->setEnabled(false);
    auto* fonts = new QActionGroup(sound); // owned by the menu
    const QString inUse = InUse();
    bool listed = false;
    // Adds one font to the exclusive group and notes in `listed` whether it is the one in use. The
    // action takes its own copy of the path, as it is triggered long after the loop has ended.
    const auto add = [&](const QString& name, const QString& path) {
        QAction* action = sound->addAction(name);
        action->setCheckable(true);
        action->setChecked(QFileInfo(path).canonicalFilePath() == inUse);
        action->setEnabled(open);
        listed = listed || action->isChecked();
        fonts->addAction(action);
        QObject::connect(action, &QAction::triggered, &window, Guarded([this, path] { Choose(path); }));
    };
    for (const TSoundFontEntry& font : FindSoundFonts(SoundFontFolders(QProcessEnvironment::systemEnvironment())))
        add(font.Name, font.Path);
    // Without this entry no font in the menu would be checked, though one is in use.
    if (!listed && !inUse.isEmpty()) // given on the command line, or chosen with "Andere…"
        add(QFileInfo(inUse).completeBaseName(), inUse);
    QAction* other = sound->addAction(QCoreApplication::translate("TSoundChoice", "Andere…"));
    other->setEnabled(open);
    QObject::connect(other, &QAction::triggered, &window, Guarded([this] { ChooseOther(); }));
    sound->addSeparator();
    QAction* effects = sound->addAction(QCoreApplication::translate("TSoundChoice", "Nachhall und Chorus…"));
    effects->setEnabled(OnSynthesizer());
    QObject::connect(effects, &QAction::triggered, &window, Guarded([this] {
        dialog->show();
        dialog->raise();
    }));
}

void TSoundChoice::ChooseOther()
{
    const QString path = QFileDialog::getOpenFileName(&window, QCoreApplication::translate("TSoundChoice", "SoundFont wählen"),
        QFileInfo(InUse()).absolutePath(), QCoreApplication::translate("TSoundChoice", "SoundFont") + " (*.sf2 *.sf3 *.dls)");
    if (!path.isEmpty())
        Choose(path);
}

void TSoundChoice::Choose(const QString& path)
{
    if (Loading())
        return;
    // Refused before anything is changed: `loading` stays empty and the timer is not started.
    if (const QString problem = SoundFontChoiceProblem(path); !problem.isEmpty())
        throw std::runtime_error(problem.toStdString());
    TMidiOutput::LoadSynthSoundFont(path.toStdString());
    // Set only after the load call has returned: if that raises, Loading() stays false and another
    // font can be chosen.
    loading = path;
    loadCheck.start();
}

// The load's end: the choice is remembered, or said why it failed.
void TSoundChoice::CheckLoaded()
{
    try {
        if (!TMidiOutput::SynthSoundFontLoaded())
            return;
    } catch (const EMidiOutputError& error) {
        // The timer stops before the throw, or each tick would report the failure again. The
        // exchange empties `loading`, which frees the menu for another choice, and still gives the
        // message its path.
        loadCheck.stop();
        throw std::runtime_error(RefusedSoundFontText(std::exchange(loading, {}), error.what()).toStdString());
    }
    loadCheck.stop();
    preferences.SetSoundFont(std::exchange(loading, {}));
    output.ReopenLost(); // a device whose first SoundFont failed opens with this one
}

void TSoundChoice::SetEffects(const devices::TSoundEffects& effects)
{
    // Runs for every change in the dialog, so a slider being dragged stores and applies each value
    // on its way.
    preferences.SetEffects(effects);
    TMidiOutput::SetSynthEffects(effects);
}
