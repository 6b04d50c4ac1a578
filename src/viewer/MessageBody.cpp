#include "viewer/MessageBody.h"

#include "html/HtmlDocument.h"
#include "html/HtmlLoader.h"
#include "viewer/RemoteContentBar.h"

#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtDebug>

#include <utility>

namespace mirelo {

MessageBody::MessageBody(QWidget* parent)
    : QWidget(parent)
{
    remoteBar = new RemoteContentBar(this);
    remoteBar->hide();
    connect(remoteBar, &RemoteContentBar::loadRequested, this, &MessageBody::AllowRemoteContent);
    bodyStack = new QStackedWidget(this);
    bodyStack->setObjectName(QStringLiteral("bodyStack"));
    txtMsg = new QPlainTextEdit(bodyStack);
    txtMsg->setObjectName(QStringLiteral("txtMsg"));
    txtMsg->setReadOnly(true);
    txtMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    bodyStack->addWidget(txtMsg);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(remoteBar);
    layout->addWidget(bodyStack, 1);
}

bool MessageBody::CreateHtmlView()
{
    if (wbMsg)
        return true;
    QString error;
    wbMsg = CreateHtmlDocument(bodyStack, &error);
    if (!wbMsg) {
        qWarning().noquote() << error;
        return false;
    }
    bodyStack->insertWidget(0, wbMsg->widget());
    bool first = true;
    wbMsg->setLoadFinished([this, first](bool) mutable {
        if (std::exchange(first, false))
            Q_EMIT htmlViewReady();
    });
    wbMsg->setRemoteBlocked([this](const QUrl&) {
        m_remoteBlocked = true;
        updateRemoteBar();
    });
    return true;
}

void MessageBody::StartMessage(bool remoteAllowed)
{
    m_hasPage = false;
    m_remoteBlocked = false;
    m_remoteAllowed = remoteAllowed;
}

void MessageBody::SetPage(const HtmlContent& page)
{
    m_hasPage = true;
    m_remoteAllowed = page.remoteAllowed;
    if (wbMsg)
        wbMsg->setContent(page);
}

void MessageBody::ClearPage()
{
    m_hasPage = false;
    if (wbMsg)
        wbMsg->setHtml(QString());
}

void MessageBody::ShowHtml()
{
    if (wbMsg)
        showView(wbMsg->widget());
}

void MessageBody::ShowText()
{
    showView(txtMsg);
}

bool MessageBody::HtmlShown() const
{
    return wbMsg && bodyStack->currentWidget() == wbMsg->widget();
}

void MessageBody::showView(QWidget* view)
{
    bodyStack->setCurrentWidget(view);
    updateRemoteBar();
}

void MessageBody::updateRemoteBar()
{
    remoteBar->setVisible(HtmlShown() && m_remoteBlocked && !m_remoteAllowed);
}

void MessageBody::AllowRemoteContent()
{
    if (!wbMsg || !m_hasPage)
        return;
    m_remoteAllowed = true;
    wbMsg->allowRemoteContent();
    updateRemoteBar();
}

} // namespace mirelo
