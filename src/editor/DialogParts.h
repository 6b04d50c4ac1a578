#pragma once
#include <QDialogButtonBox>
#include <QString>

#include <initializer_list>

class QDialog;

class QFormLayout;
class QWidget;

namespace mirelo {

// The "OK" (default) and "Відміна" buttons the editor's small dialogs end with,
// under the object names their language tables use.
QDialogButtonBox* OkCancelButtons(QDialog* dialog, const QString& okName, const QString& cancelName);

// Rows of a form: a label with its object name and built-in text, beside its field.
struct LabelledRow {
    const char* name;
    const char* text;
    QWidget* field;
};
void AddLabelledRows(QFormLayout* form, QWidget* parent, std::initializer_list<LabelledRow> rows);

} // namespace mirelo
