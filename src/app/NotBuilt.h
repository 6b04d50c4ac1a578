#pragma once
#include <QList>

class QAction;

namespace mirelo {

// A command whose feature this build does not have yet: disabled, with a tip that
// says so, whatever its update rule would decide.
void MarkNotBuilt(QAction* action);
bool IsNotBuilt(const QAction* action);
// Run after the update rules: the marked ones among `actions` stay disabled with their tip.
void KeepNotBuiltDisabled(const QList<QAction*>& actions);

} // namespace mirelo
