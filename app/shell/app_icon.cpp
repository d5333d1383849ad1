/*
 * Paints the application icon and the toolbar icons in code, with no image files. The application
 * icon is drawn once per size on a scalable grid; the button icons use fixed pixel positions on a
 * shared blank canvas, so they depend on the button size in resources.h.
 */
#include "app/shell/app_icon.h"

#include <QPainter>
#include <QPixmap>

#include "app/shell/resources.h"

namespace {

QPixmap DrawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Coordinates below are on a 32 x 32 grid; at size 16 the factor is 0.5 and the point (25, 22)
    // lands at (12.5, 11).
    p.scale(size / 32.0, size / 32.0);
    p.setPen(QPen(QColor(0, 200, 0), 2));
    // Edges come first so that the filled circles cover their ends.
    p.drawLine(8, 24, 16, 8);
    p.drawLine(16, 8, 25, 22);
    p.drawLine(8, 24, 25, 22);
    p.setPen(QPen(QColor(0, 0, 255), 2));
    p.setBrush(Qt::white);
    p.drawEllipse(QPoint(16, 8), 5, 5);
    p.drawEllipse(QPoint(25, 22), 5, 5);
    p.setBrush(QColor(200, 200, 200));
    p.setPen(QPen(QColor(235, 6, 216), 2));
    p.drawEllipse(QPoint(8, 24), 5, 5);
    return pixmap;
}

}  // namespace

QPixmap ButtonCanvas() {
    QPixmap pixmap(res::kToolbarButtonWidth, res::kToolbarButtonHeight);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        icon.addPixmap(DrawIcon(size));
    }
    return icon;
}

QIcon OpenButtonIcon() {
    QPixmap pixmap = ButtonCanvas();
    QPainter p(&pixmap);
    p.setPen(QColor(90, 70, 0));
    p.setBrush(QColor(240, 200, 80));
    p.drawRect(1, 4, 12, 9);  // the folder
    p.drawRect(1, 2, 5, 2);   // its tab
    p.setBrush(QColor(255, 230, 140));
    // Drawn last, over the folder's body, so that it looks open.
    const QPoint lid[] = {{3, 13}, {6, 7}, {15, 7}, {13, 13}};
    p.drawPolygon(lid, 4);
    return QIcon(pixmap);
}

QIcon AboutButtonIcon() {
    QPixmap pixmap = ButtonCanvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0, 0, 128));
    p.setBrush(QColor(255, 255, 200));
    p.drawEllipse(1, 0, 13, 13);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(10);
    p.setFont(font);
    p.drawText(QRect(1, 0, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
    return QIcon(pixmap);
}
