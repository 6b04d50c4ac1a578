#include "viewer/TViewMsgForm.h"

#include "ui/Dialogs.h"
#include "html/HtmlLoader.h"
#include "lang/ApplyLanguage.h"
#include "viewer/RemoteContentBar.h"
#include "viewer/TPreviewPane.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <QtDebug>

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

    QString error;
    wbMsg = CreateHtmlDocument(bodyStack, &error);
    if (!wbMsg) {
        qWarning().noquote() << error;
        return;
    }
    bodyStack->insertWidget(0, wbMsg->widget());
    wbMsg->setRemoteBlocked([this](const QUrl&) {
        m_remoteBlocked = true;
        updateRemoteBar();
    });
}

void TViewMsgForm::createControls()
{
    auto* fields = createHeaderFields();
    fields->setObjectName(QStringLiteral("pnlHeaders"));
    QPalette face = fields->palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    fields->setPalette(face);

    auto* bodyArea = new QWidget;
    remoteBar = new RemoteContentBar(bodyArea);
    remoteBar->hide();
    connect(remoteBar, &RemoteContentBar::loadRequested, this, [this] {
        if (!wbMsg)
            return;
        m_remoteAllowed = true;
        wbMsg->allowRemoteContent();
        updateRemoteBar();
    });
    bodyStack = new QStackedWidget(bodyArea);
    bodyStack->setObjectName(QStringLiteral("bodyStack"));
    txtMsg = new QPlainTextEdit(bodyStack);
    txtMsg->setObjectName(QStringLiteral("txtMsg"));
    txtMsg->setReadOnly(true);
    txtMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont textFont(QStringLiteral("Verdana"));
    textFont.setPixelSize(15);
    txtMsg->setFont(textFont);
    bodyStack->addWidget(txtMsg);
    auto* bodyLayout = new QVBoxLayout(bodyArea);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    bodyLayout->addWidget(remoteBar);
    bodyLayout->addWidget(bodyStack, 1);

    lvwAttach = new QTreeWidget;
    lvwAttach->setObjectName(QStringLiteral("lvwAttach"));
    lvwAttach->setColumnCount(2);
    lvwAttach->hideColumn(1);
    lvwAttach->setHeaderHidden(true);
    lvwAttach->setRootIsDecorated(false);
    lvwAttach->setIconSize(QSize(16, 16));
    lvwAttach->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvwAttach->setSortingEnabled(true);
    lvwAttach->sortByColumn(0, Qt::AscendingOrder);
    lvwAttach->setStyleSheet(QStringLiteral("QTreeView::item { border-bottom: 1px solid palette(mid); }")); // grid lines

    splitView = new QSplitter(Qt::Vertical, this);
    splitView->setObjectName(QStringLiteral("splitView"));
    splitView->addWidget(fields);
    splitView->addWidget(bodyArea);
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
    if (wbMsg) {
        if (pane.HasHtmlBody()) {
            // The same page with the same rights: remote content the user allowed there stays allowed.
            const HtmlContent page = pane.HtmlPage();
            m_remoteAllowed = page.remoteAllowed;
            wbMsg->setContent(page);
        } else {
            wbMsg->setHtml(QString());
        }
    }
    txtMsg->setPlainText(pane.txtMsg->toPlainText());
    lvwAttach->clear();
    for (int i = 0; i < pane.lvwAttach->topLevelItemCount(); ++i)
        lvwAttach->addTopLevelItem(pane.lvwAttach->topLevelItem(i)->clone());
    // No empty pane under a message without attachments.
    lvwAttach->setVisible(lvwAttach->topLevelItemCount() > 0);
    const bool html = info_frm->text() != u"Text" && wbMsg;
    bodyStack->setCurrentWidget(html ? wbMsg->widget() : static_cast<QWidget*>(txtMsg));
    updateRemoteBar();
}

void TViewMsgForm::updateRemoteBar()
{
    const bool htmlShown = wbMsg && bodyStack->currentWidget() == wbMsg->widget();
    remoteBar->setVisible(htmlShown && m_remoteBlocked && !m_remoteAllowed);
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
