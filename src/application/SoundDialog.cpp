/*
 * Shows reverb and chorus as check boxes and percent sliders, and turns the controls back into
 * effect values. A change by the user goes through Changed, which reads all the controls, enables
 * or disables the sliders and calls the handler. SetEffects goes the other way, and `showing`
 * keeps Changed quiet meanwhile.
 */
#include "application/SoundDialog.h"

#include "platform/ExceptionHandler.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QSlider>

#include <cmath>

namespace {

// The sliders in percent of each value's range: FluidSynth's chorus level goes to 10.
constexpr double ChorusLevelRange = 10;

QSlider* PercentSlider(QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent); // owned by its parent
    slider->setRange(0, 100);
    slider->setMinimumWidth(200);
    return slider;
}

int Percent(double value, double range)
{
    // Rounded, not cut off: 0.29 * 100 is slightly below 29 in floating point and would show as
    // 28. A chorus level of 2 in a range of 10 gives 20.
    return static_cast<int>(std::lround(value / range * 100));
}

} // namespace

TSoundDialog::TSoundDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QCoreApplication::translate("TSoundDialog", "Nachhall und Chorus"));
    reverb = new QCheckBox(QCoreApplication::translate("TSoundDialog", "Nachhall"), this);
    reverbLevel = PercentSlider(this);
    roomSize = PercentSlider(this);
    chorus = new QCheckBox(QCoreApplication::translate("TSoundDialog", "Chorus"), this);
    chorusLevel = PercentSlider(this);
    auto* form = new QFormLayout(this); // owned by the dialog
    form->addRow(reverb);
    form->addRow(QCoreApplication::translate("TSoundDialog", "Stärke"), reverbLevel);
    form->addRow(QCoreApplication::translate("TSoundDialog", "Raumgröße"), roomSize);
    form->addRow(chorus);
    form->addRow(QCoreApplication::translate("TSoundDialog", "Stärke"), chorusLevel);
    for (QCheckBox* box : {reverb, chorus})
        connect(box, &QCheckBox::toggled, this, [this] { Changed(); });
    for (QSlider* slider : {reverbLevel, roomSize, chorusLevel})
        connect(slider, &QSlider::valueChanged, this, [this] { Changed(); });
    // Starts from the values of a default TSoundEffects, which also settles which sliders are
    // enabled.
    SetEffects({});
}

devices::TSoundEffects TSoundDialog::Effects() const
{
    // The inverse of SetEffects, in whole percents: 0.234 is shown as 23 and read back as 0.23.
    // The values must stand in the order of TSoundEffects' fields.
    return {reverb->isChecked(), reverbLevel->value() / 100.0, roomSize->value() / 100.0, chorus->isChecked(),
        chorusLevel->value() / 100.0 * ChorusLevelRange};
}

void TSoundDialog::SetEffects(const devices::TSoundEffects& effects)
{
    // Each setter below signals on its own; without the flag the handler would get mixtures of new
    // and old values.
    showing = true;
    reverb->setChecked(effects.Reverb);
    reverbLevel->setValue(Percent(effects.ReverbLevel, 1));
    roomSize->setValue(Percent(effects.RoomSize, 1));
    chorus->setChecked(effects.Chorus);
    chorusLevel->setValue(Percent(effects.ChorusLevel, ChorusLevelRange));
    showing = false;
    // Needed here because Changed returned early and did not do it.
    EnableLevels(effects);
}

// A level of an effect that is off has nothing to set.
void TSoundDialog::EnableLevels(const devices::TSoundEffects& effects)
{
    reverbLevel->setEnabled(effects.Reverb);
    roomSize->setEnabled(effects.Reverb);
    chorusLevel->setEnabled(effects.Chorus);
}

void TSoundDialog::Changed()
{
    if (showing)
        return;
    const devices::TSoundEffects effects = Effects();
    EnableLevels(effects);
    // The handler runs inside a Qt signal, and an exception must not travel through Qt's code.
    if (onChange)
        platform::RunGuarded([&] { onChange(effects); });
}
