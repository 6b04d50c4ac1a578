/*
 * Shows a strip with a notice and a button; a press only emits loadRequested, and the owner does
 * the loading. The colours come from StyleInformationBar, which BodyCutBar calls as well, so a
 * change there alters both bars.
 */
#include "viewer/RemoteContentBar.h"

#include "lang/Lang.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace mirelo {

void StyleInformationBar(QWidget* bar)
{
    // A plain child widget does not fill its background by default, so the Window colour set below
    // would not show without this.
    bar->setAutoFillBackground(true);
    QPalette p = bar->palette();
    p.setColor(QPalette::Window, QColor(255, 244, 196));
    // Fixed together with the pale background, since a dark theme's light text would be hard to
    // read on it.
    p.setColor(QPalette::WindowText, Qt::black);
    bar->setPalette(p);
}

RemoteContentBar::RemoteContentBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("remoteBar"));
    StyleInformationBar(this);

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    lblRemote = new QLabel(sRemoteBlocked, this);
    lblRemote->setObjectName(QStringLiteral("lblRemote"));
    btnLoadRemote = new QPushButton(sLoadRemote, this);
    btnLoadRemote->setObjectName(QStringLiteral("btnLoadRemote"));
    connect(btnLoadRemote, &QPushButton::clicked, this, &RemoteContentBar::loadRequested);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->addWidget(icon);
    row->addWidget(lblRemote, 1);
    row->addWidget(btnLoadRemote);
}

void RemoteContentBar::showEvent(QShowEvent* event)
{
    // The main window builds its preview before start-up reads the message strings.
    lblRemote->setText(sRemoteBlocked);
    // This runs when the bar is shown, not when the strings change: a bar already visible keeps
    // its texts until the next show.
    btnLoadRemote->setText(sLoadRemote);
    QWidget::showEvent(event);
}

} // namespace mirelo
