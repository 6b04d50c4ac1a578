#include "receive/TGetForm.h"

#include "app/Dialogs.h"
#include "lang/ApplyLanguage.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "net/Pop3Client.h"
#include "util/Funcs.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace mirelo {

namespace {
QLabel* label(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}
QProgressBar* bar(QWidget* parent, const char* name)
{
    auto* b = new QProgressBar(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setRange(0, 0);
    b->setValue(0);
    b->setTextVisible(false);
    return b;
}
// QProgressBar holds int; message sizes may not fit.
int clampInt(qint64 v)
{
    return int(qBound<qint64>(0, v, qint64(std::numeric_limits<int>::max())));
}
} // namespace

TGetForm::TGetForm(Pop3Client* pop3, bool* stopAllReceive, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_pop3(pop3)
    , m_stopAllReceive(stopAllReceive)
{
    setObjectName(QStringLiteral("GetForm"));
    setWindowTitle(QStringLiteral("Отримання повідомлень"));
    Label1 = label(this, "Label1", QStringLiteral("Account:"));
    lblChecks = label(this, "lblChecks", QStringLiteral("!__________!"));
    Label3 = label(this, "Label3", QStringLiteral("Статус:"));
    lblStatus = label(this, "lblStatus", QStringLiteral("!---------------!"));
    pbMail = bar(this, "pbMail");
    lblTotal = label(this, "lblTotal", QStringLiteral("-- / --"));
    lblNew = label(this, "lblNew", QStringLiteral("-- / --"));
    lblSize = label(this, "lblSize", QStringLiteral("-- / --"));
    Label2 = label(this, "Label2", QStringLiteral("Завантажується:"));
    lblCur = label(this, "lblCur", QStringLiteral("[*************]"));
    pbCurLetter = bar(this, "pbCurLetter");
    Button3 = new QPushButton(QStringLiteral("Зупинити"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button2 = new QPushButton(QStringLiteral("Зупинити всі скриньки"), this);
    Button2->setObjectName(QStringLiteral("Button2"));

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(lblChecks, 0, 1);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(lblStatus, 1, 1);
    grid->setColumnStretch(1, 1);
    auto* counts = new QHBoxLayout;
    counts->addWidget(lblTotal);
    counts->addWidget(lblNew);
    counts->addWidget(lblSize);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button3);
    buttons->addWidget(Button2);
    auto* v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addWidget(pbMail);
    v->addLayout(counts);
    v->addWidget(Label2);
    v->addWidget(lblCur);
    v->addWidget(pbCurLetter);
    v->addLayout(buttons);
    for (QLabel* l : {lblStatus, lblCur, lblChecks})
        l->setTextFormat(Qt::PlainText); // subjects and server words are not markup

    connect(Button3, &QPushButton::clicked, this, &TGetForm::Button3Click);
    connect(Button2, &QPushButton::clicked, this, &TGetForm::Button2Click);
    ApplyLanguage(this);

    resize(420, sizeHint().height());
    setFixedSize(size());
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void TGetForm::runReturned()
{
    m_runOver = true;
    if (m_closing)
        deleteLater();
}

void TGetForm::runStarted(const MailBox& box)
{
    lblChecks->setText(box.name + QStringLiteral(" (") + box.email + u')');
    show();
}

void TGetForm::status(const QString& text)
{
    lblStatus->setText(text);
    QCoreApplication::processEvents();
}

void TGetForm::serverCounts(int count, qint64 mailSize)
{
    lblTotal->setText(FormatMsg(sCntLetters, {qint64(count)}));
    lblSize->setText(FormatMsg(sAllMail, {mailSize < 0 ? QStringLiteral("?") : SizeToStr(clampInt(mailSize))}));
}

void TGetForm::newCount(int count)
{
    lblNew->setText(FormatMsg(sNew, {qint64(count)}));
    pbMail->setRange(0, qMax(count, 0));
    pbMail->setValue(0);
}

void TGetForm::processed(int done)
{
    pbMail->setValue(qMin(done, pbMail->maximum()));
}

void TGetForm::currentMessage(const QString& from, const QString& subject, qint64 size)
{
    lblCur->setText(FormatMsg(ssCurrent, {from, subject}));
    pbCurLetter->setRange(0, clampInt(size));
    pbCurLetter->setValue(0);
}

void TGetForm::bytesRead(qint64 bytes)
{
    if (bytes == 0) {
        pbCurLetter->setRange(0, 0);
        pbCurLetter->setValue(0);
        return;
    }
    pbCurLetter->setValue(qMin(clampInt(bytes), pbCurLetter->maximum()));
}

void TGetForm::stored(const QString& folderDir, const QString& name)
{
    QCoreApplication::processEvents();
    if (onStored && !m_stopped)
        onStored(folderDir, name);
}

void TGetForm::errorBox(const QString& text)
{
    ui::ErrorBox(this, text);
}

void TGetForm::pause(int msec)
{
    QEventLoop loop;
    QTimer::singleShot(msec, &loop, &QEventLoop::quit);
    loop.exec();
}

void TGetForm::finished()
{
    closeWindow();
}

void TGetForm::Button3Click()
{
    stop(false);
}

void TGetForm::Button2Click()
{
    stop(true);
}

void TGetForm::stop(bool all)
{
    m_stopped = true;
    if (m_pop3)
        m_pop3->close();
    if (m_stopAllReceive)
        *m_stopAllReceive = all;
    closeWindow();
}

void TGetForm::closeWindow()
{
    m_closing = true;
    hide();
    if (m_runOver)
        deleteLater();
}

void TGetForm::closeEvent(QCloseEvent* event)
{
    if (!m_closing)
        event->ignore();
}

} // namespace mirelo
