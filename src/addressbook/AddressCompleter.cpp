/*
 * Offers address book matches while an address row is being edited and puts the chosen one into
 * the text. Each edit cuts out the piece between the last comma and the cursor, asks the book for
 * matches and refreshes the popup's model. A pick works out the piece again from the current text
 * and cursor, since nothing is remembered between the two handlers.
 */
#include "addressbook/AddressCompleter.h"

#include "addressbook/AddressBook.h"
#include "addressbook/TAdBookForm.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QStringListModel>

namespace mirelo {

namespace {
constexpr int kOffered = 20;

// Where the address being typed starts: after the last "," before the cursor.
qsizetype addressStart(const QString& text, qsizetype cursor)
{
    // For "a@x, bo" with the cursor at 7 the comma is at 3, so the address starts at 4 and the
    // blank is trimmed later.
    const qsizetype comma = text.lastIndexOf(u',', cursor - 1);
    return comma < 0 ? 0 : comma + 1;
}
} // namespace

QCompleter* AttachAddressCompleter(QLineEdit* edit)
{
    auto* model = new QStringListModel(edit);
    auto* completer = new QCompleter(model, edit);
    completer->setObjectName(QStringLiteral("addressCompleter"));
    // The book has already chosen what matches; the popup shows it as it is.
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setMaxVisibleItems(10);
    // Attached with setWidget, not QLineEdit::setCompleter, which would replace the whole row with
    // the pick.
    completer->setWidget(edit);

    QObject::connect(edit, &QLineEdit::textEdited, completer, [edit, completer, model](const QString& text) {
        const AddressBook* book = AdBookForm ? AdBookForm->Book : nullptr;
        const qsizetype cursor = edit->cursorPosition();
        const QString typed = text.mid(addressStart(text, cursor), cursor - addressStart(text, cursor)).trimmed();
        const QStringList offers = book && !typed.isEmpty() ? book->Complete(typed, kOffered) : QStringList();
        model->setStringList(offers);
        if (offers.isEmpty()) {
            completer->popup()->hide();
            return;
        }
        completer->complete();
    });
    QObject::connect(completer, qOverload<const QString&>(&QCompleter::activated), edit, [edit](const QString& chosen) {
        const QString text = edit->text();
        const qsizetype cursor = edit->cursorPosition();
        const qsizetype start = addressStart(text, cursor);
        qsizetype end = text.indexOf(u',', cursor);
        if (end < 0)
            end = text.size();
        const QString before = text.left(start);
        const QString lead = start > 0 ? QStringLiteral(" ") : QString();
        const QString after = text.mid(end);
        // With the cursor after "bo" in "a@x, bo, c@y", the parts are "a@x,", a blank, the pick
        // and ", c@y". setText does not emit textEdited, so the popup stays closed.
        edit->setText(before + lead + chosen + after);
        edit->setCursorPosition(int(before.size() + lead.size() + chosen.size()));
    });
    return completer;
}

} // namespace mirelo
