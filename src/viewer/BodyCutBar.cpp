/*
 * Shows a strip with one line of text and one button, and switches it between three states: cut,
 * loading and failed. Each setter rewrites the label and sets whether the button can be pressed. A
 * press only emits showAllRequested; the owner reads the rest, reports back through the setters
 * and decides when the bar is visible.
 */
#include "viewer/BodyCutBar.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "util/Funcs.h"
#include "viewer/RemoteContentBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace mirelo {

BodyCutBar::BodyCutBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("cutBar"));
    StyleInformationBar(this);

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    lblCut = new QLabel(this);
    lblCut->setObjectName(QStringLiteral("lblCut"));
    // SetFailure puts error text here, and a path in it must not be taken for markup.
    lblCut->setTextFormat(Qt::PlainText);
    btnShowAll = new QPushButton(this);
    btnShowAll->setObjectName(QStringLiteral("btnShowAll"));
    connect(btnShowAll, &QPushButton::clicked, this, &BodyCutBar::showAllRequested);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->addWidget(icon);
    row->addWidget(lblCut, 1);
    row->addWidget(btnShowAll);
}

void BodyCutBar::SetCut(qint64 shownBytes, qint64 totalBytes)
{
    // Texts taken when shown: the main window builds its preview before start-up reads the message strings.
    lblCut->setText(FormatMsg(sBodyCut, {LargeSizeToStr(totalBytes), LargeSizeToStr(shownBytes)}));
    btnShowAll->setText(sShowWholeBody);
    btnShowAll->setEnabled(true);
}

// The sizes go in loaded first, then total, the reverse of SetCut. The button keeps the caption an
// earlier SetCut or SetFailure gave it.
void BodyCutBar::SetLoading(qint64 loadedBytes, qint64 totalBytes)
{
    lblCut->setText(FormatMsg(sLoadingRest, {LargeSizeToStr(loadedBytes), LargeSizeToStr(totalBytes)}));
    btnShowAll->setEnabled(false);
}

void BodyCutBar::SetFailure(const QString& error)
{
    lblCut->setText(error);
    btnShowAll->setText(sShowWholeBody);
    btnShowAll->setEnabled(true);
}

} // namespace mirelo
