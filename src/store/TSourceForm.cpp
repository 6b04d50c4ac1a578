/*
 * Shows the raw text of a message in a window of its own, read-only and unwrapped. SetSourceStart
 * takes bytes, trims an incomplete end, decodes the rest line by line and hands the lines to
 * SetSource, which writes them into the text box and colours the header names. A caller that
 * already has decoded lines can use SetSource directly; the note above the text is then left as it
 * was. The window centres itself on its first show only.
 */
#include "store/TSourceForm.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "ui/Dialogs.h"
#include "ui/ViewStyleUi.h"
#include "util/Funcs.h"

#include <QLabel>
#include <QScreen>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace mirelo {

TSourceForm::TSourceForm(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    // Closing destroys the window, so it has to be created with new, and a pointer kept to it is
    // dead after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    ui::AddCloseKeys(this);
    resize(524, 457);
    txtServer = new QTextEdit(this);
    txtServer->setObjectName(QStringLiteral("txtServer"));
    txtServer->setReadOnly(true);
    txtServer->setLineWrapMode(QTextEdit::NoWrap);
    txtServer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtServer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette p = txtServer->palette();
    p.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    txtServer->setPalette(p);
    // A message's source lines up only in a fixed-pitch font.
    txtServer->setFont(FixedPitchFont());
    lblCut = new QLabel(this);
    lblCut->setObjectName(QStringLiteral("lblCut"));
    lblCut->setTextFormat(Qt::PlainText);
    lblCut->setWordWrap(true);
    lblCut->setMargin(4);
    lblCut->setAutoFillBackground(true);
    QPalette note = lblCut->palette();
    note.setColor(QPalette::Window, QColor(255, 244, 196)); // the viewer's information bars
    note.setColor(QPalette::WindowText, Qt::black);
    lblCut->setPalette(note);
    // Hidden until SetSourceStart is told that the message is cut; a hidden widget takes no room
    // in the layout.
    lblCut->hide();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(lblCut);
    v->addWidget(txtServer);
}

void TSourceForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // exchange returns the old value while setting the new one: the first show gets false and goes
    // on, each later one gets true and leaves.
    if (std::exchange(m_placed, true))
        return;
    // Centred on the screen it opens on, once; later shows keep where the user put it.
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (screen) {
        // The frame, title bar included, is what gets centred, and move() also takes the position
        // of the frame.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TSourceForm::SetSourceStart(const QByteArray& bytes, bool cut)
{
    QByteArrayView shown(bytes);
    if (cut) {
        // The last line is cut short; a message of one huge line keeps what fits, whole characters only.
        const qsizetype lastEnd = shown.lastIndexOf('\n');
        // Keeps everything up to and including the last line end: in "A: 1\nB: 2\nC: thr" it is at
        // index 9, so the first 10 bytes stay and "C: thr" goes.
        if (lastEnd >= 0) {
            shown = shown.first(lastEnd + 1);
        } else {
            // Steps back over at most three UTF-8 continuation bytes (10xxxxxx), then over the
            // lead byte before them. The bytes 61 E2 82 lose 82 and then E2, leaving 61, so
            // decoding never meets half a character.
            qsizetype n = shown.size();
            for (int back = 0; n > 0 && back < 3 && (uchar(shown[n - 1]) & 0xC0) == 0x80; ++back)
                --n;
            if (n > 0 && uchar(shown[n - 1]) >= 0xC0)
                --n;
            shown = shown.first(n);
        }
    }
    // Lines are split before decoding, which works because the byte 0A never occurs inside a
    // multi-byte UTF-8 character. A CR before the line end is dropped, so CRLF and LF messages
    // look alike.
    QStringList lines;
    for (const QByteArray& l : shown.toByteArray().split('\n'))
        lines.append(QString::fromUtf8(l.endsWith('\r') ? l.chopped(1) : l));
    // A cut text ends with its last line end, after which split yields one more, empty piece;
    // without this it would show as a blank line.
    if (cut && !lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    SetSource(lines);
    // The size named is that of the trimmed bytes, so the note tells what is really on view.
    if (cut)
        lblCut->setText(FormatMsg(sSourceCut, {LargeSizeToStr(shown.size())}));
    lblCut->setVisible(cut);
}

// Replaces the whole text. Until the first empty line, a line with a colon that does not begin
// with a blank or tab is a header field; continuation lines have no name and stay plain.
void TSourceForm::SetSource(const QStringList& lines)
{
    txtServer->clear();
    QTextCursor c(txtServer->document());
    QTextCharFormat plain;
    QTextCharFormat navy;
    navy.setForeground(QColor(Qt::darkBlue));
    bool inHeader = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // A cleared document already has one empty block, so a new one is needed only from the
        // second line on.
        if (i > 0)
            c.insertBlock();
        const qsizetype colon = line.indexOf(u':');
        if (inHeader && line.isEmpty()) {
            inHeader = false;
        } else if (inHeader && colon >= 0 && !line.startsWith(u' ') && !line.startsWith(u'\t')) {
            // For "Subject: Hi" the colon is at 7 and end is 9, so "Subject: " is navy and "Hi"
            // plain. A bare "Subject:" has 8 characters, and qMin holds end at 8.
            const qsizetype end = qMin(colon + 2, line.size()); // the name, the colon and the blank after it
            c.insertText(line.left(end), navy);
            c.insertText(line.mid(end), plain);
            // The header block ends after the line that names the library, as it always did.
            if (line.contains(QStringLiteral("Indy")))
                inHeader = false;
            continue;
        }
        c.insertText(line, plain);
    }
    // Inserting leaves the cursor at the end; going back to the start opens the view on the first
    // header line.
    c.movePosition(QTextCursor::Start);
    txtServer->setTextCursor(c);
}

} // namespace mirelo
