/*
 * Draws the play list as rows and turns what the user does to them into calls with entry indices;
 * it changes no list itself. Show builds the rows anew and stores in each the index of its entry,
 * which travels with the row when it is dragged. Reading those numbers from top to bottom after a
 * drop therefore gives the new order in terms of the old one. The numbers stay as they are until
 * the next Show, so the rows must be shown again once the list has changed.
 */
#include "application/PlayListWindow.h"

#include "application/PlayList.h"
#include "platform/ExceptionHandler.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// In whole seconds, as the position bar gives the length: a song reads the same in both.
QString LengthText(int ms)
{
    // Minutes are not split into hours: 83500 ms reads 1:23, and 3723000 ms reads 62:03.
    if (ms < 0)
        return QStringLiteral("–");
    const int seconds = ms / 1000;
    return QString("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0'));
}

int EntryIndex(const QListWidgetItem* item)
{
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

} // namespace

TPlayListWindow::TPlayListWindow(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setWindowTitle(QCoreApplication::translate("TPlayListWindow", "Liste"));
    auto* layout = new QVBoxLayout(this); // owned by the window, as is everything below
    rows = new QListWidget(this);
    rows->setDragDropMode(QAbstractItemView::InternalMove);
    rows->setDefaultDropAction(Qt::MoveAction);
    rows->setMinimumWidth(360);
    layout->addWidget(rows);
    connect(rows, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (onPlay)
            platform::RunGuarded([&] { onPlay(EntryIndex(item)); });
    });
    auto* remove = new QShortcut(Qt::Key_Delete, rows);
    // Delete counts only while the rows themselves have the focus.
    remove->setContext(Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, [this] {
        if (onRemove && rows->currentItem())
            platform::RunGuarded([this] { onRemove(EntryIndex(rows->currentItem())); });
    });
    // A drop moves the row, or inserts a copy and removes the original: the order is read
    // once the view has done either.
    const auto moved = [this] {
        // The window as context drops the call if it is destroyed first. Changes made by Show
        // itself are not the user's and start nothing.
        if (!showing)
            QTimer::singleShot(0, this, [this] { RowsMoved(); });
    };
    connect(rows->model(), &QAbstractItemModel::rowsMoved, this, moved);
    connect(rows->model(), &QAbstractItemModel::rowsRemoved, this, moved);
}

void TPlayListWindow::Show(const TPlayList& list)
{
    showing = true;
    rows->clear();
    for (int i = 0; i < list.Count(); ++i) {
        const TPlayListEntry& entry = list.Entries()[static_cast<std::size_t>(i)];
        QString text = (i == list.Current() ? QString::fromUtf8("\u25B6 ") : QString("    ")) + entry.Title + "   "
            + LengthText(entry.LengthMs);
        if (entry.Bad)
            text += QCoreApplication::translate("TPlayListWindow", " (nicht lesbar)");
        auto* item = new QListWidgetItem(text, rows); // owned by the list
        // The row's identity: after a drag its row number no longer tells which entry it stands
        // for.
        item->setData(Qt::UserRole, i);
        item->setToolTip(entry.Path);
        item->setFlags(item->flags() & ~Qt::ItemIsDropEnabled); // dropped between rows, never onto one
        QFont font = item->font();
        font.setBold(i == list.Current());
        item->setFont(font);
        if (entry.Bad)
            item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    }
    // Clearing the rows lost the current one, which Delete acts on; it is set again to the entry
    // playing.
    if (list.Current() >= 0)
        rows->setCurrentRow(list.Current());
    showing = false;
}

// Three rows with the first dragged to the end read 1, 2, 0.
void TPlayListWindow::RowsMoved()
{
    std::vector<int> order;
    for (int row = 0; row < rows->count(); ++row)
        order.push_back(EntryIndex(rows->item(row)));
    bool same = true;
    for (std::size_t i = 0; i < order.size(); ++i)
        same = same && order[i] == static_cast<int>(i);
    // A row dropped back in its place, or rows shown anew before the delayed call came, read 0, 1,
    // 2 and are not reported.
    if (!same && onReorder)
        platform::RunGuarded([&] { onReorder(order); });
}
