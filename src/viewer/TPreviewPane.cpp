#include "viewer/TPreviewPane.h"

#include "ui/Dialogs.h"
#include "html/EngineWait.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "store/MessageStore.h"
#include "util/Funcs.h"
#include "util/TextCodec.h"
#include "util/WholeFile.h"
#include "viewer/AttachmentList.h"
#include "viewer/ElidedLabel.h"
#include "viewer/MessageBody.h"
#include "mime/BodyFileReader.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirelo {

namespace {
const QString kEmpty = QStringLiteral("---/---");
const QString kAttach = QStringLiteral(".attach.");

QString joinAddresses(const MailAddressList& list)
{
    QStringList parts;
    for (const MailAddress& a : list)
        parts.append(a.display());
    return parts.join(QStringLiteral(", "));
}

// Short date and long time in local time; the time is left out at exactly midnight.
QString dateText(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    const QDateTime local = date.toLocalTime();
    if (local.time() == QTime(0, 0))
        return QLocale().toString(local.date(), QLocale::ShortFormat);
    return DateTimeText(local);
}

void setField(QLabel* label, const QString& text)
{
    label->setText(text.isEmpty() ? sNoSpec : ShownText(text));
}

// A body file's lines, whatever their line ends.
QString bodyLines(const QString& text)
{
    return SplitLines(text).join(u'\n');
}

// The attachment files of a message: caption (the name after ".attach.") -> path.
QList<QPair<QString, QString>> attachmentFiles(const QString& folderDir, const QString& name)
{
    QList<QPair<QString, QString>> out;
    const QString prefix = name + kAttach;
    for (const QString& f : MessageFiles(folderDir, name))
        if (f.size() > prefix.size() && f.startsWith(prefix))
            out.append({f.mid(prefix.size()), folderDir + f});
    return out;
}
} // namespace

TPreviewPane::TPreviewPane(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Preview"));
    createControls();
}

void TPreviewPane::createControls()
{
    // Header fields over the body, then attachments, then server headers.
    pcMsg = new QTabWidget(this);
    pcMsg->setObjectName(QStringLiteral("pcMsg"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pcMsg);

    auto* page0 = new QWidget(pcMsg);
    ScrollBox1 = new QScrollArea(page0);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setWidgetResizable(true);
    auto* fields = createHeaderFields();
    QPalette white = fields->palette();
    white.setColor(QPalette::Window, Qt::white);
    fields->setPalette(white);
    ScrollBox1->setWidget(fields);

    m_body = new MessageBody(page0);
    connect(m_body, &MessageBody::htmlViewReady, this, &TPreviewPane::htmlViewReady);
    remoteBar = m_body->remoteBar;
    cutBar = m_body->cutBar;
    bodyStack = m_body->bodyStack;
    txtMsg = m_body->txtMsg;

    splitPreview = new QSplitter(Qt::Vertical, page0);
    splitPreview->setObjectName(QStringLiteral("splitPreview"));
    splitPreview->addWidget(ScrollBox1);
    splitPreview->addWidget(m_body);
    splitPreview->setStretchFactor(1, 1);
    auto* p0 = new QVBoxLayout(page0);
    p0->setContentsMargins(0, 0, 0, 0);
    p0->addWidget(splitPreview);
    pcMsg->addTab(page0, QStringLiteral("Повідомлення"));

    auto* page1 = new QWidget(pcMsg);
    lvwAttach = NewAttachmentList(QSize(32, 32), page1);
    lvwAttach->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(lvwAttach, &QTreeWidget::itemSelectionChanged, this, &TPreviewPane::ShowAttachInfo);
    connect(lvwAttach, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        lvwAttach->setCurrentItem(item);
        OpenAttachments();
    });
    btnOpenAttach = new QPushButton(QStringLiteral("Відкрити"), page1);
    btnOpenAttach->setObjectName(QStringLiteral("btnOpenAttach"));
    connect(btnOpenAttach, &QPushButton::clicked, this, &TPreviewPane::OpenAttachments);
    btnSaveAttach = new QPushButton(QStringLiteral("Зберегти"), page1);
    btnSaveAttach->setObjectName(QStringLiteral("btnSaveAttach"));
    connect(btnSaveAttach, &QPushButton::clicked, this, &TPreviewPane::SaveAttachments);
    // A long attachment name is cut in the middle rather than widening the panel over the list.
    lblAttName = new ElidedLabel(page1);
    lblAttName->setObjectName(QStringLiteral("lblAttName"));
    lblAttSize = new QLabel(page1);
    lblAttSize->setObjectName(QStringLiteral("lblAttSize"));
    lblAttSize->setWordWrap(true);
    lblAttSize->setTextFormat(Qt::PlainText);
    lblAttSize->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* side = new QVBoxLayout;
    side->addWidget(btnOpenAttach);
    side->addWidget(btnSaveAttach);
    side->addWidget(lblAttName);
    side->addWidget(lblAttSize);
    side->addStretch(1);
    auto* p1 = new QHBoxLayout(page1);
    p1->addWidget(lvwAttach, 1);
    p1->addLayout(side);
    pcMsg->addTab(page1, QStringLiteral("Прикріплені файли"));

    auto* page2 = new QWidget(pcMsg);
    Label6 = new QLabel(QStringLiteral("Заголовки сервера:"), page2);
    Label6->setObjectName(QStringLiteral("Label6"));
    txtServer = new QPlainTextEdit(page2);
    txtServer->setObjectName(QStringLiteral("txtServer"));
    txtServer->setReadOnly(true);
    txtServer->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont serverFont(QStringLiteral("Verdana"));
    serverFont.setBold(true);
    txtServer->setFont(serverFont);
    QPalette face = txtServer->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    txtServer->setPalette(face);
    auto* p2 = new QVBoxLayout(page2);
    p2->addWidget(Label6);
    p2->addWidget(txtServer, 1);
    pcMsg->addTab(page2, QStringLiteral("Інше"));
}

QString TPreviewPane::FormatText() const
{
    return info_frm->text();
}

void TPreviewPane::CreateHtmlView()
{
    // Without the engine HTML bodies are shown as text until it can be loaded.
    if (wbMsg || !m_body->CreateHtmlView())
        return;
    wbMsg = m_body->wbMsg;
    if (m_hasHtml && !m_name.isEmpty())
        showBody(); // a message came before the engine: show its HTML now
    else
        wbMsg->setHtml(QStringLiteral("<HTML></HTML>"));
}

void TPreviewPane::ShowMessage(const QString& folderDir, const QString& messageName)
{
    m_mailMsg.clear();
    // Remote content is asked for anew on every other message; showing the same
    // one again (a click on its row) keeps what the user allowed.
    m_body->StartMessage(m_body->RemoteContentAllowed() && folderDir == m_folderDir && messageName == m_name);
    m_folderDir = folderDir;
    m_name = messageName;
    const QString base = folderDir + messageName;
    const QString header = base + QStringLiteral(".msg");
    // A message that cannot be read shows nothing: what the previous one left in the
    // pane would pass for this one's (a reply would mix the two).
    const auto showNothing = [this] {
        m_mailMsg.clear();
        ClearPreview();
    };
    if (QFileInfo::exists(header)) {
        QString error;
        if (!m_mailMsg.loadHeaders(header, &error)) {
            showNothing();
            ui::ErrorBox(this, error);
            return;
        }
    }
    setField(info_subject, m_mailMsg.subject());
    setField(info_from, m_mailMsg.from().address);
    setField(info_to, joinAddresses(m_mailMsg.to()));
    setField(info_date, dateText(m_mailMsg.date()));
    setField(info_reply, joinAddresses(m_mailMsg.replyTo()));
    setField(info_cc, joinAddresses(m_mailMsg.cc()));
    setField(info_bcc, joinAddresses(m_mailMsg.bcc()));
    setField(info_org, m_mailMsg.organization());
    QString mailer = m_mailMsg.field(QStringLiteral("X-Mailer"));
    if (mailer.isEmpty())
        mailer = m_mailMsg.field(QStringLiteral("User-Agent"));
    setField(info_mailer, mailer);
    // Every message starts with its first fields in sight, not where the last one was scrolled.
    ScrollToTop(ScrollBox1);

    if (!showBody()) {
        showNothing();
        return;
    }
    listAttachments();
    const QString format = FormatText();
    setHeaderFrame(format == u"HTML" || format == u"HTML/Text");
    // The charset is not touched: the message object writes the Content-Type line
    // back exactly as it was loaded unless the program changes that field.
    fillServerHeaders();
}

bool TPreviewPane::showBody()
{
    const QString base = m_folderDir + m_name;
    const QString htm = base + QStringLiteral(".body.htm");
    const QString txt = base + QStringLiteral(".body.txt");
    const bool hasHtm = QFileInfo(htm).isFile();
    const bool hasTxt = QFileInfo(txt).isFile();
    m_bothBodies = false;
    m_hasHtml = false;
    m_html.clear();
    // Only a body's first piece is read here: a huge one is shown cut, the rest on request.
    const auto read = [this](const QString& path, QString& out, BodyCut& cut) {
        bool ok = false;
        cut = BodyCut{path, m_mailMsg.charset()};
        out = ReadBodyFileStart(path, cut.charset, kBodyFirstPiece, &cut.shownBytes, &cut.totalBytes, &ok);
        if (!ok)
            ui::ErrorBox(this, FormatMsg(sCannotReadName, {path}) + u'.');
        return ok;
    };
    QString text;
    BodyCut textCut;
    if ((hasHtm && !read(htm, m_html, m_htmlCut)) || (hasTxt && !read(txt, text, textCut)))
        return false;
    // A page cut short ends before its last tag, not inside it.
    if (m_htmlCut.active() && m_html.lastIndexOf(u'<') > 0)
        m_html.truncate(m_html.lastIndexOf(u'<'));
    // The text as the view takes it: a cut one as read, a whole one in its lines.
    const auto setText = [&](const QString& whole) {
        if (textCut.active())
            m_body->SetText(text, textCut);
        else
            m_body->SetText(whole);
    };
    m_hasHtml = hasHtm;
    if (hasHtm) {
        m_bothBodies = hasTxt;
        info_frm->setText(hasTxt ? QStringLiteral("HTML/Text") : QStringLiteral("HTML"));
        if (wbMsg) {
            m_body->SetPage(shownPage());
            m_body->SetPageCut(m_htmlCut);
            setText(hasTxt ? bodyLines(text) : QString());
            m_body->ShowHtml();
        } else if (hasTxt) {
            // No engine: the text stands in,
            setText(bodyLines(text));
            m_body->ShowText();
        } else {
            // or what the HTML says as plain text, of the piece read.
            m_body->SetText(QTextDocumentFragment::fromHtml(m_html).toPlainText());
            m_body->ShowText();
        }
        return true;
    }
    info_frm->setText(hasTxt ? QStringLiteral("Text") : QStringLiteral("--/--"));
    setText(hasTxt ? bodyLines(text) : sEmptyMsg);
    m_body->ClearPage();
    m_body->ShowText();
    return true;
}

HtmlContent TPreviewPane::HtmlPage() const
{
    HtmlContent c = shownPage();
    // What is made of the page (a reply, a new message) takes it whole, not as shown.
    if (m_htmlCut.active()) {
        c.html = ReadBodyFile(m_htmlCut.path, m_htmlCut.charset);
        c.parts = ContentIdParts(c.html, c.parts);
    }
    return c;
}

HtmlContent TPreviewPane::shownPage() const
{
    HtmlContent c;
    if (!m_hasHtml)
        return c;
    c.html = m_html;
    c.name = m_name + QStringLiteral(".body.htm");
    for (const QString& f : MessageFiles(m_folderDir, m_name))
        c.files.insert(f, m_folderDir + f);
    QHash<QString, QString> attachments;
    for (const auto& [caption, path] : attachmentFiles(m_folderDir, m_name))
        attachments.insert(caption, path);
    c.parts = ContentIdParts(m_html, attachments);
    c.remoteAllowed = m_body->RemoteContentAllowed();
    return c;
}

QString TPreviewPane::BodyText() const
{
    const BodyCut& cut = m_body->TextCut();
    if (!cut.active())
        return txtMsg->toPlainText();
    return bodyLines(ReadBodyFile(cut.path, cut.charset));
}

void TPreviewPane::listAttachments()
{
    lvwAttach->clear();
    for (const auto& [caption, path] : attachmentFiles(m_folderDir, m_name))
        AddAttachmentRow(lvwAttach, ShownText(caption), path);
    ShowAttachInfo();
}

void TPreviewPane::fillServerHeaders()
{
    QStringList lines;
    for (const QByteArray& line : m_mailMsg.rawHeaders().mid(0, kMaxShownLines + 1)) {
        // Only what can be shown is decoded, cut where no UTF-8 sequence is split.
        qsizetype n = qMin<qsizetype>(line.size(), 4 * kMaxShownText);
        for (int back = 0; n < line.size() && back < 3 && (uchar(line[n]) & 0xC0) == 0x80; ++back)
            --n;
        lines.append(DecodeText(line.left(n)));
    }
    // Inserted with a plain format: text put in by setPlainText() would take the
    // colour of the earlier message's first character.
    txtServer->clear();
    QTextCursor(txtServer->document()).insertText(ShownLines(lines).join(u'\n'), QTextCharFormat());
    // The name part of a header line: through its first ":" and one character more.
    QTextCharFormat nameFormat;
    nameFormat.setForeground(QColor(79, 97, 128));
    for (QTextBlock b = txtServer->document()->begin(); b.isValid(); b = b.next()) {
        const QString t = b.text();
        const qsizetype colon = t.indexOf(u':');
        if (t.isEmpty() || t[0] == u' ' || t[0] == u'\t' || colon < 0)
            continue;
        QTextCursor c(b);
        c.setPosition(b.position() + static_cast<int>(qMin(colon + 2, t.size())), QTextCursor::KeepAnchor);
        c.mergeCharFormat(nameFormat);
    }
    txtServer->setTextCursor(QTextCursor(txtServer->document()));
}

void TPreviewPane::setHeaderFrame(bool html)
{
    if (html) {
        ScrollBox1->setFrameShape(QFrame::Box);
        ScrollBox1->setFrameShadow(QFrame::Plain);
        ScrollBox1->setLineWidth(1);
    } else {
        // Bevelled like the text box it sits over.
        ScrollBox1->setFrameShape(QFrame::StyledPanel);
        ScrollBox1->setFrameShadow(QFrame::Sunken);
    }
}

void TPreviewPane::ClearPreview()
{
    for (QLabel* l : ValueLabels())
        l->setText(kEmpty);
    ScrollToTop(ScrollBox1);
    m_folderDir.clear();
    m_name.clear();
    m_html.clear();
    m_htmlCut = BodyCut();
    m_hasHtml = false;
    m_body->StartMessage(false);
    m_body->ClearPage();
    m_body->SetText(sNoSel);
    m_body->ShowText();
    lvwAttach->clear();
    ShowAttachInfo();
    setHeaderFrame(true);
    txtServer->clear();
}

void TPreviewPane::ShowAsHtml()
{
    m_body->ShowHtml();
}

void TPreviewPane::ShowAsText()
{
    m_body->ShowText();
}

bool TPreviewPane::RemoteContentBlocked() const
{
    return m_body->RemoteContentBlocked();
}

bool TPreviewPane::RemoteContentAllowed() const
{
    return m_body->RemoteContentAllowed();
}

void TPreviewPane::AllowRemoteContent()
{
    m_body->AllowRemoteContent();
}

void TPreviewPane::ShowAttachInfo()
{
    QTreeWidgetItem* first = nullptr;
    for (int i = 0; i < lvwAttach->topLevelItemCount() && !first; ++i)
        if (lvwAttach->topLevelItem(i)->isSelected())
            first = lvwAttach->topLevelItem(i);
    if (!first) {
        lblAttName->setText(sNothing);
        lblAttSize->setText(sNothing);
        return;
    }
    lblAttName->setText(FormatMsg(sAttFile, {first->text(0)}));
    const QFileInfo file(first->text(1));
    // A file gone from the disk has no size to show.
    lblAttSize->setText(file.isFile() ? FormatMsg(sAttSize, {SizeToStr(static_cast<qint32>(qMin<qint64>(file.size(), INT32_MAX)))})
                                      : sNothing);
}

void TPreviewPane::OpenAttachments()
{
    for (int i = 0; i < lvwAttach->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lvwAttach->topLevelItem(i);
        if (!item->isSelected())
            continue;
        // What the system does with it is not reported.
        if (OpenFile)
            OpenFile(item->text(1));
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(item->text(1)));
    }
}

void TPreviewPane::SaveAttachments()
{
    for (int i = 0; i < lvwAttach->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lvwAttach->topLevelItem(i);
        if (!item->isSelected())
            continue;
        const QString source = item->text(1);
        const QString target = ChooseSavePath
                                   ? ChooseSavePath(item->text(0))
                                   : QFileDialog::getSaveFileName(this, QString(), item->text(0), sAllFilesFilter);
        if (target.isEmpty())
            continue;
        // Never removes the attachment itself when it is chosen as the target.
        if (QFileInfo(target).canonicalFilePath() == QFileInfo(source).canonicalFilePath())
            continue;
        // The file chosen is replaced only by a whole copy; a copy that failed is
        // said, so nobody deletes the message thinking its attachment is saved.
        if (QString error; !CopyWholeFile(source, target, &error))
            ui::ErrorBox(this, error);
    }
}

void ScrollToTop(QAbstractScrollArea* area)
{
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->minimum());
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->minimum());
}

QHash<QString, QString> ContentIdParts(const QString& html, const QHash<QString, QString>& attachments)
{
    QHash<QString, QString> parts = attachments;
    static const QRegularExpression ref(QStringLiteral(R"(cid:([^"'\s<>()]+))"),
                                        QRegularExpression::CaseInsensitiveOption);
    for (auto it = ref.globalMatch(html); it.hasNext();) {
        const QString id = QUrl::fromPercentEncoding(it.next().captured(1).toUtf8());
        if (parts.contains(id))
            continue;
        const qsizetype at = id.indexOf(u'@');
        if (at > 0 && attachments.contains(id.left(at)))
            parts.insert(id, attachments.value(id.left(at)));
    }
    return parts;
}

QString GetDocumentSource(HtmlDocument* document)
{
    if (!document)
        return {};
    return WaitForEngine<QString>(document->widget(), [document](std::function<void(const QString&)> done) {
        document->toHtml(std::move(done));
    });
}

} // namespace mirelo
