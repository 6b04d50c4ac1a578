#include "viewer/TViewMsgForm.h"

#include "ui/Dialogs.h"
#include "html/HtmlDocument.h"
#include "lang/ApplyLanguage.h"
#include "viewer/AttachmentList.h"
#include "viewer/MessageBody.h"
#include "viewer/TPreviewPane.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeWidget>
#include <QWindow>

namespace mirelo {

TViewMsgForm::TViewMsgForm(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("ViewMsgForm"));
    setWindowTitle(QStringLiteral("Перегляд повідомлення"));
    resize(700, 500);
    createControls();
    ApplyLanguage(this);
    ui::AddCloseKeys(this);
    if (m_body->CreateHtmlView())
        wbMsg = m_body->wbMsg;
}

void TViewMsgForm::createControls()
{
    auto* fields = createHeaderFields();
    fields->setObjectName(QStringLiteral("pnlHeaders"));
    QPalette face = fields->palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    fields->setPalette(face);

    m_body = new MessageBody;
    remoteBar = m_body->remoteBar;
    cutBar = m_body->cutBar;
    bodyStack = m_body->bodyStack;
    txtMsg = m_body->txtMsg;
    QFont textFont(QStringLiteral("Verdana"));
    textFont.setPixelSize(15);
    txtMsg->setFont(textFont);

    lvwAttach = NewAttachmentList(QSize(16, 16));
    lvwAttach->setStyleSheet(QStringLiteral("QTreeView::item { border-bottom: 1px solid palette(mid); }")); // grid lines

    splitView = new QSplitter(Qt::Vertical, this);
    splitView->setObjectName(QStringLiteral("splitView"));
    splitView->addWidget(fields);
    splitView->addWidget(m_body);
    splitView->addWidget(lvwAttach);
    splitView->setStretchFactor(1, 1);
    setCentralWidget(splitView);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
}

void TViewMsgForm::CopyFrom(const TPreviewPane& pane)
{
    const QList<QLabel*> mine = ValueLabels();
    const QList<QLabel*> theirs = pane.ValueLabels();
    for (qsizetype i = 0; i < mine.size(); ++i)
        mine[i]->setText(theirs[i]->text());
    // The same page with the same rights: remote content the user allowed there
    // stays allowed. A body shown cut there is cut here too, with its own offer.
    m_body->StartMessage(false);
    m_body->CopyFrom(*pane.Body());
    lvwAttach->clear();
    for (int i = 0; i < pane.lvwAttach->topLevelItemCount(); ++i)
        lvwAttach->addTopLevelItem(pane.lvwAttach->topLevelItem(i)->clone());
    // No empty pane under a message without attachments.
    lvwAttach->setVisible(lvwAttach->topLevelItemCount() > 0);
    if (info_frm->text() != u"Text" && wbMsg)
        m_body->ShowHtml();
    else
        m_body->ShowText();
}

void TViewMsgForm::ShowWindow()
{
    showMaximized();
    raise();
    activateWindow();
}

void TViewMsgForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A window kept above its owner gets no taskbar button; this one has its own.
    if (QWindow* w = windowHandle())
        w->setTransientParent(nullptr);
}

} // namespace mirelo
