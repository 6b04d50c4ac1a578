#pragma once
#include "editor/THTMLTableDialog.h"

namespace mirelo {

// Table properties, "HTML таблиця - параметри".
class THTMLTableSmDialog : public QDialog, public TableDialogParts
{
    Q_OBJECT
public:
    explicit THTMLTableSmDialog(QWidget* parent = nullptr);
};

} // namespace mirelo
