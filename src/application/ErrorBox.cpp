#include "application/ErrorBox.h"

#include <QGridLayout>
#include <QSpacerItem>

namespace {

// The title in a bold face, with room for an icon and three buttons on the bar, each about
// a line high, and the bar's margins.
int TitleBarWidth(const QWidget& box)
{
    QFont bold = box.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    return metrics.horizontalAdvance(box.windowTitle()) + 6 * metrics.height() + 40;
}

} // namespace

std::unique_ptr<QMessageBox> MakeErrorBox(QWidget* parent, const QString& text)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, "MIDI-Korvanel", text, QMessageBox::Ok, parent);
    // The box takes the width of its layout: a row of that width beneath the rest.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(TitleBarWidth(*box), 0), grid->rowCount(), 0, 1, grid->columnCount()); // owned by the grid
    return box;
}
