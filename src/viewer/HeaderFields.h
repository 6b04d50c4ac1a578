#pragma once
#include <QList>

class QLabel;
class QWidget;

namespace mirelo {

// The header-field panel the preview pane and the view window share: the ten
// caption labels (Label1 ... Label14, the language file's names) and their value labels.
class HeaderFields
{
public:
    QLabel* info_subject = nullptr;
    QLabel* info_from = nullptr;
    QLabel* info_mailer = nullptr;
    QLabel* info_to = nullptr;
    QLabel* info_date = nullptr;
    QLabel* info_reply = nullptr;
    QLabel* info_cc = nullptr;
    QLabel* info_bcc = nullptr;
    QLabel* info_org = nullptr;
    QLabel* info_frm = nullptr;

    // The ten value labels in the order of the header panel.
    QList<QLabel*> ValueLabels() const;

protected:
    // A new panel filling its background, every value "---/---"; the caller picks the colour.
    QWidget* createHeaderFields();
};

} // namespace mirelo
