#include "viewer/MessageBody.h"

#include "html/HtmlDocument.h"
#include "html/HtmlLoader.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "mime/BodyFileReader.h"
#include "mime/MailMessage.h"
#include "viewer/BodyCutBar.h"
#include "viewer/RemoteContentBar.h"
#include "viewer/TPreviewPane.h"

#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

#include <utility>

namespace mirelo {

namespace {
// The bytes of the rest added at a time: each piece is one short step of the event loop.
constexpr qint64 kRestPiece = 256 * 1024;
// A line of a cut body longer than this goes on in the next shown line: the text
// view lays a line out whole, and a line of megabytes would hold the window.
constexpr qsizetype kLongestShownLine = 20000;

// A piece of a body file as the text view shows it: line ends as "\n", a line
// end at the piece's end kept back (the text's last one is not shown), overlong
// lines broken. The state runs from piece to piece.
QString shownPiece(const QString& piece, bool* pendingBreak, qsizetype* column)
{
    QString out;
    out.reserve(piece.size() + piece.size() / kLongestShownLine + 1);
    const qsizetype n = piece.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = piece.at(i);
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && piece.at(i + 1) == u'\n')
                ++i;
            if (std::exchange(*pendingBreak, true))
                out += u'\n';
            *column = 0;
            continue;
        }
        if (std::exchange(*pendingBreak, false))
            out += u'\n';
        if (*column >= kLongestShownLine && !c.isLowSurrogate()) {
            out += u'\n';
            *column = 0;
        }
        out += c;
        ++*column;
    }
    return out;
}
} // namespace

MessageBody::MessageBody(QWidget* parent)
    : QWidget(parent)
{
    remoteBar = new RemoteContentBar(this);
    remoteBar->hide();
    connect(remoteBar, &RemoteContentBar::loadRequested, this, &MessageBody::AllowRemoteContent);
    cutBar = new BodyCutBar(this);
    cutBar->hide();
    connect(cutBar, &BodyCutBar::showAllRequested, this, &MessageBody::ShowWhole);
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
    layout->addWidget(cutBar);
    layout->addWidget(bodyStack, 1);
}

MessageBody::~MessageBody() = default;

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
    stopLoading();
    m_textCut = m_pageCut = m_firstCut = BodyCut();
    m_firstText.clear();
    m_page = HtmlContent();
    updateCutBar();
}

void MessageBody::SetText(const QString& text, const BodyCut& cut)
{
    stopLoading();
    m_textCut = m_firstCut = cut;
    if (cut.active()) {
        m_firstText = text;
        m_pendingBreak = false;
        m_column = 0;
        txtMsg->setPlainText(shownPiece(text, &m_pendingBreak, &m_column));
    } else {
        m_firstText.clear();
        txtMsg->setPlainText(text);
    }
    updateCutBar();
}

void MessageBody::SetPage(const HtmlContent& page)
{
    m_hasPage = true;
    m_remoteAllowed = page.remoteAllowed;
    m_page = page;
    m_pageCut = BodyCut();
    if (wbMsg)
        wbMsg->setContent(page);
    updateCutBar();
}

void MessageBody::SetPageCut(const BodyCut& cut)
{
    m_pageCut = cut;
    updateCutBar();
}

void MessageBody::ClearPage()
{
    m_hasPage = false;
    m_page = HtmlContent();
    m_pageCut = BodyCut();
    if (wbMsg)
        wbMsg->setHtml(QString());
    updateCutBar();
}

void MessageBody::CopyFrom(const MessageBody& other)
{
    // A text the other shows whole after its cut starts here cut again: copying
    // the whole of it would hold the window as long as reading it.
    if (other.m_firstCut.active())
        SetText(other.m_firstText, other.m_firstCut);
    else
        SetText(other.txtMsg->toPlainText());
    if (other.m_hasPage) {
        HtmlContent page = other.m_page;
        page.remoteAllowed = other.m_remoteAllowed;
        SetPage(page);
        SetPageCut(other.m_pageCut);
    } else {
        ClearPage();
    }
}

void MessageBody::ShowWhole()
{
    if (HtmlShown()) {
        if (!m_pageCut.active())
            return;
        // The engine lays the page out apart from the window; only the reading is ours.
        bool ok = false;
        const QString html = ReadBodyFile(m_pageCut.path, m_pageCut.charset, &ok);
        if (!ok) {
            cutBar->SetFailure(FormatMsg(sCannotReadName, {m_pageCut.path}) + u'.');
            return;
        }
        HtmlContent page = m_page;
        page.html = html;
        page.parts = ContentIdParts(html, m_page.parts);
        page.remoteAllowed = m_remoteAllowed;
        SetPage(page);
        return;
    }
    if (!m_textCut.active() || m_reader)
        return;
    auto reader = std::make_unique<BodyFileReader>();
    QString error;
    if (!reader->open(m_textCut.path, m_textCut.charset, m_textCut.shownBytes, &error)) {
        cutBar->SetFailure(error);
        return;
    }
    m_reader = std::move(reader);
    updateCutBar();
    // Each piece in a step of its own: the window answers between them.
    QTimer::singleShot(0, this, &MessageBody::loadNextPiece);
}

void MessageBody::loadNextPiece()
{
    if (!m_reader)
        return;
    QString piece;
    QString error;
    if (!m_reader->readPiece(kRestPiece, &piece, &error)) {
        stopLoading();
        cutBar->SetFailure(error);
        return;
    }
    m_textCut.shownBytes = m_reader->taken();
    QTextCursor end(txtMsg->document());
    end.movePosition(QTextCursor::End);
    end.insertText(shownPiece(piece, &m_pendingBreak, &m_column));
    if (m_reader->atEnd()) {
        // The file may have changed size since it was measured: what was read is the whole.
        m_textCut.totalBytes = m_textCut.shownBytes;
        stopLoading();
        updateCutBar();
        return;
    }
    updateCutBar();
    QTimer::singleShot(0, this, &MessageBody::loadNextPiece);
}

void MessageBody::stopLoading()
{
    m_reader.reset();
}

void MessageBody::updateCutBar()
{
    const BodyCut& cut = HtmlShown() ? m_pageCut : m_textCut;
    const bool loading = m_reader && !HtmlShown();
    if (loading)
        cutBar->SetLoading(cut.shownBytes, cut.totalBytes);
    else if (cut.active())
        cutBar->SetCut(cut.shownBytes, cut.totalBytes);
    cutBar->setVisible(loading || cut.active());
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
    updateCutBar();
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
