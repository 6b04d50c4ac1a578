// The main window's search: the box in the tool bar, the found messages in the
// message list (with their account and folder), and the way back to a folder.
// While found rows are listed, the selected row's account and folder stand for
// the selected folder, so every message command works on them unchanged.
#include "app/TMainForm.h"

#include "accounts/AccountStore.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "search/SearchIndex.h"
#include "store/FolderListModel.h"
#include "store/MessageIcons.h"
#include "util/Funcs.h"
#include "util/Paths.h"
#include "viewer/TPreviewPane.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QWidget>

namespace mirelo {

namespace {
// Results are shown as the user types, once typing pauses this long.
constexpr int kSearchPauseMs = 300;
// The newest this many are listed; a search that finds more says so.
constexpr int kSearchShown = 2000;
} // namespace

void TMainForm::setupSearch()
{
    edtSearch = new QLineEdit(this);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setClearButtonEnabled(true);
    edtSearch->setPlaceholderText(sSearchBox);
    edtSearch->setMaximumWidth(320);
    edtSearch->setMinimumWidth(160);
    edtSearch->installEventFilter(this);
    // The box sits at the tool bar's right end.
    auto* spacer = new QWidget(ToolBar1);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ToolBar1->addWidget(spacer);
    ToolBar1->addWidget(edtSearch);

    SearchTimer = new QTimer(this);
    SearchTimer->setSingleShot(true);
    SearchTimer->setInterval(kSearchPauseMs);
    connect(SearchTimer, &QTimer::timeout, this, [this] { RunSearch(); });
    connect(edtSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.trimmed().isEmpty()) {
            SearchTimer->stop();
            LeaveSearch();
        } else {
            SearchTimer->start();
        }
    });
    connect(edtSearch, &QLineEdit::returnPressed, this, [this] {
        SearchTimer->stop();
        RunSearch();
    });
    connect(actFindMail, &QAction::triggered, this, [this] {
        ToolBar1->show();
        edtSearch->setFocus(Qt::ShortcutFocusReason);
        edtSearch->selectAll();
    });
    connect(actShowInFolder, &QAction::triggered, this, [this] { actShowInFolderExecute(); });
}

bool TMainForm::SearchShown() const
{
    return lvwMsgModel->showsPlaces();
}

const RowPlace* TMainForm::SelectedPlace() const
{
    const int row = SelectedRow();
    return SearchShown() && row >= 0 ? lvwMsgModel->place(row) : nullptr;
}

int TMainForm::AccountIndexByName(const QString& name) const
{
    for (size_t i = 0; i < Mails.size(); ++i) {
        if (Mails[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

QString TMainForm::RowFolderDir(int row) const
{
    if (const RowPlace* place = SearchShown() ? lvwMsgModel->place(row) : nullptr)
        return FolderDir(GetProfileDir(), place->account, place->folder);
    return m_listedDir;
}

void TMainForm::RunSearch()
{
    const QString query = edtSearch->text().trimmed();
    if (query.isEmpty()) {
        LeaveSearch();
        return;
    }
    // The row shown stays selected when the same message is found again.
    const int selected = SelectedRow();
    const QString keep = selected >= 0 ? RowFolderDir(selected) + lvwMsgModel->row(selected).name() : QString();

    ++m_listing; // a folder listing under way gives up
    NonNewTimer->stop();
    const search::SearchResult found = search::SearchMessages(GetProfileDir(), query, kSearchShown);
    std::vector<MessageRow> rows;
    std::vector<RowPlace> places;
    rows.reserve(found.hits.size());
    places.reserve(found.hits.size());
    for (const search::SearchHit& hit : found.hits) {
        rows.push_back(hit.row);
        places.push_back({hit.account, hit.folder, ShownFolderName(hit.folder)});
    }
    m_searchQuery = query;
    m_clickedSort = false;
    lvwMsgModel->setIcons(MessageListIcons(MessageIconKind::Received));
    lvwMsgModel->setFoundRows(std::move(rows), std::move(places));
    lvwMsg->header()->resizeSection(7, 100);
    lvwMsg->header()->resizeSection(8, 80);

    if (!found.error.isEmpty()) {
        // A query that cannot be read is said, never shown as nothing found.
        sbPanels[0]->setText(found.error);
        sbPanels[1]->clear();
        edtSearch->setToolTip(found.error);
    } else {
        sbPanels[0]->setText(FormatMsg(sSearchFor, {query}));
        const qint64 count = lvwMsgModel->rowCount();
        sbPanels[1]->setText(count >= kSearchShown ? FormatMsg(sSearchNewest, {count}) : FormatMsg(sSearchFound, {count}));
        edtSearch->setToolTip({});
    }
    int again = -1;
    for (int i = 0; i < lvwMsgModel->rowCount() && !keep.isEmpty(); ++i) {
        if (RowFolderDir(i) + lvwMsgModel->row(i).name() == keep) {
            again = i;
            break;
        }
    }
    if (again >= 0) {
        SelectRow(again);
    } else if (lvwMsgModel->rowCount() > 0) {
        SelectRow(0);
        lvwMsgClick();
    } else {
        lvwMsg->selectionModel()->clearSelection();
        Preview->ClearPreview();
    }
    UpdateActions();
}

void TMainForm::EndSearch()
{
    m_searchQuery.clear();
    SearchTimer->stop();
    edtSearch->setToolTip({});
    {
        const QSignalBlocker quiet(edtSearch);
        edtSearch->clear();
    }
    // Found rows gone: the tree's selection is the selected folder again.
    lvwMsgModel->clear();
}

void TMainForm::LeaveSearch()
{
    if (!SearchShown() && m_searchQuery.isEmpty())
        return;
    EndSearch();
    Preview->ClearPreview();
    tvwAccClick();
    UpdateActions();
}

void TMainForm::actShowInFolderExecute()
{
    const RowPlace* place = SelectedPlace();
    if (!place)
        return;
    const RowPlace at = *place;
    const QString name = lvwMsgModel->row(SelectedRow()).name();
    const int account = AccountIndexByName(at.account);
    QTreeWidgetItem* root = tvwAcc->topLevelItem(0);
    QTreeWidgetItem* accountNode = root && account >= 0 ? root->child(account) : nullptr;
    QTreeWidgetItem* folderNode = nullptr;
    for (int i = 0; accountNode && i < accountNode->childCount(); ++i) {
        if (SysFolderName(accountNode->child(i)->text(0)) == at.folder)
            folderNode = accountNode->child(i);
    }
    if (!folderNode)
        return;
    EndSearch();
    tvwAcc->setCurrentItem(folderNode);
    folderNode->setSelected(true);
    tvwAccClick();
    for (int i = 0; i < lvwMsgModel->rowCount(); ++i) {
        if (lvwMsgModel->row(i).name() == name) {
            SelectRow(i);
            lvwMsgClick();
            break;
        }
    }
    lvwMsg->setFocus();
    UpdateActions();
}

} // namespace mirelo
