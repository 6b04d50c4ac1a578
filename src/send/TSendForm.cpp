#include "send/TSendForm.h"

#include "app/Dialogs.h"
#include "lang/ApplyLanguage.h"
#include "net/SmtpClient.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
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

TSendForm::TSendForm(SmtpClient* smtp, bool* stopAllSend, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_smtp(smtp)
    , m_stopAllSend(stopAllSend)
{
    setObjectName(QStringLiteral("SendForm"));
    setWindowTitle(QStringLiteral("Відправка пошти..."));
    Label1 = label(this, "Label1", QStringLiteral("Account:"));
    lblChecks = label(this, "lblChecks", QStringLiteral("!Скриня!"));
    Label3 = label(this, "Label3", QStringLiteral("Статус:"));
    lblStatus = label(this, "lblStatus", QStringLiteral("!Чогось там!"));
    pbMail = bar(this, "pbMail");
    lblTotal = label(this, "lblTotal", QStringLiteral("До відправки: ** листів."));
    lblSize = label(this, "lblSize", QStringLiteral("Розмір пошти: **\\/\\**"));
    Label2 = label(this, "Label2", QStringLiteral("Завантажується:"));
    lblCur = label(this, "lblCur", QStringLiteral("[*************]"));
    pbCurLetter = bar(this, "pbCurLetter");
    Button2 = new QPushButton(QStringLiteral("Зупинити"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button1 = new QPushButton(QStringLiteral("Зупинити всі скриньки"), this);
    Button1->setObjectName(QStringLiteral("Button1"));

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(lblChecks, 0, 1);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(lblStatus, 1, 1);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button1);
    auto* v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addWidget(pbMail);
    v->addWidget(lblTotal);
    v->addWidget(lblSize);
    v->addWidget(Label2);
    v->addWidget(lblCur);
    v->addWidget(pbCurLetter);
    v->addLayout(buttons);
    for (QLabel* l : {lblStatus, lblCur, lblChecks})
        l->setTextFormat(Qt::PlainText); // subjects and server words are not markup

    connect(Button2, &QPushButton::clicked, this, &TSendForm::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &TSendForm::Button1Click);
    ApplyLanguage(this);

    resize(380, sizeHint().height());
    setFixedSize(size());
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void TSendForm::runReturned()
{
    m_runOver = true;
    if (m_closing)
        deleteLater();
}

void TSendForm::runStarted(const QString& account, const QString& totalText, int total)
{
    lblChecks->setText(account);
    lblTotal->setText(totalText);
    pbMail->setRange(0, total);
    pbMail->setValue(0);
    show();
}

void TSendForm::messageMeasured(const QString& sizeText, qint64 bodyBytes)
{
    pbCurLetter->setRange(0, clampInt(bodyBytes));
    pbCurLetter->setValue(0);
    lblSize->setText(sizeText);
}

void TSendForm::status(const QString& text)
{
    lblStatus->setText(text);
}

void TSendForm::current(const QString& text)
{
    lblCur->setText(text);
}

void TSendForm::bytesWritten(qint64 bytes)
{
    // The count includes the header; the bar holds the body.
    pbCurLetter->setValue(qMin(clampInt(bytes), pbCurLetter->maximum()));
}

void TSendForm::sent(int count)
{
    pbMail->setValue(count);
}

void TSendForm::errorBox(const QString& text)
{
    ui::ErrorBox(this, text);
}

void TSendForm::finished()
{
    closeWindow();
}

void TSendForm::Button2Click()
{
    // An editor's own send-now connection joins here once the editor exists.
    m_stopped = true;
    // A window left up by a failed run must not stop a later run's connection.
    if (!m_runOver && m_smtp && m_smtp->isConnected())
        m_smtp->close();
    closeWindow();
}

void TSendForm::Button1Click()
{
    m_stopped = true;
    if (!m_runOver && m_smtp) {
        m_smtp->close();
        if (m_stopAllSend)
            *m_stopAllSend = true;
    }
    closeWindow();
}

void TSendForm::closeWindow()
{
    m_closing = true;
    hide();
    if (m_runOver)
        deleteLater();
}

void TSendForm::closeEvent(QCloseEvent* event)
{
    if (!m_closing)
        event->ignore();
}

} // namespace mirelo
