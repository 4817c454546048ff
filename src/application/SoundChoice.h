#pragma once

// The built-in synthesizer's sound as the window sets it: the "Klang" submenu with the
// SoundFonts found, "Andere…" and "Nachhall und Chorus…"; the SoundFont chosen loads while
// the song plays on; both are remembered.

#include "application/Preferences.h"

#include <QString>
#include <QTimer>

#include <string>

class QMenu;
class QWidget;
class TOutputSession;
class TSoundDialog;

// Before the window: the synthesizer takes the reverb and chorus remembered, and the
// SoundFont remembered where it is still one (a SoundFont given on the command line wins).
void UseRememberedSound(const std::string& commandLineSoundFont);

class TSoundChoice {
public:
    TSoundChoice(QWidget& window, TOutputSession& output); // both borrowed
    ~TSoundChoice();
    TSoundChoice(const TSoundChoice&) = delete;
    TSoundChoice& operator=(const TSoundChoice&) = delete;

    // Only device 0 has a sound to choose: on another the entries are off and say so.
    void AddTo(QMenu& menu);

    // Device 0 loads the SoundFont while the song plays on, then plays with it; the choice
    // is remembered. What is no SoundFont, or cannot be loaded, is said naming the file,
    // and the one before plays on. Raises where it is said at once.
    void Choose(const QString& path);
    // A SoundFont chosen is still loading.
    bool Loading() const { return !loading.isEmpty(); }
    // "Andere…": the file dialog, then Choose.
    void ChooseOther();

    TSoundDialog& Dialog() { return *dialog; }

private:
    void CheckLoaded();
    void SetEffects(const devices::TSoundEffects& effects);
    bool OnSynthesizer() const;

    QWidget& window;
    TOutputSession& output;
    TPreferences preferences;
    QString loading; // the SoundFont being loaded; "" for none
    QTimer loadCheck;
    TSoundDialog* dialog = nullptr; // owned by the window
};
