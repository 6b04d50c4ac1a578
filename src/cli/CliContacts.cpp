// contacts, contacts-import, contacts-export: the address book and vCard files.
#include "cli/CliCommands.h"

#include "addressbook/AddressBook.h"
#include "addressbook/VCard.h"
#include "util/WholeFile.h"

#include <QFile>
#include <QTextStream>

namespace mirelo::cli {

namespace {

// The address book's rows as the window would show them.
void loadContacts(const QString& profile, AddressBook& book)
{
    book.SetLines(ReadContactsFile(ContactsFilePath(profile)));
}

} // namespace

int cmdContacts(const QString& profile)
{
    AddressBook book;
    loadContacts(profile, book);
    for (int i = 0; i < book.count(); ++i) {
        // Works on a copy, so the book keeps its tabs. A tab inside a field would look like a
        // column break: "a\tb" is printed as "a b", and a line has at most kFieldCount columns.
        QStringList fields = book.contact(i).fields.mid(0, Contact::kFieldCount);
        for (QString& f : fields)
            f.replace(u'\t', u' ');
        out() << fields.join(u'\t') << '\n';
    }
    return 0;
}

int cmdContactsImport(const QString& profile, const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        err() << "mirelo-cli: cannot read \"" << file << "\": " << in.errorString() << '\n';
        return 1;
    }
    const QList<Contact> cards = ReadVCards(in.readAll());
    AddressBook book;
    loadContacts(profile, book);
    // The count can be lower than the number of cards read, which is why the summary gives both.
    const int added = book.AddNewContacts(cards);
    QString error;
    // The whole book is written back, old rows and new, even when nothing was added.
    if (!WriteContactsFile(ContactsFilePath(profile), book.Lines(), &error))
        return failed(error);
    err() << file << ": " << cards.size() << " contact(s) read, " << added << " added\n";
    return 0;
}

int cmdContactsExport(const QString& profile, const QString& file)
{
    AddressBook book;
    loadContacts(profile, book);
    QString error;
    // The vCard text is complete in memory before the file is touched; success prints nothing.
    if (!WriteWholeFile(file, WriteVCards(book.contacts()), &error, ExistingFile::Users))
        return failed(error);
    return 0;
}

} // namespace mirelo::cli
