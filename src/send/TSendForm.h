#pragma once
#include "send/SendRun.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace mirelo {

class SmtpClient;

// The send window: one send run's progress, with stop (this run) and stop all
// (this run and a send-all run). A failure leaves it up until a button closes
// it; the close box does not close it. It deletes itself once it is closed and
// its run has returned.
class TSendForm : public QWidget, public SendObserver
{
    Q_OBJECT
public:
    // smtp is the connection the buttons close; stopAllSend the flag stop all sets.
    TSendForm(SmtpClient* smtp, bool* stopAllSend, QWidget* parent = nullptr);

    // The run no longer uses the window.
    void runReturned();

    // SendObserver
    void runStarted(const QString& account, const QString& totalText, int total) override;
    void messageMeasured(const QString& sizeText, qint64 bodyBytes) override;
    void status(const QString& text) override;
    void current(const QString& text) override;
    void bytesWritten(qint64 bytes) override;
    void sent(int count) override;
    void errorBox(const QString& text) override;
    void finished() override;
    bool stopRequested() const override { return m_stopped; }

    QLabel* Label1 = nullptr;
    QLabel* lblChecks = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* lblStatus = nullptr;
    QProgressBar* pbMail = nullptr;
    QLabel* lblTotal = nullptr;
    QLabel* lblSize = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* lblCur = nullptr;
    QProgressBar* pbCurLetter = nullptr;
    QPushButton* Button2 = nullptr; // stop
    QPushButton* Button1 = nullptr; // stop all

public Q_SLOTS:
    void Button2Click();
    void Button1Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void closeWindow();

    // The window may outlive the main window that owns both (a failure leaves it up).
    QPointer<SmtpClient> m_smtp;
    bool* m_stopAllSend;
    bool m_stopped = false;
    bool m_closing = false;
    bool m_runOver = false;
};

} // namespace mirelo
