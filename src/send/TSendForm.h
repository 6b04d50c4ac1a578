#pragma once
#include "ui/TTransferForm.h"
#include "send/SendRun.h"
#include "util/Shutdown.h"

#include <QPointer>

namespace mirelo {

class SmtpClient;

// The send window: one send run's progress, with stop (this run) and stop all
// (this run and a send-all run).
class TSendForm : public TTransferForm, public SendObserver
{
    Q_OBJECT
public:
    // smtp is the connection the buttons close; stopAllSend the flag stop all sets.
    TSendForm(SmtpClient* smtp, bool* stopAllSend, QWidget* parent = nullptr);

    // SendObserver
    void runStarted(const QString& account, const QString& totalText, int total) override;
    void messageMeasured(const QString& sizeText, qint64 bodyBytes) override;
    void status(const QString& text) override;
    void current(const QString& text) override;
    void bytesWritten(qint64 bytes) override;
    void sent(int count) override;
    void errorBox(const QString& text) override;
    void finished() override;
    bool stopRequested() const override { return m_stopped || ShutdownRequested(); }

    QPushButton* Button2 = nullptr; // stop
    QPushButton* Button1 = nullptr; // stop all

public Q_SLOTS:
    void Button2Click();
    void Button1Click();

private:
    // The window may outlive the main window that owns both (a failure leaves it up).
    QPointer<SmtpClient> m_smtp;
    bool* m_stopAllSend;
};

} // namespace mirelo
