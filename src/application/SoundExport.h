#pragma once

// Saving the loaded song as sound from the window: the save dialog, then the writing on a
// thread of its own under a progress dialog that can cancel it, while the window plays on.

#include "render/SongRenderer.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>

class QFileDialog;
class QProgressDialog;
class QTimer;
class QWidget;

class TSoundExport : public QObject {
public:
    explicit TSoundExport(QWidget* window); // a child of the window
    ~TSoundExport() override;               // a write under way is cancelled

    // Asks where to write the song (its folder, its name, WAV, FLAC or Ogg Vorbis); an
    // existing file is replaced only once the dialog's question is answered.
    void Save(const QString& songFile, const render::TRenderOptions& options);
    // Writes the song into the target, without asking.
    void SaveTo(const QString& songFile, const QString& target, const render::TRenderOptions& options);
    bool Busy() const { return worker.joinable(); }
    // Asked as the window closes: true when it may close now. During a save the user
    // chooses to cancel it and close, to finish it first (the progress stays, and the
    // window closes once the sound is written), or not to close.
    bool MayClose();

    QFileDialog& SaveDialog() { return *dialog; }
    QProgressDialog& Progress() { return *progress; }

private:
    void ShowProgress();
    void Finish();

    QWidget* const window;             // the parent
    QFileDialog* dialog = nullptr;     // owned by the window, as its child
    QProgressDialog* progress = nullptr;
    QTimer* poll = nullptr;            // reads the worker's progress on the GUI thread
    std::chrono::steady_clock::time_point started;
    bool closeWhenDone = false;
    // Shared with the worker thread.
    std::atomic<double> done {0};
    std::atomic<bool> cancel {false};
    std::atomic<bool> finished {false};
    std::exception_ptr failure; // written by the worker before finished
    std::thread worker;
};
