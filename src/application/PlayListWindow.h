#pragma once

// The play list, one row a song: its title and length, the current one marked, those that
// could not be read marked too. Reports a double click, Delete and a row dragged elsewhere;
// what they do is the caller's.

#include <QWidget>

#include <functional>
#include <vector>

class QListWidget;
class TPlayList;

class TPlayListWindow : public QWidget {
public:
    explicit TPlayListWindow(QWidget* parent); // a tool window of the parent's

    void Show(const TPlayList& list);
    QListWidget& Rows() const { return *rows; }

    // The entry by its index in the list.
    void SetOnPlay(std::function<void(int)> handler) { onPlay = std::move(handler); }
    void SetOnRemove(std::function<void(int)> handler) { onRemove = std::move(handler); }
    // order[i]: the index before of the i-th row now.
    void SetOnReorder(std::function<void(const std::vector<int>&)> handler) { onReorder = std::move(handler); }

private:
    void RowsMoved();

    QListWidget* rows = nullptr; // owned by the window
    bool showing = false;        // the rows are being made: not the user's doing
    std::function<void(int)> onPlay;
    std::function<void(int)> onRemove;
    std::function<void(const std::vector<int>&)> onReorder;
};
