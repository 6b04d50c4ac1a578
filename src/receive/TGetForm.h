#pragma once
#include "ui/TTransferForm.h"
#include "receive/ReceiveRun.h"
#include "util/Shutdown.h"

namespace mirelo {

class Pop3Client;

// The receive window: one receive run's progress, with stop (this run) and stop
// all (this run and a receive-all run).
class TGetForm : public TTransferForm, public ReceiveObserver
{
    Q_OBJECT
public:
    // pop3 is the connection the buttons close; stopAllReceive the flag they set or clear.
    TGetForm(Pop3Client* pop3, bool* stopAllReceive, QWidget* parent = nullptr);

    // Stored messages are reported here (the main window refreshes its Inbox view).
    std::function<void(const QString& folderDir, const QString& name)> onStored;

    // ReceiveObserver
    void runStarted(const MailBox& box) override;
    void status(const QString& text) override;
    void serverCounts(int count, qint64 mailSize) override;
    void newCount(int count) override;
    void processed(int done) override;
    void currentMessage(const QString& from, const QString& subject, qint64 size) override;
    void bytesRead(qint64 bytes) override;
    void stored(const QString& folderDir, const QString& name) override;
    void errorBox(const QString& text) override;
    void pause(int msec) override;
    void finished() override;
    // The program's end stops the run as the stop button does: no error box then.
    bool stopRequested() const override { return m_stopped || ShutdownRequested(); }

    QLabel* lblNew = nullptr;
    QPushButton* Button3 = nullptr; // stop
    QPushButton* Button2 = nullptr; // stop all

public Q_SLOTS:
    void Button3Click();
    void Button2Click();

private:
    void stop(bool all);

    Pop3Client* m_pop3;
    bool* m_stopAllReceive;
};

} // namespace mirelo
