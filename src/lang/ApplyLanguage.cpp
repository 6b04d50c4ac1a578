/*
 * Pushes translated texts into the controls of a window that is already built. The window's class
 * name selects the rows from lang::ReadWindowTexts, and each row names a child object, a kind of
 * target and, for tabs, columns and items, an index. The kind picks the setter, which then tests
 * the object's real type. A row whose control is absent or of an unsuitable type, or whose index
 * is past the end, is skipped without a report.
 */
#include "lang/ApplyLanguage.h"

#include "lang/LangTables.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>

namespace mirelo {

namespace {
// The QWidget test must stay last: menus, labels, buttons and group boxes are widgets too, and an
// earlier test would give them a window title instead of their visible text.
void setCaption(QObject* o, const QString& text)
{
    if (auto* a = qobject_cast<QAction*>(o))
        a->setText(text);
    else if (auto* m = qobject_cast<QMenu*>(o))
        m->setTitle(text);
    else if (auto* l = qobject_cast<QLabel*>(o))
        l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(o))
        b->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(o))
        g->setTitle(text);
    else if (auto* w = qobject_cast<QWidget*>(o))
        w->setWindowTitle(text);
}

// index counts from 0 and must not be negative. With three entries, 2 sets the last one and 3 does
// nothing.
void setItem(QObject* o, int index, const QString& text)
{
    if (auto* c = qobject_cast<QComboBox*>(o)) {
        if (index < c->count())
            c->setItemText(index, text);
    } else if (auto* g = qobject_cast<QGroupBox*>(o)) {
        // A radio group: its buttons in creation order.
        const QList<QRadioButton*> buttons = g->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
        if (index < buttons.size())
            buttons[index]->setText(text);
    }
}

void setColumn(QObject* o, int index, const QString& text)
{
    // QTreeWidget is itself a QAbstractItemView, so it has to be tested before the general case.
    if (auto* t = qobject_cast<QTreeWidget*>(o)) {
        if (index < t->columnCount())
            t->headerItem()->setText(index, text);
    } else if (auto* v = qobject_cast<QAbstractItemView*>(o)) {
        // A view has no model until one is set, so headers are only translated if the model is
        // attached before this runs.
        if (v->model() && index < v->model()->columnCount())
            v->model()->setHeaderData(index, Qt::Horizontal, text);
    }
}
} // namespace

void ApplyLanguage(QWidget* window)
{
    if (!window)
        return;
    // metaObject() is virtual, so a call from a constructor sees the class whose constructor is
    // running, not a class derived from it.
    QString cls = QString::fromLatin1(window->metaObject()->className());
    // For "mirelo::TMainForm" the last colon is at 7, so the name starts at 8. Without a colon
    // lastIndexOf gives -1, and mid(0) keeps the whole name.
    cls = cls.mid(cls.lastIndexOf(u':') + 1); // without the namespace
    const auto texts = lang::ReadWindowTexts(cls);
    for (const lang::LangText& t : texts) {
        const lang::LangEntry& e = *t.entry;
        // Handled before the lookup because findChild searches only descendants and would not
        // return the window itself.
        if (e.target == lang::LangTarget::WindowCaption) {
            window->setWindowTitle(t.value);
            continue;
        }
        // Matches by objectName at any depth, so renaming a control detaches its texts.
        QObject* o = window->findChild<QObject*>(QString::fromLatin1(e.control));
        if (!o)
            continue;
        switch (e.target) {
        case lang::LangTarget::Caption:
            setCaption(o, t.value);
            break;
        case lang::LangTarget::Tab:
            if (auto* tabs = qobject_cast<QTabWidget*>(o); tabs && e.index < tabs->count())
                tabs->setTabText(e.index, t.value);
            break;
        case lang::LangTarget::Column:
            setColumn(o, e.index, t.value);
            break;
        case lang::LangTarget::Item:
            setItem(o, e.index, t.value);
            break;
        case lang::LangTarget::Hint:
            if (auto* w = qobject_cast<QWidget*>(o))
                w->setToolTip(t.value);
            else if (auto* a = qobject_cast<QAction*>(o))
                a->setToolTip(t.value);
            break;
        // Already dealt with above the switch; listed so that the switch names this value too.
        case lang::LangTarget::WindowCaption:
            break;
        }
    }
}

} // namespace mirelo
