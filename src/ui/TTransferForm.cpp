/*
 * Shows the progress of a mail run in a small fixed window with two bars and two stop buttons. The
 * constructor creates the widgets, and finish must follow to lay them out, translate them and fix
 * the size. The window's life hangs on two flags, one for the run having returned and one for the
 * window being told to close; it is deleted only when both are set, in whichever order that
 * happens. Until it is told to close, it ignores attempts to close it.
 */
#include "ui/TTransferForm.h"

#include "lang/ApplyLanguage.h"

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
QProgressBar* bar(QWidget* parent, const char* name)
{
    auto* b = new QProgressBar(parent);
    b->setObjectName(QString::fromLatin1(name));
    // A range of 0 to 0 makes Qt show a busy bar, until a real range is set.
    b->setRange(0, 0);
    b->setValue(0);
    b->setTextVisible(false);
    return b;
}
QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}
} // namespace

// The window flags name only a title bar, so there is no close button; stopping goes through the
// two buttons.
TTransferForm::TTransferForm(const Texts& texts, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QString::fromLatin1(texts.window));
    setWindowTitle(texts.title);
    Label1 = addLabel("Label1", QStringLiteral("Account:"));
    lblChecks = addLabel("lblChecks", texts.checks);
    Label3 = addLabel("Label3", QStringLiteral("Статус:"));
    lblStatus = addLabel("lblStatus", texts.status);
    pbMail = bar(this, "pbMail");
    lblTotal = addLabel("lblTotal", texts.total);
    lblSize = addLabel("lblSize", texts.size);
    Label2 = addLabel("Label2", QStringLiteral("Завантажується:"));
    lblCur = addLabel("lblCur", QStringLiteral("[*************]"));
    pbCurLetter = bar(this, "pbCurLetter");
    m_stopButton = button(this, texts.stopButton, QStringLiteral("Зупинити"));
    m_stopAllButton = button(this, texts.stopAllButton, QStringLiteral("Зупинити всі скриньки"));
    for (QLabel* l : {lblStatus, lblCur, lblChecks})
        l->setTextFormat(Qt::PlainText); // subjects and server words are not markup
}

QLabel* TTransferForm::addLabel(const char* name, const QString& text)
{
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// To be called once, since a widget takes only one top-level layout. counts gives the labels to
// place between the two bars and their order, side by side for Row and else one under another.
void TTransferForm::finish(const QList<QLabel*>& counts, CountsFlow flow, int width)
{
    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(lblChecks, 0, 1);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(lblStatus, 1, 1);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_stopButton);
    buttons->addWidget(m_stopAllButton);
    auto* v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addWidget(pbMail);
    if (flow == CountsFlow::Row) {
        auto* row = new QHBoxLayout;
        for (QLabel* l : counts)
            row->addWidget(l);
        v->addLayout(row);
    } else {
        for (QLabel* l : counts)
            v->addWidget(l);
    }
    v->addWidget(Label2);
    v->addWidget(lblCur);
    v->addWidget(pbCurLetter);
    v->addLayout(buttons);
    ApplyLanguage(this);

    // The height comes from the hint after translation, the width from the caller. It must precede
    // setFixedSize, which freezes whatever size the window has.
    resize(width, sizeHint().height());
    setFixedSize(size());
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

// Call this when the run no longer uses the window. If closeWindow came first, the deletion it put
// off happens now.
void TTransferForm::runReturned()
{
    m_runOver = true;
    if (m_closing)
        deleteLater();
}

// Hides the window at once but keeps the object while the run may still write to it. deleteLater
// leaves the deletion to the event loop, so a call from one of the window's own signals can
// finish.
void TTransferForm::closeWindow()
{
    m_closing = true;
    hide();
    if (m_runOver)
        deleteLater();
}

// Without this, Alt+F4 would close the window in the middle of a run.
void TTransferForm::closeEvent(QCloseEvent* event)
{
    if (!m_closing)
        event->ignore();
}

// Progress bars take int while sizes are 64-bit: 3000000000 becomes 2147483647, and a negative
// value becomes 0.
int TTransferForm::barValue(qint64 v)
{
    return int(qBound<qint64>(0, v, qint64(std::numeric_limits<int>::max())));
}

} // namespace mirelo
