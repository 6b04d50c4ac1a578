/*
 * Marks an action with a dynamic property, so that a later pass over any list of actions can pick
 * out the marked ones and disable them again.
 */
#include "app/NotBuilt.h"

#include "lang/Lang.h"

#include <QAction>

namespace mirelo {

namespace {
const char* const kNotBuilt = "mireloNotBuilt";
}

void MarkNotBuilt(QAction* action)
{
    action->setProperty(kNotBuilt, true);
    KeepNotBuiltDisabled({action});
}

bool IsNotBuilt(const QAction* action)
{
    // An action that was never marked has no such property; the invalid variant it returns reads
    // as false.
    return action->property(kNotBuilt).toBool();
}

void KeepNotBuiltDisabled(const QList<QAction*>& actions)
{
    for (QAction* a : actions) {
        if (!IsNotBuilt(a))
            continue;
        a->setEnabled(false);
        if (a->toolTip() != sNotBuilt) {
            a->setToolTip(sNotBuilt);
            a->setStatusTip(sNotBuilt);
        }
    }
}

} // namespace mirelo
