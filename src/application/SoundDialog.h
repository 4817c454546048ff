#pragma once

// "Nachhall und Chorus": the built-in synthesizer's reverb (on, level, room size) and
// chorus (on, level), each change applied as it is made.

#include "devices/Synthesizer.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QSlider;

using TOnEffectsChange = std::function<void(const devices::TSoundEffects&)>;

class TSoundDialog : public QDialog {
public:
    explicit TSoundDialog(QWidget* parent);

    devices::TSoundEffects Effects() const;
    // Shows them; fires no change.
    void SetEffects(const devices::TSoundEffects& effects);
    const TOnEffectsChange& OnChange() const { return onChange; }
    void SetOnChange(TOnEffectsChange handler) { onChange = std::move(handler); }

    // The controls, for tests that drive the dialog.
    QCheckBox& ReverbBox() { return *reverb; }
    QSlider& ReverbLevelSlider() { return *reverbLevel; }
    QSlider& RoomSizeSlider() { return *roomSize; }
    QCheckBox& ChorusBox() { return *chorus; }
    QSlider& ChorusLevelSlider() { return *chorusLevel; }

private:
    void Changed();
    void EnableLevels(const devices::TSoundEffects& effects);

    QCheckBox* reverb = nullptr; // owned by the dialog, as are the others
    QSlider* reverbLevel = nullptr;
    QSlider* roomSize = nullptr;
    QCheckBox* chorus = nullptr;
    QSlider* chorusLevel = nullptr;
    bool showing = false; // SetEffects is at work: no change to report
    TOnEffectsChange onChange;
};
