#pragma once
#include "accounts/MailBox.h"
#include "receive/HeaderList.h"
#include "util/Shutdown.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QToolButton;
class QTreeWidget;

namespace mirelo {

class ReceiveCommands;

// The headers window: every header on the account's server in the upper list;
// the user moves rows to the lower list and downloads exactly those, and may
// delete on the server what was left above. Closing it closes the receive
// connection when open and hides it.
class THeadersForm : public QWidget, public HeadersObserver
{
    Q_OBJECT
public:
    // The account is fixed when the window opens.
    THeadersForm(ReceiveCommands* receive, int account);

    // Shows the window and lists the headers (actGetBoxHeaders).
    ListEnd ListHeaders();

    QToolButton* ToolButton2 = nullptr; // add for download
    QToolButton* ToolButton3 = nullptr; // remove from the download list
    QToolButton* ToolButton5 = nullptr; // download the chosen messages
    QCheckBox* chkKillAll = nullptr;
    QLabel* Label2 = nullptr;
    QTreeWidget* lvwNewMsg = nullptr;
    QLabel* Label1 = nullptr;
    QTreeWidget* lvwDownMsg = nullptr;
    QLabel* sbProcess[2] = {};

public Q_SLOTS:
    void ToolButton2Click();
    void ToolButton3Click();
    void ToolButton5Click();

public:
    // HeadersObserver
    void panel(int index, const QString& text) override;
    void addRow(const HeaderRow& row) override;
    void errorBox(const QString& text) override;
    void messageBox(const QString& text) override;
    void pause(int msec) override;
    bool stopRequested() const override { return m_closed || ShutdownRequested(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    static void moveRows(QTreeWidget* from, QTreeWidget* to);
    void closeWindow();

    ReceiveCommands* m_main;
    MailBox m_box;
    bool m_closed = false;
};

} // namespace mirelo
