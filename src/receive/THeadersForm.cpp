/*
 * Lists the headers found on an account's server, lets the user sort them into two lists, and then
 * downloads the lower list and, if asked, deletes the upper one from the server. The window is
 * itself the observer of the listing and of the deletion, so rows, texts and errors come back
 * through panel, addRow, errorBox and messageBox. These calls let events through, and closing the
 * window sets m_closed, which stopRequested reports. The rows are the only store of the message
 * numbers and ids. Listing, download and deletion share the one POP3 client of m_main.
 */
#include "receive/THeadersForm.h"

#include "ui/Dialogs.h"
#include "receive/ReceiveCommands.h"
#include "ui/MainShell.h"
#include "lang/ApplyLanguage.h"
#include "lang/Lang.h"
#include "net/Pop3Client.h"
#include "receive/TGetForm.h"
#include "store/MessageStore.h"
#include "util/Paths.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace mirelo {

namespace {
// ToolButton5Click reads the message number and id back from the text of these columns, so they
// must match the order of the header labels in messageList and of row.texts in addRow.
constexpr int kNumberColumn = 7;
constexpr int kIdColumn = 6;

// Builds either list with the same eight columns, which lets moveRows hand an item from one list
// to the other unchanged. Cells can't be edited, since the number and id in them are used later.
QTreeWidget* messageList(QWidget* parent, const char* name)
{
    auto* l = new QTreeWidget(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setColumnCount(8);
    l->setHeaderLabels({QStringLiteral("Тема"), QStringLiteral("Відправляч"), QStringLiteral("Дата"),
                        QStringLiteral("Розмір"), QStringLiteral("Отримувач"), QStringLiteral("Пріорітет"),
                        QStringLiteral("ID"), QStringLiteral("MsgNum")});
    const int widths[3] = {200, 100, 100};
    for (int i = 0; i < 3; ++i)
        l->header()->resizeSection(i, widths[i]);
    l->header()->resizeSection(4, 100);
    l->setRootIsDecorated(false);
    l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    l->setSelectionBehavior(QAbstractItemView::SelectRows);
    l->setEditTriggers(QAbstractItemView::NoEditTriggers);
    l->setAllColumnsShowFocus(true);
    l->setStyleSheet(QStringLiteral("QTreeView::item { border: 1px solid palette(midlight); }")); // grid lines
    return l;
}

QLabel* sideLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setWordWrap(true);
    l->setFixedWidth(80);
    l->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return l;
}
} // namespace

// The account is taken by its position without a range check, so the caller must pass a valid one.
// m_box is the window's own copy and stays usable when the account list changes.
THeadersForm::THeadersForm(ReceiveCommands* receive, int account)
    : QWidget(receive->Shell().ShellWindow(), Qt::Window)
    , m_main(receive)
    , m_box(receive->Shell().Accounts()[static_cast<size_t>(account)])
{
    setObjectName(QStringLiteral("HeadersForm"));
    setWindowTitle(QStringLiteral("Завантаження заголовків..."));
    QStyle* st = style();

    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The hint is set as the button's text too, although only the icon shows: the text is what
    // gets copied into the tooltip at the end of the constructor.
    const auto tool = [&](const char* name, const QString& hint, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(hint);
        b->setToolTip(hint);
        b->setIcon(st->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        return b;
    };
    ToolButton2 = tool("ToolButton2", QStringLiteral("Додати для завантаження"), QStyle::SP_ArrowDown);
    ToolButton3 = tool("ToolButton3", QStringLiteral("Видалити зі списку \"Для завантаження\""), QStyle::SP_ArrowUp);
    ToolButton5 = tool("ToolButton5", QStringLiteral("Завантажити відмічені"), QStyle::SP_DialogSaveButton);
    chkKillAll = new QCheckBox(QStringLiteral("Знищити все, що не для завантаження"), bar);
    chkKillAll->setObjectName(QStringLiteral("chkKillAll"));
    bar->addWidget(ToolButton2);
    bar->addWidget(ToolButton3);
    bar->addSeparator();
    bar->addWidget(ToolButton5);
    bar->addSeparator();
    bar->addWidget(chkKillAll);

    Label2 = sideLabel(this, "Label2", QStringLiteral(" Нові                      повідомлення: "));
    lvwNewMsg = messageList(this, "lvwNewMsg");
    Label1 = sideLabel(this, "Label1", QStringLiteral(" Повідомлення        для                       завантаження:"));
    lvwDownMsg = messageList(this, "lvwDownMsg");
    auto* upper = new QWidget(this);
    auto* uh = new QHBoxLayout(upper);
    uh->setContentsMargins(0, 0, 0, 0);
    uh->addWidget(Label2);
    uh->addWidget(lvwNewMsg, 1);
    auto* lower = new QWidget(this);
    auto* lh = new QHBoxLayout(lower);
    lh->setContentsMargins(0, 0, 0, 0);
    lh->addWidget(Label1);
    lh->addWidget(lvwDownMsg, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(upper);
    split->addWidget(lower);

    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("sbProcess"));
    status->setSizeGripEnabled(false);
    sbProcess[0] = new QLabel(QStringLiteral("Всього: 000 (Розмір пошти: 00000 KB)"), status);
    sbProcess[0]->setObjectName(QStringLiteral("sbProcess0"));
    sbProcess[0]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sbProcess[0]->setFixedWidth(225);
    sbProcess[1] = new QLabel(QStringLiteral("..."), status);
    sbProcess[1]->setObjectName(QStringLiteral("sbProcess1"));
    for (QLabel* l : sbProcess)
        l->setTextFormat(Qt::PlainText); // the server's words are not markup
    status->addWidget(sbProcess[0]);
    status->addWidget(sbProcess[1], 1);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(bar);
    v->addWidget(split, 1);
    v->addWidget(status);

    connect(ToolButton2, &QToolButton::clicked, this, &THeadersForm::ToolButton2Click);
    connect(ToolButton3, &QToolButton::clicked, this, &THeadersForm::ToolButton3Click);
    connect(ToolButton5, &QToolButton::clicked, this, &THeadersForm::ToolButton5Click);
    // Runs after all the widgets exist and before the loop below, which would otherwise copy the
    // untranslated captions.
    ApplyLanguage(this);
    // The toolbar shows images and hints: the language's captions become hints.
    for (QToolButton* b : {ToolButton2, ToolButton3, ToolButton5})
        b->setToolTip(b->text());

    resize(700, 450);
    // Needs the size set above. With a work area of 1920 x 1080 at 0,0 the centres are 959,539 and
    // 349,224, so the window goes to 610,315.
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

// Returns when the listing is over; meanwhile the window is filled through the observer methods.
// Empty and ConnectFailed leave nothing to choose from, so the window closes itself, while every
// other end leaves it up.
ListEnd THeadersForm::ListHeaders()
{
    show();
    QCoreApplication::processEvents();
    // The namespace is spelled out because the member of the same name hides the free function.
    const ListEnd end = mirelo::ListHeaders(*m_main->POP3, m_box, GetProfileDir(), *this);
    if (end == ListEnd::Empty || end == ListEnd::ConnectFailed)
        closeWindow();
    return end;
}

void THeadersForm::panel(int index, const QString& text)
{
    // The listing may still report after the window was closed; such texts are dropped and no
    // events are run for them.
    if (m_closed)
        return;
    sbProcess[index]->setText(text);
    QCoreApplication::processEvents();
}

void THeadersForm::addRow(const HeaderRow& row)
{
    // Giving the list as parent appends the row at once and makes the list its owner.
    auto* item = new QTreeWidgetItem(lvwNewMsg);
    for (int i = 0; i < 8; ++i)
        item->setText(i, ShownText(row.texts[i]));
    QStyle* st = style();
    const QStyle::StandardPixmap icons[4] = {QStyle::SP_FileIcon, QStyle::SP_MessageBoxInformation,
                                             QStyle::SP_DirIcon, QStyle::SP_DirOpenIcon};
    // Multipart counts 2 and new counts 1: an old plain message gets icon 0, a new multipart one 2
    // + 1 = 3, the open folder.
    item->setIcon(0, st->standardIcon(icons[(row.multipart ? 2 : 0) + (row.isNew ? 1 : 0)]));
    item->setData(0, Qt::UserRole, row.isNew);
    // Lets the row appear and a click on the close button be handled between two rows, so a long
    // listing can be stopped.
    QCoreApplication::processEvents();
}

void THeadersForm::errorBox(const QString& text)
{
    ui::ErrorBox(this, text);
}

void THeadersForm::messageBox(const QString& text)
{
    ui::PlainBox(this, text, QStringLiteral("Mirelo!"));
}

void THeadersForm::pause(int msec)
{
    QEventLoop loop;
    QTimer::singleShot(msec, &loop, &QEventLoop::quit);
    loop.exec();
}

// Moves the selected rows to the end of the other list in the order they were shown; with nothing
// selected it does nothing.
void THeadersForm::moveRows(QTreeWidget* from, QTreeWidget* to)
{
    // The order of selectedItems is not tied to the row order, hence the sort.
    QList<QTreeWidgetItem*> rows = from->selectedItems();
    std::sort(rows.begin(), rows.end(), [from](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return from->indexOfTopLevelItem(a) < from->indexOfTopLevelItem(b);
    });
    // The position is looked up afresh for each item because taking one shifts those below: after
    // row 1 is taken, the former row 3 is at 2. The taken item has no owner until the other list
    // adopts it.
    for (QTreeWidgetItem* item : rows)
        to->addTopLevelItem(from->takeTopLevelItem(from->indexOfTopLevelItem(item)));
}

void THeadersForm::ToolButton2Click()
{
    moveRows(lvwNewMsg, lvwDownMsg);
}

void THeadersForm::ToolButton3Click()
{
    moveRows(lvwDownMsg, lvwNewMsg);
}

// Downloads the lower list in one marked run, then deletes the rows left above if the box is
// checked. Both steps finish before this method returns.
void THeadersForm::ToolButton5Click()
{
    // Checked before anything is changed, because MarkedMessages and the POP3 client belong to the
    // run already going on.
    if (m_main->IsReceiveBusy()) {
        ui::ErrorBox(this, sAlreadyConn);
        return;
    }
    // The account may have moved in the list since the window opened.
    int index = -1;
    for (size_t i = 0; i < m_main->Shell().Accounts().size(); ++i)
        if (m_main->Shell().Accounts()[i].name == m_box.name)
            index = static_cast<int>(i);
    // The account is gone from the list: the window stays open and the marked set is untouched.
    if (index < 0)
        return;
    // Numbers left in the set would be downloaded along with the chosen ones.
    m_main->MarkedMessages.clear();
    for (int i = 0; i < lvwDownMsg->topLevelItemCount(); ++i)
        m_main->MarkedMessages.insert(lvwDownMsg->topLevelItem(i)->text(kNumberColumn).toInt());
    // The run expects the client to hold the account's settings already.
    m_main->SetPop3Account(index);
    // Only RunEnd::Normal passes the test below. Incomplete does not, so when the server refused
    // some messages, the rows above are kept on the server too.
    const RunReport r = m_main->ReceiveAccountMail(index, ReceiveMode::Marked);
    // After a stop or a failure nothing more is deleted on the server.
    if (EndedNormally(r.end) && chkKillAll->isChecked()) {
        // Filled from the top row down, so a position in this list is also the row's position in
        // lvwNewMsg; the removal below relies on that.
        QList<ListedMessage> left;
        for (int i = 0; i < lvwNewMsg->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = lvwNewMsg->topLevelItem(i);
            left << ListedMessage{item->text(kNumberColumn).toInt(), item->text(kIdColumn)};
        }
        // A normal run leaves the connection closed, so the client is prepared again for the
        // deletion.
        m_main->SetPop3Account(index);
        bool connected = false;
        const QList<int> gone =
            DeleteListedMessages(*m_main->POP3, m_box, GetProfileDir(), left, r.deleted > 0, *this, &connected);
        if (!connected)
            return; // the window stays open
        QList<int> sorted = gone;
        // Highest position first, so the ones still to come stay right: for rows 0 and 2, removing
        // 0 first would turn row 2 into row 1.
        std::sort(sorted.begin(), sorted.end(), std::greater<int>());
        // takeTopLevelItem gives up ownership, so the item has to be deleted here.
        for (int i : sorted)
            delete lvwNewMsg->takeTopLevelItem(i);
    }
    // Also reached after a stopped or failed run and when the box is not checked.
    closeWindow();
}

// Hides the window without destroying it. While a receive window exists the connection is left
// alone, as a run may be using it.
void THeadersForm::closeWindow()
{
    m_closed = true;
    if (m_main->POP3->isConnected() && !m_main->GetForm)
        m_main->POP3->close();
    hide();
}

// The user's own way of closing. Unlike closeWindow, it closes an open connection even while a
// receive window exists. The flag comes first, so a listing in progress sees the stop at its next
// check.
void THeadersForm::closeEvent(QCloseEvent* event)
{
    m_closed = true;
    if (m_main->POP3->isConnected())
        m_main->POP3->close();
    event->accept();
}

} // namespace mirelo
