/*
 * Builds a form of bold captions and selectable values from one table, and stores each value label
 * in its info_ member for others to fill. Until createHeaderFields() has run those members are
 * null, so ValueLabels() gives ten null pointers. The labels are children of the returned panel
 * and die with it, while the members keep the old addresses.
 */
#include "viewer/HeaderFields.h"

#include <QFormLayout>
#include <QLabel>
#include <QWidget>

namespace mirelo {

QList<QLabel*> HeaderFields::ValueLabels() const
{
    return {info_subject, info_from, info_mailer, info_to, info_date, info_reply, info_cc, info_bcc, info_org, info_frm};
}

QWidget* HeaderFields::createHeaderFields()
{
    // Made without a parent: the caller has to put it in a layout or otherwise own it.
    auto* fields = new QWidget;
    fields->setAutoFillBackground(true);
    auto* form = new QFormLayout(fields);
    form->setContentsMargins(4, 2, 4, 2);
    form->setVerticalSpacing(1);
    struct Field {
        const char* label;
        const char* caption;
        const char* value;
        // The address of the member that receives the label, so one loop can set all ten.
        QLabel** slot;
    };
    const Field rows[] = {
        {"Label1", "Тема:", "info_subject", &info_subject},
        {"Label2", "Від:", "info_from", &info_from},
        {"Label13", "Програма:", "info_mailer", &info_mailer},
        {"Label3", "Кому:", "info_to", &info_to},
        {"Label4", "Дата:", "info_date", &info_date},
        {"Label5", "Зворотня адреса:", "info_reply", &info_reply},
        {"Label7", "CC:", "info_cc", &info_cc},
        {"Label9", "BCC:", "info_bcc", &info_bcc},
        {"Label11", "Організація:", "info_org", &info_org},
        {"Label14", "Формат:", "info_frm", &info_frm},
    };
    for (const Field& f : rows) {
        auto* caption = new QLabel(QString::fromUtf8(f.caption), fields);
        caption->setObjectName(QString::fromLatin1(f.label));
        QFont bold = caption->font();
        bold.setBold(true);
        caption->setFont(bold);
        auto* value = new QLabel(QStringLiteral("---/---"), fields);
        value->setObjectName(QString::fromLatin1(f.value));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setTextFormat(Qt::PlainText); // header values are the sender's text, never markup
        // Comparing addresses picks out the info_frm row, the only one shown in navy.
        if (f.slot == &info_frm) {
            caption->setStyleSheet(QStringLiteral("color: navy"));
            value->setStyleSheet(QStringLiteral("color: navy"));
        }
        form->addRow(caption, value);
        *f.slot = value;
    }
    return fields;
}

} // namespace mirelo
