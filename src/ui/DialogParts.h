#pragma once
#include <QString>

#include <initializer_list>

class QDialog;
class QFormLayout;
class QHBoxLayout;
class QPushButton;
class QWidget;

namespace mirelo {

// The OK (the default) and cancel buttons a dialog ends with, under the object names its
// language table uses. A dialog that checks its fields before closing (okAccepts false)
// connects OK itself.
struct OkCancelTexts {
    QString okCaption = QStringLiteral("OK");
    QString cancelCaption = QStringLiteral("Відміна");
    const char* okName = "Button2";
    const char* cancelName = "Button1";
    bool okAccepts = true;
};
// The two buttons right-aligned in a row that is returned for the dialog's layout
// (with any note put in front).
QHBoxLayout* OkCancelRow(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel, const OkCancelTexts& texts = {});

// Rows of a form: a label with its object name and built-in text, beside its field.
struct LabelledRow {
    const char* name;
    const char* text;
    QWidget* field;
};
void AddLabelledRows(QFormLayout* form, QWidget* parent, std::initializer_list<LabelledRow> rows);

} // namespace mirelo
