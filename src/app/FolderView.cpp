// The main window's folder view: listing and sorting the shown folder, the
// selection, and the read marker.
#include "app/TMainForm.h"

#include "accounts/AccountStore.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "store/FolderListModel.h"
#include "store/MessageIcons.h"
#include "store/FolderListing.h"
#include "store/FolderSummary.h"
#include "store/MessageStore.h"
#include "ui/Dialogs.h"
#include "util/Funcs.h"
#include "util/Paths.h"
#include "viewer/TPreviewPane.h"

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

namespace mirelo {

namespace {
// Messages listed between two returns to the event loop: the window keeps
// painting while a large folder is read.
constexpr int kListChunk = 400;

bool isFolderNode(const QTreeWidgetItem* node)
{
    // The tree has three levels: root, accounts, folders. A node with a grandparent is therefore a
    // folder.
    return node && node->parent() && node->parent()->parent();
}
} // namespace

void TMainForm::setupFolderView()
{
    lvwMsgModel->setIcons(MessageListIcons(MessageIconKind::Received));
    const int widths[7] = {200, 100, 100, 50, 100, 50, 50};
    for (int i = 0; i < 7; ++i)
        lvwMsg->header()->resizeSection(i, widths[i]);
    lvwMsg->header()->setSectionsClickable(true);
    connect(lvwMsg->header(), &QHeaderView::sectionClicked, this, &TMainForm::lvwMsgColumnClick);
    connect(lvwMsg, &QTreeView::doubleClicked, this, [this] {
        if (SelectedRow() >= 0)
            actViewMsg->trigger();
    });
    // Key events reach the view itself and mouse events its viewport, so both are watched.
    lvwMsg->installEventFilter(this);
    lvwMsg->viewport()->installEventFilter(this);
    tvwAcc->installEventFilter(this);
    tvwAcc->viewport()->installEventFilter(this);

    connect(actDeleteMsg, &QAction::triggered, this, [this] { actDeleteMsgExecute(); });
    connect(actRestore, &QAction::triggered, this, [this] { actRestoreExecute(); });
    connect(actSaveAsMsg, &QAction::triggered, this, [this] { actSaveAsMsgExecute(); });
    connect(actViewSrcCode, &QAction::triggered, this, [this] { actViewSrcCodeExecute(); });
    connect(actFolderProps, &QAction::triggered, this, [this] { actFolderPropsExecute(); });
    connect(NonNewTimer, &QTimer::timeout, this, &TMainForm::NonNewTimerTimer);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // Escape in the search field ends the search and is consumed here, so the field does not see
    // it.
    if (watched == edtSearch && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        LeaveSearch();
        lvwMsg->setFocus();
        return true;
    }
    const bool tree = watched == tvwAcc || watched == tvwAcc->viewport();
    const bool list = watched == lvwMsg || watched == lvwMsg->viewport();
    if (event->type() == QEvent::MouseButtonRelease) {
        // The filter runs before the widget handles the event. The zero timer puts the click off
        // until the view is done with the release and its selection is settled.
        if (tree)
            QTimer::singleShot(0, this, &TMainForm::tvwAccClick);
        else if (list)
            QTimer::singleShot(0, this, &TMainForm::lvwMsgClick);
    } else if (event->type() == QEvent::KeyRelease && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
        // Releases made by key repeat are skipped: holding Down through a long list shows a
        // message only when the key is let go.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (tree && watched == tvwAcc) {
            tvwAccClick();
        } else if (list && watched == lvwMsg) {
            if (key == Qt::Key_Up || key == Qt::Key_Down)
                lvwMsgClick();
            else if (key == Qt::Key_Delete)
                actDeleteMsgExecute();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

QString TMainForm::SelectedFolderName() const
{
    // A selected row that has a place of its own, such as a search result, names its folder
    // itself; the tree's node counts only when there is none.
    if (const RowPlace* place = SelectedPlace())
        return place->folder;
    QTreeWidgetItem* node = tvwAcc->currentItem();
    if (!node || !node->isSelected() || !isFolderNode(node))
        return {};
    return SysFolderName(node->text(0));
}

QString TMainForm::SelectedFolderDir() const
{
    const int account = SelectedAccountIndex();
    const QString folder = SelectedFolderName();
    // Empty stands for no folder, and callers have to test for it before they join a message name
    // to it.
    if (account < 0 || folder.isEmpty())
        return {};
    return FolderDir(GetProfileDir(), Mails[static_cast<size_t>(account)].name, folder);
}

int TMainForm::SelectedRow() const
{
    const QModelIndexList rows = lvwMsg->selectionModel() ? lvwMsg->selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TMainForm::SelectRow(int row)
{
    // A row out of range, -1 included, clears the selection instead.
    if (row < 0 || row >= lvwMsgModel->rowCount()) {
        lvwMsg->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = lvwMsgModel->index(row, 0);
    lvwMsg->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    lvwMsg->scrollTo(index);
}

void TMainForm::ShowInPreview(const QString& folderDir, const QString& messageName)
{
    Preview->ShowMessage(folderDir, messageName);
}

void TMainForm::ClearPreview()
{
    // Does nothing while a row is selected, so callers that empty the pane must drop the selection
    // first.
    if (SelectedRow() >= 0)
        return;
    Preview->ClearPreview();
}

MailMessage& TMainForm::ShownMessage()
{
    return Preview->MailMsg();
}

void TMainForm::tvwAccClick()
{
    QTreeWidgetItem* node = tvwAcc->currentItem();
    if (!node || !node->isSelected())
        return;
    // A folder chosen in the tree ends the search.
    if (SearchShown() || !m_searchQuery.isEmpty())
        EndSearch();
    QTreeWidgetItem* root = tvwAcc->topLevelItem(0);
    // Each listing takes a new number. It is raised before the root and account case too, so
    // choosing one of those also stops a folder listing that is still being read.
    const int generation = ++m_listing;
    if (node == root || !node->parent() || node->parent() == root) {
        sbPanels[0]->setText(node == root || !node->parent() ? node->text(0) + u'\\'
                                                             : root->text(0) + u'\\' + node->text(0) + u'\\');
        lvwMsgModel->clear();
        m_listedDir.clear();
        m_clickedSort = false;
        return;
    }
    const int account = SelectedAccountIndex();
    const QString folder = SysFolderName(node->text(0));
    if (account < 0 || folder.isEmpty())
        return;
    const QString accountName = Mails[static_cast<size_t>(account)].name;
    const QString dir = FolderDir(GetProfileDir(), accountName, folder);
    // The sort order chosen by a click belongs to the folder it was made in: another folder drops
    // it, the same folder listed again keeps it.
    if (dir != m_listedDir)
        m_clickedSort = false;
    m_listedDir = dir;

    // Read in parts, painting in between; a newer click abandons this listing.
    NonNewTimer->stop();
    lvwMsgModel->clear();
    lvwMsg->setUpdatesEnabled(false);
    // Rows the folder's summary holds come at once; header files that changed are read in parts.
    FolderScan scan(dir);
    // Handling events below may delete this window. The pointer turns null then, and it has to be
    // tested before m_listing, which is a member.
    QPointer<TMainForm> self(this);
    while (scan.readMore(kListChunk)) {
        // Mouse and key input waits, but timers still run, among them a click already put off by
        // the event filter. That is how a second listing can start inside this one.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!self || generation != m_listing)
            return;
    }
    std::vector<MessageRow> rows = scan.finish();
    const FolderSort sort = ReadFolderSort(AccountDir(GetProfileDir(), accountName), folder);
    FolderSortColumn = sort.column;
    if (m_clickedSort) {
        // Listed again while shown (a delete, a restore, new mail): the order the user chose stays.
        SortRows(rows, SortColumn, SortAscending);
    } else {
        SortAscending = sort.ascending;
        // A negative column means that the folder has no stored order: the rows stay as the scan
        // gave them, and SortColumn keeps its old value.
        if (FolderSortColumn >= 0) {
            SortColumn = FolderSortColumn;
            SortRows(rows, SortColumn, SortAscending);
        }
    }
    lvwMsgModel->setIcons(MessageListIcons(MessageIconKindOf(folder)));
    lvwMsgModel->setRows(std::move(rows));
    lvwMsg->setUpdatesEnabled(true);

    sbPanels[0]->setText(root->text(0) + u'\\' + node->parent()->text(0) + u'\\' + node->text(0));
    sbPanels[1]->setText(FormatMsg(sTotalIn, {qint64(lvwMsgModel->rowCount())}));
    if (lvwMsgModel->rowCount() > 0) {
        // Selecting the first row by code sends no click, so the click handler is called to show
        // the message and start its read timer.
        SelectRow(0);
        lvwMsgClick();
    } else {
        ClearPreview();
    }
}

void TMainForm::lvwMsgClick()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    const QString dir = SelectedFolderDir();
    if (dir.isEmpty())
        return;
    const QString name = lvwMsgModel->row(row).name();
    ShowInPreview(dir, name);
    // Marked read only after it stayed shown for a while; the mark goes to this
    // message, whatever row is selected by then.
    NonNewTimer->stop();
    // Forgetting the former message first matters when the new one is already read: no target is
    // then left for the timer.
    m_unreadShown.clear();
    if (ShownMessage().field(QStringLiteral("Unread")) == u"1") {
        // Folder and name are joined without a suffix. The timer's method compares this same form
        // and adds ".msg" only for saving.
        m_unreadShown = dir + name;
        NonNewTimer->start();
    }
}

void TMainForm::NonNewTimerTimer()
{
    // Stopping the timer makes it fire once for each message shown, and the exchange below empties
    // the target, so a late second call finds nothing to do.
    NonNewTimer->stop();
    const QString target = std::exchange(m_unreadShown, QString());
    // Only while the preview still shows the message whose display started the
    // timer: MailMsg holds that message's header lines and no other's.
    if (target.isEmpty() || Preview->ShownFolderDir() + Preview->ShownMessageName() != target)
        return;
    // All rows are searched because sorting or a new selection may have moved the message since it
    // was shown. If it is no longer listed, the file is still marked.
    for (int i = 0; i < lvwMsgModel->rowCount(); ++i) {
        MessageRow& r = lvwMsgModel->row(i);
        // An odd icon number is the unread form of the even one below it: 3 becomes 2, and a 2 is
        // left alone.
        if (RowFolderDir(i) + r.name() == target && r.icon % 2 == 1) {
            --r.icon;
            lvwMsgModel->iconChanged(i);
        }
    }
    // The field is changed in memory first, then the whole header block is saved, and only after
    // that is the folder reported as changed.
    ShownMessage().setField(QStringLiteral("Unread"), QStringLiteral("0"));
    QString error;
    if (!ShownMessage().saveHeaders(target + QStringLiteral(".msg"), &error))
        ui::ErrorBox(this, error);
    NoteFolderChanged(Preview->ShownFolderDir());
}

void TMainForm::lvwMsgColumnClick(int column)
{
    // The direction flips with each click, whichever column is hit: after an ascending sort by one
    // column, a click on another sorts descending.
    SortAscending = !SortAscending;
    SortColumn = column;
    // The choice is remembered only while a folder is listed, so that tvwAccClick can apply it
    // when that folder is read again.
    m_clickedSort = !m_listedDir.isEmpty();
    const int row = SelectedRow();
    // Row numbers change in the sort, so the message is found again by folder and name together;
    // the name alone could occur in two folders of a search list.
    const QString selected = row >= 0 ? RowFolderDir(row) + lvwMsgModel->row(row).name() : QString();
    lvwMsgModel->sortRows(SortColumn, SortAscending);
    if (row >= 0) {
        for (int i = 0; i < lvwMsgModel->rowCount(); ++i) {
            if (RowFolderDir(i) + lvwMsgModel->row(i).name() == selected) {
                SelectRow(i);
                break;
            }
        }
    }
}

// The row that took the removed one's place, or the new last row.
void TMainForm::SelectAfterRemoval(int k)
{
    // The count is taken after the removal, so the row must already be gone from the model. With
    // rows 0 to 4, removing row 4 leaves four rows and selects row 3, while removing row 1 selects
    // the new row 1.
    const int count = lvwMsgModel->rowCount();
    if (count > 0) {
        const int row = k < count ? k : count - 1;
        SelectRow(row);
        lvwMsg->setFocus();
        lvwMsgClick();
    } else {
        // The order matters: ClearPreview returns at once while a row is still selected.
        lvwMsg->selectionModel()->clearSelection();
        ClearPreview();
    }
}

QString TMainForm::SelectedFolderCaption() const
{
    if (const RowPlace* place = SelectedPlace())
        return place->caption;
    QTreeWidgetItem* node = tvwAcc->currentItem();
    // Unlike SelectedFolderName, this gives the text as shown in the tree, and does not ask
    // whether the node is selected.
    return isFolderNode(node) ? node->text(0) : QString();
}

const FolderListModel& TMainForm::ListedRows() const
{
    return *lvwMsgModel;
}

void TMainForm::RefreshFolder()
{
    // A shown search has to be run again, not listed through the tree: tvwAccClick would end it.
    if (SearchShown())
        RunSearch();
    else
        tvwAccClick();
}

void TMainForm::StopReadMarker()
{
    // The remembered message stays set, but it has no effect until the timer is started again, and
    // lvwMsgClick replaces it before doing so.
    NonNewTimer->stop();
}

} // namespace mirelo
