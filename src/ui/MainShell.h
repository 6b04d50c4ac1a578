#pragma once
#include "accounts/MailBox.h"

#include <QList>
#include <QPair>
#include <QString>

class QWidget;

namespace mirelo {

class FolderListModel;
class TPreviewPane;

// What the main window's command groups (receiving, sending, the editors, the message
// commands) need of the window: the accounts, what is selected, the listed rows, the
// status bar. The main window implements it; the groups live with their features and
// never reach into the window itself.
class MainShell
{
public:
    // The parent of the boxes and windows a command opens.
    virtual QWidget* ShellWindow() = 0;
    virtual MailBoxList& Accounts() = 0;
    virtual int SelectedAccountIndex() const = 0; // -1: none
    virtual QString SelectedFolderName() const = 0; // stored name; empty when no folder node
    virtual QString SelectedFolderCaption() const = 0; // the name the tree shows
    virtual QString SelectedFolderDir() const = 0;
    virtual int SelectedRow() const = 0; // -1: none
    virtual const FolderListModel& ListedRows() const = 0;
    // Lists the selected folder again (a run or a command changed it).
    virtual void RefreshFolder() = 0;
    // Selects the row that took a removed row's place, or the new last row.
    virtual void SelectAfterRemoval(int row) = 0;
    // Stops the read marker's clock (the message it would mark is going away).
    virtual void StopReadMarker() = 0;
    virtual TPreviewPane* ShownPreview() = 0;
    // Status bar panel 0 … 2.
    virtual void ShowStatus(int panel, const QString& text) = 0;
    virtual void NotifyNewMail(const QList<QPair<QString, int>>& accounts) = 0;

protected:
    ~MainShell() = default;
};

} // namespace mirelo
