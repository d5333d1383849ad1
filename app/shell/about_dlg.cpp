/*
 * Builds the about box as one grid row of icon, text and OK button, then fixes its size from the
 * dialog's font.
 */
#include "app/shell/about_dlg.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "app/shell/app_icon.h"
#include "app/shell/resources.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(res::kAboutCaption));
    setModal(true);

    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcon().pixmap(32, 32));
    auto* text = new QLabel(QString::fromUtf8(res::kAboutText), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    layout->addWidget(icon, 0, 0, Qt::AlignTop);
    layout->addWidget(text, 0, 1, Qt::AlignTop);
    // As tall as the 32-pixel icon, so a short text is centred beside it.
    text->setMinimumHeight(32);
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(ok, 0, 2, Qt::AlignTop);
    layout->setColumnStretch(1, 1);

    // Dialog units: a quarter of the average character width across, an eighth of the line height down.
    const QFontMetrics metrics(font());
    // Multiplying first limits integer rounding: 7 * 10 / 4 is 17, but 7 / 4 * 10 is 10. The size
    // hint keeps the height from cutting off the row.
    setFixedSize(metrics.averageCharWidth() * res::kAboutWidthDlu / 4,
                 std::max(metrics.height() * res::kAboutHeightDlu / 8, sizeHint().height()));
}
