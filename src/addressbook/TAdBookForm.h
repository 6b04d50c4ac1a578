#pragma once
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class QTreeView;

namespace mirelo {

class AddressBook;
class TContactDialog;
class TEditMsgForm;

// The address book window: made once at start-up, hidden, shown by the main
// window's command or by an editor's address button (pick mode). Its rows are
// the live copy of the contacts; destroying it writes them back into the lines
// the main window saves.
class TAdBookForm : public QMainWindow
{
    Q_OBJECT
public:
    // Rows come from contactLines; the destructor writes them back there.
    explicit TAdBookForm(QStringList& contactLines, QWidget* parent = nullptr);
    ~TAdBookForm() override;

    AddressBook* Book = nullptr;

    // Pick mode: the key of the editor's header row that asked, and that editor.
    bool PickMode = false;
    QString PickField;
    QPointer<TEditMsgForm> PickEditor;
    // An editor's address button: pick a contact for its row `key`.
    void StartPick(const QString& key, TEditMsgForm* editor);

    // Replaces the contact lines by the rows.
    void StoreContacts();
    // The same, and contacts.list written now: each change is kept at once,
    // not only when the program ends.
    void SaveContacts();

    int SelectedRow() const;
    void SelectRow(int row);
    void UpdateActions();

    // Stand-ins for the user in tests: the contact dialog, the vCard file choices.
    std::function<int(TContactDialog&)> ExecContactDialog;
    std::function<QString()> ChooseImportFile;
    std::function<QString()> ChooseExportFile;

    QTreeView* lvwList = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QMenu* N1 = nullptr;
    QMenu* N2 = nullptr;
    QLabel* sbCount = nullptr;
    QAction* actNew = nullptr;
    QAction* actDel = nullptr;
    QAction* actEdit = nullptr;
    QAction* actClose = nullptr;
    QAction* actCopyMailBuffer = nullptr;
    QAction* actPasteInField = nullptr;
    QAction* actImportVCard = nullptr;
    QAction* actExportVCard = nullptr;

public Q_SLOTS:
    void actNewExecute();
    void actDelExecute();
    void actEditExecute();
    void actCopyMailBufferExecute();
    void actPasteInFieldExecute();
    void actImportVCardExecute();
    void actExportVCardExecute();

private:
    void createActions();
    void loadWindowPos();
    void saveWindowPos();
    void pickEditorGone();

    QStringList& m_contactLines;
    bool m_stored = false;
};

// The address book of the running program (none before it is made and after it goes).
extern QPointer<TAdBookForm> AdBookForm;

} // namespace mirelo
