/*
 * Renders the song into a sound file on a worker thread while the GUI thread watches it by timer.
 * Save asks for the target and SaveTo starts the worker; ShowProgress then passes on a cancel,
 * shows the share done and, once `finished` is set, calls Finish to join the thread. A joinable
 * worker is what counts as busy, so a save lasts until Finish has run, even if the writing ended
 * earlier. The worker touches no widget: it only writes `done`, `failure` and `finished`, and
 * reads `cancel`.
 */
#include "application/SoundExport.h"

#include "platform/ExceptionHandler.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int Steps = 1000;

const QStringList Filters {"WAV (*.wav)", "FLAC (*.flac)", "Ogg Vorbis (*.ogg)"};
// In the order of Filters: the index of a filter picks its suffix.
const char* const Suffixes[] {"wav", "flac", "ogg"};

QString Minutes(double seconds)
{
    // Rounded before it is split, so 59.6 seconds become 1:00 and not 0:60.
    const int whole = static_cast<int>(seconds + 0.5);
    return QString("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QChar('0'));
}

} // namespace

TSoundExport::TSoundExport(QWidget* parentWindow) : QObject(parentWindow), window(parentWindow)
{
    dialog = new QFileDialog(window, QCoreApplication::translate("TSoundExport", "Als Audio speichern"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(Filters);
    dialog->setDefaultSuffix(Suffixes[0]);
    connect(dialog, &QFileDialog::filterSelected, this, [this](const QString& filter) {
        // A filter not in the list gives -1, which is raised to 0 and so means WAV.
        dialog->setDefaultSuffix(Suffixes[std::max<qsizetype>(0, Filters.indexOf(filter))]);
    });

    progress = new QProgressDialog(QCoreApplication::translate("TSoundExport", "Als Audio speichern…"), QCoreApplication::translate("TSoundExport", "Abbrechen"), 0, Steps, window);
    progress->setWindowModality(Qt::NonModal); // the window plays on meanwhile
    // Reaching the maximum must neither hide nor reset the dialog: the worker may still be at work
    // then, and Finish does both.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->reset(); // hidden until a write begins

    poll = new QTimer(this);
    poll->setInterval(100);
    connect(poll, &QTimer::timeout, this, [this] { platform::RunGuarded([this] { ShowProgress(); }); });
}

TSoundExport::~TSoundExport()
{
    // Cancel comes first, or the join would wait for the whole song. The join is needed because
    // the worker uses this object's members.
    cancel = true;
    if (worker.joinable())
        worker.join();
}

void TSoundExport::Save(const QString& songFile, const render::TRenderOptions& options)
{
    if (Busy())
        return;
    const QFileInfo song(songFile);
    dialog->setDirectory(song.absolutePath());
    // Filter and suffix go back to WAV together; a suffix left from an earlier FLAC save would not
    // fit the filter. "a.b.mid" is offered as "a.b.wav".
    dialog->selectNameFilter(Filters[0]);
    dialog->setDefaultSuffix(Suffixes[0]);
    dialog->selectFile(song.completeBaseName() + "." + Suffixes[0]);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return;
    SaveTo(songFile, dialog->selectedFiles().constFirst(), options);
}

void TSoundExport::SaveTo(const QString& songFile, const QString& target, const render::TRenderOptions& options)
{
    // Asked again, as SaveTo can be called directly and assigning to a running std::thread would
    // end the program.
    if (Busy())
        return;
    // Reset before the thread starts: an old `finished` would make the first poll join a worker
    // still writing, an old `cancel` would stop the new one.
    done = 0;
    cancel = false;
    finished = false;
    failure = nullptr;
    started = std::chrono::steady_clock::now();
    progress->setLabelText(QCoreApplication::translate("TSoundExport", "Als Audio speichern: %1").arg(QFileInfo(target).fileName()));
    progress->setValue(0);
    progress->show();
    poll->start();
    // The song, target and options are copied, since the caller's references may end before the
    // thread does. An exception leaving the thread would end the program, so it is kept for
    // Finish.
    worker = std::thread([this, song = songFile.toStdString(), file = target.toStdString(), options] {
        try {
            render::RenderSong(song, file, options, [this](double share) { done = share; }, cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true; // after failure: the GUI thread reads it once it sees this
    });
}

bool TSoundExport::MayClose()
{
    if (!Busy())
        return true;
    QMessageBox question(QMessageBox::Question, QCoreApplication::translate("TSoundExport", "Als Audio speichern"),
        QCoreApplication::translate("TSoundExport", "Das Speichern ist noch nicht fertig. Abbrechen und schließen?"), QMessageBox::NoButton, window);
    const QPushButton* cancelSave = question.addButton(QCoreApplication::translate("TSoundExport", "Abbrechen und schließen"), QMessageBox::DestructiveRole);
    QPushButton* finishFirst = question.addButton(QCoreApplication::translate("TSoundExport", "Erst fertig speichern"), QMessageBox::AcceptRole);
    question.addButton(QCoreApplication::translate("TSoundExport", "Nicht schließen"), QMessageBox::RejectRole); // also Escape
    question.setDefaultButton(finishFirst);
    question.exec(); // the save goes on meanwhile, and may end
    if (question.clickedButton() == cancelSave) {
        cancel = true; // the worker ends soon and leaves nothing; the poll then joins it
        progress->hide();
        return true;
    }
    if (question.clickedButton() != finishFirst)
        return false;
    // The save ended while the question was open, so Finish has already run and would not see
    // closeWhenDone.
    if (!Busy())
        return true;
    closeWhenDone = true;
    progress->raise();
    return false;
}

void TSoundExport::ShowProgress()
{
    if (progress->wasCanceled()) // its button, Escape, or closing it
        cancel = true;
    if (finished) {
        Finish();
        return;
    }
    const double share = done;
    progress->setValue(static_cast<int>(share * Steps));
    // No estimate in the first percent, where the share is zero or too small to divide by. After
    // 30 seconds at 0.25 it is 30 * 0.75 / 0.25 = 90, shown as 1:30. The label is cut at its first
    // dash, or the estimates would pile up.
    if (share > 0.01) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        progress->setLabelText(QCoreApplication::translate("TSoundExport", "%1 — noch %2")
                                  .arg(progress->labelText().section(" — ", 0, 0), Minutes(elapsed * (1 - share) / share)));
    }
}

void TSoundExport::Finish()
{
    // Stopped first, so that no later tick joins the thread a second time. After the join
    // `failure` can be read without a lock.
    poll->stop();
    worker.join();
    // Also clears the dialog's cancelled state, which would otherwise cancel the next save at its
    // first poll.
    progress->reset();
    progress->hide();
    if (failure) {
        closeWhenDone = false; // the window stays to say why
        std::rethrow_exception(std::exchange(failure, nullptr)); // to the central display
    }
    // The worker is joined by now, so MayClose finds no save under way and lets the window go.
    if (std::exchange(closeWhenDone, false))
        window->close();
}
