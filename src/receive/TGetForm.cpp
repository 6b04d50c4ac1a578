/*
 * Shows one receive run as labels and two progress bars, and turns the two stop buttons into a
 * flag the run polls. The run drives the window through the observer methods, and status, stored
 * and pause let waiting events through, so a click reaches the buttons while the run is still
 * going. Both buttons end in stop(), after which stopRequested answers true and the run is to
 * leave the window alone.
 */
#include "receive/TGetForm.h"

#include "ui/Dialogs.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "store/MessageStore.h"
#include "net/Pop3Client.h"
#include "util/Funcs.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace mirelo {

TGetForm::TGetForm(Pop3Client* pop3, bool* stopAllReceive, QWidget* parent)
    : TTransferForm({.window = "GetForm",
                     .title = QStringLiteral("Отримання повідомлень"),
                     .checks = QStringLiteral("!__________!"),
                     .status = QStringLiteral("!---------------!"),
                     .total = QStringLiteral("-- / --"),
                     .size = QStringLiteral("-- / --"),
                     .stopButton = "Button3",
                     .stopAllButton = "Button2"},
                    parent)
    , m_pop3(pop3)
    , m_stopAllReceive(stopAllReceive)
{
    lblNew = addLabel("lblNew", QStringLiteral("-- / --"));
    Button3 = m_stopButton;
    Button2 = m_stopAllButton;
    connect(Button3, &QPushButton::clicked, this, &TGetForm::Button3Click);
    connect(Button2, &QPushButton::clicked, this, &TGetForm::Button2Click);
    finish({lblTotal, lblNew, lblSize}, CountsFlow::Row, 420);
}

void TGetForm::runStarted(const MailBox& box)
{
    lblChecks->setText(box.name + QStringLiteral(" (") + box.email + u')');
    show();
}

void TGetForm::status(const QString& text)
{
    lblStatus->setText(text);
    QCoreApplication::processEvents();
}

void TGetForm::serverCounts(int count, qint64 mailSize)
{
    lblTotal->setText(FormatMsg(sCntLetters, {qint64(count)}));
    lblSize->setText(FormatMsg(sAllMail, {mailSize < 0 ? QStringLiteral("?") : LargeSizeToStr(mailSize)}));
}

void TGetForm::newCount(int count)
{
    lblNew->setText(FormatMsg(sNew, {qint64(count)}));
    // A negative count becomes 0, which keeps the range valid; processed() later measures against
    // this maximum.
    pbMail->setRange(0, qMax(count, 0));
    pbMail->setValue(0);
}

void TGetForm::processed(int done)
{
    // QProgressBar ignores a value beyond its range, so the count is capped: 6 done with a maximum
    // of 5 shows a full bar.
    pbMail->setValue(qMin(done, pbMail->maximum()));
}

void TGetForm::currentMessage(const QString& from, const QString& subject, qint64 size)
{
    lblCur->setText(FormatMsg(ssCurrent, {ShownText(from), ShownText(subject)}));
    pbCurLetter->setRange(0, barValue(size));
    pbCurLetter->setValue(0);
}

void TGetForm::bytesRead(qint64 bytes)
{
    // A range of 0 to 0 makes Qt draw a busy indicator. It stays until currentMessage sets a new
    // range, since later values are capped at the maximum of 0.
    if (bytes == 0) {
        pbCurLetter->setRange(0, 0);
        pbCurLetter->setValue(0);
        return;
    }
    pbCurLetter->setValue(qMin(barValue(bytes), pbCurLetter->maximum()));
}

void TGetForm::stored(const QString& folderDir, const QString& name)
{
    // Waiting clicks are handled first, so a stop pressed during the store is already in m_stopped
    // when the callback is considered.
    QCoreApplication::processEvents();
    if (onStored && !m_stopped)
        onStored(folderDir, name);
}

void TGetForm::errorBox(const QString& text)
{
    ui::ErrorBox(this, text);
}

void TGetForm::pause(int msec)
{
    // The local loop keeps the window painting and its buttons working; a stop click does not
    // shorten the wait.
    QEventLoop loop;
    QTimer::singleShot(msec, &loop, &QEventLoop::quit);
    loop.exec();
}

void TGetForm::finished()
{
    closeWindow();
}

void TGetForm::Button3Click()
{
    stop(false);
}

void TGetForm::Button2Click()
{
    stop(true);
}

void TGetForm::stop(bool all)
{
    // Set before the connection closes, so whoever notices the closed connection already finds
    // stopRequested true.
    m_stopped = true;
    if (m_pop3)
        m_pop3->close();
    // Written in both cases: a plain stop stores false, so only this run ends.
    if (m_stopAllReceive)
        *m_stopAllReceive = all;
    closeWindow();
}

} // namespace mirelo
