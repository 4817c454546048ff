#include "application/Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace {

// The English translation, embedded by the build.
const char* const EnglishTranslation = ":/i18n/midi-korvanel_en.qm";

// The first language the desktop asks for: LANGUAGE and LC_MESSAGES come before LANG.
QLocale::Language Asked(const QLocale& locale)
{
    return QLocale(locale.uiLanguages().value(0, locale.name())).language();
}

// A translator for the application, or none when its file cannot be loaded.
std::unique_ptr<QTranslator> Installed(const QString& file)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(file) || !QCoreApplication::installTranslator(translator.get()))
        return nullptr;
    return translator;
}

} // namespace

bool SpeaksGerman(const QLocale& locale)
{
    return Asked(locale) == QLocale::German || Asked(locale) == QLocale::C;
}

TTranslations::TTranslations(const QLocale& locale)
{
    if (!SpeaksGerman(locale))
        program = Installed(EnglishTranslation);
    else // where none is asked for too, so that Qt's dialogs speak as the window does
        qt = Installed(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm");
}
