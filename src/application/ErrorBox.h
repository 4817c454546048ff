#pragma once

// The message box that shows what went wrong, titled "MIDI-Korvanel".

#include <QMessageBox>

#include <memory>

// Wide enough for a window manager's title bar to show the title whole beside its icon
// and buttons, however short the text.
std::unique_ptr<QMessageBox> MakeErrorBox(QWidget* parent, const QString& text);
