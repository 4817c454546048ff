#pragma once

// The program's own language is German; it speaks it where the desktop's language is German
// or not set (C, POSIX), and English everywhere else. Qt's own dialogs follow the same choice.

#include <QLocale>
#include <QTranslator>

#include <memory>

// Whether a desktop in this language sees the program's own German texts.
bool SpeaksGerman(const QLocale& locale);

// The translators for a language, installed into the running application while this lives.
class TTranslations {
public:
    explicit TTranslations(const QLocale& locale);

private:
    // Each removes itself from the application when it is destroyed.
    std::unique_ptr<QTranslator> program;
    std::unique_ptr<QTranslator> qt;
};
