/*
 * Shows one send run's progress: the run calls the observer methods, which fill the labels and the
 * two bars, one counting messages and one the bytes of the current message. Control goes back
 * through the buttons, which raise m_stopped, polled by the run through stopRequested, and close
 * the connection. runStarted has to come before sent, and messageMeasured before bytesWritten,
 * because they set the ranges the later values are drawn in.
 */
#include "send/TSendForm.h"

#include "editor/TEditMsgForm.h"

#include "ui/Dialogs.h"
#include "net/SmtpClient.h"
#include "store/MessageStore.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace mirelo {

TSendForm::TSendForm(SmtpClient* smtp, bool* stopAllSend, QWidget* parent)
    : TTransferForm({.window = "SendForm",
                     .title = QStringLiteral("Відправка пошти..."),
                     .checks = QStringLiteral("!Скриня!"),
                     .status = QStringLiteral("!Чогось там!"),
                     .total = QStringLiteral("До відправки: ** листів."),
                     .size = QStringLiteral("Розмір пошти: **\\/\\**"),
                     .stopButton = "Button2",
                     .stopAllButton = "Button1"},
                    parent)
    , m_smtp(smtp)
    , m_stopAllSend(stopAllSend)
{
    Button2 = m_stopButton;
    Button1 = m_stopAllButton;
    connect(Button2, &QPushButton::clicked, this, &TSendForm::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &TSendForm::Button1Click);
    finish({lblTotal, lblSize}, CountsFlow::Lines, 380);
}

void TSendForm::runStarted(const QString& account, const QString& totalText, int total)
{
    lblChecks->setText(account);
    lblTotal->setText(totalText);
    pbMail->setRange(0, total);
    pbMail->setValue(0);
    show();
}

void TSendForm::messageMeasured(const QString& sizeText, qint64 bodyBytes)
{
    pbCurLetter->setRange(0, barValue(bodyBytes));
    pbCurLetter->setValue(0);
    lblSize->setText(sizeText);
}

void TSendForm::status(const QString& text)
{
    lblStatus->setText(text);
}

void TSendForm::current(const QString& text)
{
    lblCur->setText(ShownText(text));
}

// QProgressBar ignores a value above its maximum, so without the qMin the bar could stick short of
// full: with a maximum of 1000, a value of 1300 is shown as 1000.
void TSendForm::bytesWritten(qint64 bytes)
{
    // The count includes the header; the bar holds the body.
    pbCurLetter->setValue(qMin(barValue(bytes), pbCurLetter->maximum()));
}

void TSendForm::sent(int count)
{
    pbMail->setValue(count);
}

void TSendForm::errorBox(const QString& text)
{
    ui::ErrorBox(this, text);
}

void TSendForm::finished()
{
    closeWindow();
}

void TSendForm::Button2Click()
{
    // Raised before any connection is closed, so code that runs because of the close already finds
    // stopRequested true.
    m_stopped = true;
    // An editor's send now stops with the run of this window.
    if (EditorSending && EditorSending->lSMTP && EditorSending->lSMTP != m_smtp && EditorSending->lSMTP->isConnected())
        EditorSending->lSMTP->close();
    // A window left up by a failed run must not stop a later run's connection.
    if (!m_runOver && m_smtp && m_smtp->isConnected())
        m_smtp->close();
    closeWindow();
}

void TSendForm::Button1Click()
{
    m_stopped = true;
    // The flag lives as long as the connection's owner, so a null m_smtp also keeps m_stopAllSend
    // from being followed. With the run over, neither is touched and a later send-all goes on.
    if (!m_runOver && m_smtp) {
        m_smtp->close();
        if (m_stopAllSend)
            *m_stopAllSend = true;
    }
    closeWindow();
}

} // namespace mirelo
