/*
 * Searches the HTML page from a small bar. Return and the down arrow search forward and the up
 * arrow backward, all through find(), which hands the text to the editor given to setEditor().
 * Closing only hides the bar, so the old text is still there, selected, at the next open().
 */
#include "editor/THTMLFindBar.h"

#include "html/HtmlEditor.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>

namespace mirelo {

THTMLFindBar::THTMLFindBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("findBar"));
    edFind = new QLineEdit(this);
    edFind->setObjectName(QStringLiteral("edFind"));
    btnPrev = new QToolButton(this);
    btnPrev->setArrowType(Qt::UpArrow);
    btnNext = new QToolButton(this);
    btnNext->setArrowType(Qt::DownArrow);
    lblNoMatch = new QLabel(QStringLiteral("Не знайдено"), this);
    lblNoMatch->setObjectName(QStringLiteral("lblNoMatch"));
    // An explicit hide keeps the label out of sight when the bar itself is shown.
    lblNoMatch->hide();
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("×"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(edFind, 1);
    layout->addWidget(btnPrev);
    layout->addWidget(btnNext);
    layout->addWidget(lblNoMatch);
    layout->addWidget(close);
    connect(edFind, &QLineEdit::returnPressed, this, [this] { find(false); });
    connect(btnNext, &QToolButton::clicked, this, [this] { find(false); });
    connect(btnPrev, &QToolButton::clicked, this, [this] { find(true); });
    connect(close, &QToolButton::clicked, this, &QWidget::hide);
    // Escape hides the bar only while the focus is in it or one of its children.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::hide, Qt::WidgetWithChildrenShortcut);
    Q_UNUSED(esc);
}

void THTMLFindBar::open()
{
    show();
    edFind->setFocus();
    edFind->selectAll();
}

bool THTMLFindBar::find(bool backward)
{
    // Without an editor or with an empty box no search runs and the result is false. An empty box
    // also keeps the label hidden.
    const bool found = m_editor && !edFind->text().isEmpty() && m_editor->findText(edFind->text(), backward);
    lblNoMatch->setVisible(!found && !edFind->text().isEmpty());
    return found;
}

} // namespace mirelo
