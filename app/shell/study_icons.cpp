/*
 * Each function paints simple shapes at fixed pixel coordinates on a pixmap from ButtonCanvas()
 * and returns it as a QIcon.
 */
#include "app/shell/study_icons.h"

#include <QPainter>
#include <QPixmap>

#include "app/shell/app_icon.h"

namespace {

const QColor kInk(30, 60, 130);

}  // namespace

QIcon PauseButtonIcon() {
    QPixmap pixmap = ButtonCanvas();
    QPainter p(&pixmap);
    // The bars cover columns 4-6 and 9-11, which leaves four columns free on either side of a
    // width of 16.
    p.fillRect(QRect(4, 2, 3, 11), kInk);
    p.fillRect(QRect(9, 2, 3, 11), kInk);
    return QIcon(pixmap);
}

QIcon ResumeButtonIcon() {
    QPixmap pixmap = ButtonCanvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 150, 0));
    const QPointF play[] = {{4.0, 2.0}, {13.0, 7.5}, {4.0, 13.0}};
    p.drawPolygon(play, 3);
    return QIcon(pixmap);
}

QIcon StepButtonIcon() {
    QPixmap pixmap = ButtonCanvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    // The tip ends at x = 10, one column short of the bar in columns 11 and 12.
    const QPointF play[] = {{3.0, 2.0}, {10.0, 7.5}, {3.0, 13.0}};
    p.drawPolygon(play, 3);
    p.fillRect(QRect(11, 2, 2, 11), kInk);
    return QIcon(pixmap);
}
