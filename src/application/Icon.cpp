/*
 * Paints with QPainter on a 64 by 64 grid, scaled to the size asked for, each shape over the ones
 * before it.
 */
#include "application/Icon.h"

#include <QPainter>

QImage KorvanelIcon(int size)
{
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 64.0, size / 64.0);
    painter.setPen(QPen(QColor(0x50, 0x50, 0x50), 1.5));
    painter.setBrush(QColor(0xD0, 0xD0, 0xD0));
    painter.drawRoundedRect(QRectF(2, 8, 60, 48), 4, 4);
    for (int white = 0; white < 4; ++white) {
        painter.setBrush(white == 2 ? QColor(0x42, 0x42, 0xFF) : QColor(0xDE, 0xDE, 0xDE));
        // Keys start 13.5 apart and are 12.5 wide: the third spans 33 to 45.5, with a gap of 1.
        painter.drawRect(QRectF(6 + white * 13.5, 12, 12.5, 40));
    }
    painter.setBrush(Qt::black);
    for (const double left : {15.0, 28.5, 42.0})
        painter.drawRect(QRectF(left, 12, 8, 24));
    return icon;
}
