// The address book window, its contact dialog, pick mode into real editor
// windows and the address rows' completion, offscreen.
#include "GuiTestUtil.h"
#include "TestUtil.h"
#include "addressbook/AddressBook.h"
#include "addressbook/TAdBookForm.h"
#include "addressbook/TContactDialog.h"
#include "addressbook/VCard.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "ui/Dialogs.h"
#include "app/TMainForm.h"
#include "app/TOptionsForm.h"
#include "lang/LangTables.h"
#include "editor/TEditMsgForm.h"
#include "lang/Lang.h"
#include "util/IniFile.h"
#include "util/Paths.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QGroupBox>
#include <QMenu>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <cmath>

#include <memory>

using namespace mirelo;
using testutil::readFile;
using testutil::writeFile;

namespace {
// Column 1 of the header grid holds a container widget with the button and the edit inside. The
// rows used here are 0 for the subject, 1 for To, 2 for CC and 3 for BCC.
QToolButton* addressButton(TEditMsgForm* e, int row)
{
    return e->vleHeaders->cellWidget(row, 1)->findChild<QToolButton*>();
}

// Works for the subject row too, which addressRowsCompleteFromTheBook uses to check that it has no
// completer.
QLineEdit* addressEdit(TEditMsgForm* e, int row)
{
    return e->vleHeaders->cellWidget(row, 1)->findChild<QLineEdit*>();
}

// WCAG contrast of two colours: 1 the same, 21 black on white.
double contrast(const QColor& a, const QColor& b)
{
    // Relative luminance from 0 to 1. The three weights add up to 1, and green counts most because
    // the eye is most sensitive to it.
    const auto luminance = [](const QColor& c) {
        // Undoes the sRGB gamma before weighting, since luminance adds up only in linear light. A
        // channel of 0.5 becomes about 0.214.
        const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    // The larger luminance goes on top, so the order of the arguments does not matter. White
    // against a grey of 0.5 gives 1.05 / 0.264, about 4.0, just short of the 4.5 the test asks
    // for.
    return (qMax(x, y) + 0.05) / (qMin(x, y) + 0.05);
}

// The contrast of a row's text with its background: the most frequent colour of
// the cell is the background, the one standing out most from it the text.
double rowContrast(QTreeView* view, const QModelIndex& index)
{
    // The viewport is grabbed, not the whole view, because visualRect() answers in viewport
    // coordinates.
    const QImage shot = view->viewport()->grab().toImage();
    // Two pixels are cut from each side to keep borders and a focus frame out of the count. The
    // intersection with the image keeps pixel() within its bounds when a row is partly scrolled
    // out of view.
    const QRect cell = view->visualRect(index).adjusted(2, 2, -2, -2) & shot.rect();
    QHash<QRgb, int> counts;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            ++counts[shot.pixel(x, y)];
    QRgb background = 0;
    // The start value 0 is a fully transparent colour that an opaque grab does not contain.
    // counts.value() then gives 0 for it, and the first colour met takes its place.
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > counts.value(background))
            background = it.key();
    double best = 1;
    // Smoothed edges of letters have colours between text and background, so the largest contrast
    // belongs to the full text colour. A cell without any text gives 1, which fails the test's
    // limit.
    for (auto it = counts.begin(); it != counts.end(); ++it)
        best = qMax(best, contrast(QColor(background), QColor(it.key())));
    return best;
}

// processEvents() alone leaves deleteLater() requests waiting when no event loop runs around it,
// so those are sent explicitly first. Afterwards closed windows that asked for deletion are gone.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}
} // namespace

// The tests share one profile directory, and cleanup() brings it and the open windows back to a
// known state after each test and data row. Hooks such as ExecContactDialog and ChooseImportFile
// stand in for modal dialogs, which would otherwise block the test.
class TestAdBookForm : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    // Used as a bare prefix, as in m_profile + "config".
    QString m_profile;
    QStringList m_boxes;

    // The caller does not own the window. Editors still open at the end of a test are closed by
    // cleanup(), so a failed check that leaves a test early does not pass its editor on to the
    // next one.
    TEditMsgForm* newEditor()
    {
        auto* e = new TEditMsgForm;
        e->KeepGeometry = true;
        e->show();
        return e;
    }

private Q_SLOTS:
    void initTestCase()
    {
        SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR"));
        m_profile = guitest::useProfile(m_tmp);
        guitest::answerBoxes(&m_boxes, QMessageBox::No);
        ResetMessageStrings();
    }

    void cleanup()
    {
        // topLevelWidgets() returns a copy of the list, so closing windows inside the loop does
        // not disturb it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* e = qobject_cast<TEditMsgForm*>(w))
                e->close();
        settle();
        // Forms write their geometry to this file when they are destroyed. Left in place, it would
        // change the default sizes geometryAndColumnsKept expects.
        QFile::remove(m_profile + "config");
        m_boxes.clear();
    }

    // Steps: new, select:N, edit:f0|f1|...|f6, ask (the editor's To button),
    // close, show, paste, restart (destroy the window, make it again from its lines).
    void contactCases_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("steps");
        // The expected lines, compared twice: with contacts.list when a step changed something,
        // and with the string list the form was made from.
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("insertEnabled");
        QTest::addColumn<bool>("shown");
        // What a new contact looks like before it is edited. Each of the seven fields ends with a
        // semicolon, so a name alone is followed by seven of them.
        const QString noName = QStringLiteral("<без ім'я>;;;;;;;");
        QTest::newRow("name;mail;;;;;; round trip")
            << QStringList{"Bob;bob@example.org;;;;;;"} << QStringList{"restart"}
            << QStringList{"Bob;bob@example.org;;;;;;"} << "" << false << false;
        // The semicolon separates fields on a line, so "Eve; Jr" must be stored as "Eve, Jr". Kept
        // as typed, "Jr" would become the e-mail after the restart and push every later field one
        // column on.
        QTest::newRow("';' typed in a name keeps every field in its column on reload")
            << QStringList{} << QStringList{"new", "select:0", "edit:Eve; Jr|eve@example.org|web||||", "restart"}
            << QStringList{"Eve, Jr;eve@example.org;web;;;;;"} << "" << false << false;
        QTest::newRow("two new contacts") << QStringList{} << QStringList{"new", "new"}
                                          << QStringList{noName, noName} << "" << false << false;
        // Row 0 is renamed from Anna to Zoia and so has to end up after Borys.
        QTest::newRow("edited name moves to its sorted place")
            << QStringList{"Anna;a@x;;;;;;", "Borys;b@x;;;;;;"} << QStringList{"select:0", "edit:Zoia|z@x|||||"}
            << QStringList{"Borys;b@x;;;;;;", "Zoia;z@x;;;;;;"} << "" << false << false;
        // Message boxes are set up in initTestCase to be answered with No, so a confirmation
        // question would leave Borys in the list and fail this row.
        QTest::newRow("delete at once")
            << QStringList{"Anna;a@x;;;;;;", "Borys;b@x;;;;;;"} << QStringList{"select:1", "delete"}
            << QStringList{"Anna;a@x;;;;;;"} << "" << false << false;
        QTest::newRow("empty e-mail pick writes the name and <>")
            << QStringList{"Ann;;;;;;;"} << QStringList{"ask", "select:0", "paste"} << QStringList{"Ann;;;;;;;"}
            << "\"Ann\" <>" << false << false;
        // The first paste hides the window and ends pick mode. After "show" the second paste meets
        // a disabled action, so Bob does not reach the editor and the window stays visible.
        QTest::newRow("after a pick Insert is disabled until the editor asks again")
            << QStringList{"Ann;ann@example.org;;;;;;", "Bob;bob@example.org;;;;;;"}
            << QStringList{"ask", "select:0", "paste", "show", "select:1", "paste"}
            << QStringList{"Ann;ann@example.org;;;;;;", "Bob;bob@example.org;;;;;;"} << "\"Ann\" <ann@example.org>"
            << false << true;
        // Closing only hides the window. The pending request from the editor survives it, so
        // Insert is enabled as soon as a row is selected.
        QTest::newRow("closing and showing again keeps pick mode")
            << QStringList{"Ann;ann@example.org;;;;;;"} << QStringList{"ask", "close", "show", "select:0"}
            << QStringList{"Ann;ann@example.org;;;;;;"} << "" << true << true;
        QTest::newRow("no pick mode, no Insert")
            << QStringList{"Ann;ann@example.org;;;;;;"} << QStringList{"show", "select:0", "paste"}
            << QStringList{"Ann;ann@example.org;;;;;;"} << "" << false << true;
    }
    void contactCases()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, written);
        QFETCH(QString, to);
        QFETCH(bool, insertEnabled);
        QFETCH(bool, shown);
        TEditMsgForm* editor = newEditor();
        // The form works on this list by reference and writes its rows back when destroyed. It
        // must be a copy, so that the test data stays as fetched, and it must outlive the form.
        QStringList contactLines = lines;
        // A file left by the previous row would spoil the later check that contacts.list exists
        // only when something changed.
        QFile::remove(m_profile + "contacts.list");
        auto form = std::make_unique<TAdBookForm>(contactLines);
        // The global pointer has to follow the newest form, since the editor's To button has no
        // other link to the window made here.
        QCOMPARE(AdBookForm.data(), form.get());
        for (const QString& step : steps) {
            if (step == u"new") {
                form->actNew->trigger();
            } else if (step.startsWith(u"select:")) {
                form->SelectRow(step.mid(7).toInt());
            } else if (step.startsWith(u"edit:")) {
                const QStringList fields = step.mid(5).split(u'|');
                // Replaces running the modal dialog: it fills in the fields and accepts. It refers
                // to fields, a local of this branch, so the edit has to be triggered before the
                // branch ends.
                form->ExecContactDialog = [&](TContactDialog& d) {
                    Contact c;
                    // value() gives an empty string past the end of the list, so a step may name
                    // fewer than seven fields.
                    for (int i = 0; i < Contact::kFieldCount; ++i)
                        c.fields[i] = fields.value(i);
                    d.SetContact(c);
                    return int(QDialog::Accepted);
                };
                // trigger() does nothing on a disabled action, so the enabled state must be
                // brought up to date with the selection first.
                form->UpdateActions();
                form->actEdit->trigger();
            } else if (step == u"delete") {
                form->UpdateActions();
                form->actDel->trigger();
            } else if (step == u"ask") {
                // A pick goes to the editor that is active, so the asking editor is activated
                // before its button is clicked.
                QApplication::setActiveWindow(editor);
                addressButton(editor, 1)->click();
                QVERIFY(form->isVisible());
            } else if (step == u"close") {
                form->actClose->trigger();
            } else if (step == u"show") {
                form->show();
            } else if (step == u"paste") {
                form->UpdateActions();
                form->actPasteInField->trigger();
            } else if (step == u"restart") {
                // The old form must be gone before the new one is made, because its destructor
                // writes the rows into contactLines. Assigning in one step would build the new
                // form first, from the old lines.
                form.reset();
                form = std::make_unique<TAdBookForm>(contactLines);
            }
        }
        form->UpdateActions();
        QCOMPARE(form->actPasteInField->isEnabled(), insertEnabled);
        QCOMPARE(form->isVisible(), shown);
        QCOMPARE(editor->HeaderValue(seTo), to);
        // A change is on disk at once, not only when the program ends; no change writes nothing.
        const bool changed = std::any_of(steps.begin(), steps.end(), [](const QString& s) {
            // Only these three kinds of step alter the book. Selecting, showing, picking and
            // restarting must leave the disk alone.
            return s == u"new" || s == u"delete" || s.startsWith(u"edit:");
        });
        QCOMPARE(QFile::exists(m_profile + "contacts.list"), changed);
        if (changed) {
            AddressBook reread;
            // The file is parsed again through AddressBook, so the comparison is about contacts
            // and not about line endings.
            reread.SetLines(ReadContactsFile(m_profile + "contacts.list"));
            QCOMPARE(reread.Lines(), written);
        }
        // Destroying the form writes its rows back, which the next line checks. This holds for
        // rows without a change too, where the lines must come back as they were given.
        form.reset();
        QCOMPARE(contactLines, written);
    }

    void actionsFollowTheSelectionAndTheStatusBarCounts()
    {
        QStringList lines{"Ann;ann@example.org;;;;;;", "Bob;bob@example.org;;;;;;"};
        TAdBookForm form(lines);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.actNew->isEnabled());
        QVERIFY(form.actClose->isEnabled());
        QVERIFY(!form.actDel->isEnabled());
        QVERIFY(!form.actEdit->isEnabled());
        QVERIFY(!form.actCopyMailBuffer->isEnabled());
        QCOMPARE(form.sbCount->text(), sTotalRecs + "2");
        form.SelectRow(1);
        // UpdateActions() is not called here, unlike in the other tests: selecting a row in the
        // visible window has to enable the actions by itself.
        QVERIFY(form.actDel->isEnabled() && form.actEdit->isEnabled() && form.actCopyMailBuffer->isEnabled());
        form.actCopyMailBuffer->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("bob@example.org"));
        // The new contact sorts ahead of Ann because its name begins with "<", so it becomes row
        // 0, the row edited below.
        form.actNew->trigger();
        QCOMPARE(form.sbCount->text(), sTotalRecs + "3");
        // Cancel in the contact dialog changes nothing.
        form.SelectRow(0);
        // The dialog is changed and then rejected. The name at row 0 must still be the
        // placeholder, which shows that the contact is updated only on acceptance.
        form.ExecContactDialog = [](TContactDialog& d) {
            d.edPIB->setText("Changed");
            return int(QDialog::Rejected);
        };
        form.UpdateActions();
        form.actEdit->trigger();
        QCOMPARE(form.Book->contact(0).field(Contact::Name), QStringLiteral("<без ім'я>"));
    }

    // The selected row reads as well as any other, with the list focused or not.
    void selectedRowIsReadable()
    {
        QStringList lines{"Ann Lee;ann@example.org;;;;;;", "Bob Stone;bob@example.org;;;;;;"};
        TAdBookForm form(lines);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Row 0 is the selected row and row 1 the ordinary one for comparison.
        form.SelectRow(0);
        for (bool focused : {true, false}) {
            if (focused)
                form.lvwList->setFocus();
            else
                form.lvwList->clearFocus();
            // Lets the focus change take effect before the cells are grabbed. The palette may use
            // other selection colours without focus, which is why both states are measured.
            QCoreApplication::processEvents();
            const double selected = rowContrast(form.lvwList, form.Book->index(0, 0));
            const double plain = rowContrast(form.lvwList, form.Book->index(1, 0));
            // 4.5 is the WCAG AA minimum for normal text. Only the selected row is held to it; the
            // plain row's value is there to help read a failure.
            QVERIFY2(selected >= 4.5, qPrintable(QString("selected %1, plain %2, focused %3").arg(selected).arg(plain).arg(focused)));
        }
    }

    void pickGoesIntoTheEditorActivatedLast()
    {
        TEditMsgForm* first = newEditor();
        TEditMsgForm* second = newEditor();
        QStringList lines{"Ann;ann@example.org;;;;;;"};
        TAdBookForm form(lines);
        QApplication::setActiveWindow(first);
        // Opens pick mode for CC from the first editor. The field is remembered by the form, while
        // the target editor is decided only when the contact is inserted.
        addressButton(first, 2)->click(); // CC
        QCOMPARE(form.PickField, seCC);
        QApplication::setActiveWindow(second);
        // Activation is reported through events, so the test waits until the second editor is
        // known as the active one. Inserting earlier could still reach the first.
        QTRY_COMPARE(ActiveEditor.data(), second);
        form.SelectRow(0);
        form.UpdateActions();
        form.actPasteInField->trigger();
        // The pick keeps the field asked for, CC, but lands in the second editor. The first one,
        // which asked, stays empty.
        QCOMPARE(second->HeaderValue(seCC), QStringLiteral("\"Ann\" <ann@example.org>"));
        QCOMPARE(first->HeaderValue(seCC), QString());
        QVERIFY(!form.isVisible());
    }

    void pickNeverReachesAClosedEditor()
    {
        TEditMsgForm* asking = newEditor();
        TEditMsgForm* other = newEditor();
        QStringList lines{"Ann;ann@example.org;;;;;;"};
        TAdBookForm form(lines);
        QApplication::setActiveWindow(asking);
        addressButton(asking, 3)->click(); // BCC
        QVERIFY(form.PickMode);
        // Close and settle() together make sure that the asking editor is really gone before
        // another one becomes active.
        asking->close();
        settle();
        QApplication::setActiveWindow(other);
        form.SelectRow(0);
        form.UpdateActions();
        // Pick mode belonged to the closed editor, so the action is off although a row is selected
        // and another editor is open and active.
        QVERIFY(!form.actPasteInField->isEnabled());
        // Triggered all the same, to show that nothing reaches the other editor's BCC. The status
        // bar has to hold a message, and the window stays open since no pick took place.
        form.actPasteInField->trigger();
        QCOMPARE(other->HeaderValue(seBCC), QString());
        QVERIFY(!form.statusBar()->currentMessage().isEmpty());
        QVERIFY(form.isVisible());
    }

    void geometryAndColumnsKept()
    {
        QStringList lines;
        {
            TAdBookForm form(lines);
            // With no config file, which cleanup() removes after each test, the columns have their
            // default widths.
            QCOMPARE(form.lvwList->header()->sectionSize(0), 150);
            QCOMPARE(form.lvwList->header()->sectionSize(3), 75);
            form.move(40, 50);
            form.resize(600, 300);
            // Column 1 gets a width unlike the default. The end of this block destroys the form,
            // and that is what writes the config read below.
            form.lvwList->header()->resizeSection(1, 222);
        }
        IniFile config(m_profile + "config");
        // The fallbacks here differ from the expected values, as does the true given for Maxi, so
        // a key that was not written fails the check.
        QCOMPARE(config.readInteger("Pos_AdBook", "Left", 0), 40);
        QCOMPARE(config.readInteger("Pos_AdBook", "Top", 0), 50);
        QCOMPARE(config.readInteger("Pos_AdBook", "Width", 0), 600);
        QCOMPARE(config.readInteger("Pos_AdBook", "ColWidth1", 0), 222);
        QCOMPARE(config.readBool("Pos_AdBook", "Maxi", true), false);
        {
            TAdBookForm form(lines);
            QCOMPARE(form.lvwList->header()->sectionSize(1), 222);
            QCOMPARE(form.pos(), QPoint(40, 50));
            form.show();
            // Maximized and then destroyed at the end of the block. This must store the maximized
            // state without replacing the normal size.
            form.showMaximized();
            QTRY_VERIFY(form.isMaximized());
        }
        IniFile after(m_profile + "config");
        QCOMPARE(after.readBool("Pos_AdBook", "Maxi", false), true);
        QCOMPARE(after.readInteger("Pos_AdBook", "Width", 0), 600); // the normal bounds stay
        {
            TAdBookForm form(lines);
            // Checked before show(), so the state must come from the constructor reading the
            // config.
            QVERIFY(form.windowState() & Qt::WindowMaximized);
            form.show();
            form.showNormal();
            // Leaving the maximized state must give back 600 by 300 from the first block, carried
            // through two saves. The resize comes through events, hence the retrying comparison.
            QTRY_COMPARE(form.size(), QSize(600, 300));
        }
    }

    void addressRowsCompleteFromTheBook()
    {
        QStringList lines{"Ann Lee;ann@example.org;;;;;;", QStringLiteral("Петро Іваненко;petro@example.org;;;;;;"),
                          "Bob;bob@example.org;;;;;;"};
        // Never shown, but it must exist while typing: the completion takes its contacts from this
        // form's book.
        TAdBookForm form(lines);
        TEditMsgForm* editor = newEditor();
        QApplication::setActiveWindow(editor);
        QLineEdit* to = addressEdit(editor, 1);
        auto* completer = to->findChild<QCompleter*>("addressCompleter");
        QVERIFY(completer);
        to->setFocus();
        // An address is already there, and the comma makes the completer look only at what follows
        // it. setText() does not count as typing, so the popup does not open yet.
        to->setText("bob@example.org, ");
        to->setCursorPosition(to->text().size());
        for (const QChar c : QStringLiteral("іВан")) // typed as a keyboard would, case mixed
            QTest::sendKeyEvent(QTest::Click, to, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTRY_VERIFY(completer->popup()->isVisible());
        // The typed letters match the start of the second word of a name, whatever their case.
        // Neither Ann Lee nor Bob fits, so one row is left.
        QCOMPARE(completer->completionModel()->rowCount(), 1);
        QCOMPARE(completer->completionModel()->index(0, 0).data().toString(),
                 QStringLiteral("\"Петро Іваненко\" <petro@example.org>"));
        // Stands in for choosing the row in the popup. Only the part after the comma is replaced;
        // the address before it must survive.
        Q_EMIT completer->activated(completer->completionModel()->index(0, 0).data().toString());
        QCOMPARE(to->text(), QStringLiteral("bob@example.org, \"Петро Іваненко\" <petro@example.org>"));
        // The subject row completes nothing.
        QVERIFY(!addressEdit(editor, 0)->findChild<QCompleter*>("addressCompleter"));
    }

    void vcardImportAndExportFromTheMenu()
    {
        const QString in = m_tmp.filePath("in.vcf");
        // One card is new and the other repeats the Ann already in the book, and the two have
        // different vCard versions.
        writeFile(in, QStringLiteral("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Олена\r\nEMAIL:olena@example.org\r\nEND:VCARD\r\n"
                                     "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nEMAIL:ann@example.org\r\nEND:VCARD\r\n")
                          .toUtf8());
        QStringList lines{"Ann;ann@example.org;;;;;;"};
        TAdBookForm form(lines);
        // Takes the place of the file dialog. The lambda refers to the local path, which lives
        // until the test ends.
        form.ChooseImportFile = [&] { return in; };
        form.actImportVCard->trigger();
        // One contact plus two cards makes two, not three, because Ann is recognised as already
        // present.
        QCOMPARE(form.Book->count(), 2);
        QCOMPARE(form.statusBar()->currentMessage(), FormatMsg(sVCardRead, {in, qint64(2), qint64(1)}));
        QVERIFY(form.statusBar()->currentMessage().startsWith(in + u':'));
        const QString out = m_tmp.filePath("out.vcf");
        form.ChooseExportFile = [&] { return out; };
        form.UpdateActions();
        form.actExportVCard->trigger();
        QCOMPARE(form.statusBar()->currentMessage(), FormatMsg(sVCardWritten, {out, qint64(2)}));
        // The written file is read back with the parser, so the check does not depend on how the
        // cards are laid out. Ann comes first and the Cyrillic name second, in the order of the
        // book.
        const QList<Contact> back = ReadVCards(readFile(out));
        QCOMPARE(back.size(), 2);
        QCOMPARE(back[1].field(Contact::Name), QStringLiteral("Олена"));
    }

    // Every text the language file gives these windows lands on its control
    // (English file: each shows its English default).
    void languageReachesEveryControl_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("address book") << "TAdBookForm";
        QTest::newRow("contact dialog") << "TContactDialog";
        QTest::newRow("options dialog") << "TOptionsForm";
    }
    void languageReachesEveryControl()
    {
        QFETCH(QString, window);
        // Set before the window is made, so the texts checked below are those its constructor
        // gives to the controls.
        SetLangFile("english.lng");
        // Declared before the window and so destroyed after it: the address book form writes its
        // rows back into this list in its destructor.
        QStringList lines;
        std::unique_ptr<QWidget> w;
        if (window == u"TAdBookForm")
            w = std::make_unique<TAdBookForm>(lines);
        else if (window == u"TContactDialog")
            w = std::make_unique<TContactDialog>();
        else
            w = std::make_unique<TOptionsForm>();
        int checked = 0;
        // The table holds entries for all windows, so those of other windows are skipped.
        for (const lang::LangEntry& e : lang::LangEntries()) {
            if (window != QLatin1String(e.window))
                continue;
            const QString want = QString::fromUtf8(e.englishDefault);
            QString got;
            // A caption belongs to the window itself, so there is no control to look up.
            if (e.target == lang::LangTarget::WindowCaption) {
                got = w->windowTitle();
            } else {
                QObject* o = w->findChild<QObject*>(QLatin1String(e.control));
                // A control named in the table but missing from the window fails here, with its
                // name as the message.
                QVERIFY2(o, e.control);
                // Where a control has several texts, the entry's index picks the tab or the
                // column. A group box serves two purposes: an Item entry means one of its direct
                // radio buttons, any other its title, so the Item case has to be tried first.
                if (auto* a = qobject_cast<QAction*>(o))
                    got = a->text();
                else if (auto* m = qobject_cast<QMenu*>(o))
                    got = m->title();
                else if (auto* t = qobject_cast<QTabWidget*>(o))
                    got = t->tabText(e.index);
                else if (auto* v = qobject_cast<QTreeView*>(o))
                    got = v->model()->headerData(e.index, Qt::Horizontal).toString();
                else if (auto* g = qobject_cast<QGroupBox*>(o); g && e.target == lang::LangTarget::Item)
                    got = g->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly).value(e.index)->text();
                else if (auto* g = qobject_cast<QGroupBox*>(o))
                    got = g->title();
                else if (auto* b = qobject_cast<QAbstractButton*>(o))
                    got = b->text();
                else if (auto* l = qobject_cast<QLabel*>(o))
                    got = l->text();
            }
            QVERIFY2(got == want, qPrintable(QStringLiteral("%1: \"%2\"").arg(QLatin1String(e.key), got)));
            ++checked;
        }
        // Guards against an empty pass: a misspelt window name would skip every entry and compare
        // nothing.
        QVERIFY(checked > 0);
    }

    // Start-up makes the book from contacts.list; F8 shows it; shutdown writes
    // the window's rows, not the lines read at start.
    void mainWindowShowsTheBookAndSavesItsRows()
    {
        guitest::writeWorkAccount(m_profile);
        writeFile(m_profile + "contacts.list", "Ann;ann@example.org;;;;;;\r\n");
        {
            // The block decides when the main window is destroyed, so the state after shutdown can
            // be checked outside it.
            TMainForm main;
            QVERIFY(AdBookForm);
            QVERIFY(!AdBookForm->isVisible());
            QCOMPARE(AdBookForm->Book->count(), 1);
            QCOMPARE(main.actAdressBook->shortcut(), QKeySequence(Qt::Key_F8));
            main.actAdressBook->trigger();
            QVERIFY(AdBookForm->isVisible());
            // The new contact has the placeholder name and sorts ahead of Ann, so it is expected
            // on the first line of the file.
            AdBookForm->actNew->trigger();
            // Written at once: a crash from here on loses nothing.
            QCOMPARE(readFile(m_profile + "contacts.list"),
                     QStringLiteral("<без ім'я>;;;;;;;\r\nAnn;ann@example.org;;;;;;\r\n").toUtf8());
        }
        // The book goes away together with the main window, and the global pointer is cleared. The
        // file must still hold both rows: writing the lines read at start would leave Ann alone.
        QVERIFY(!AdBookForm);
        QCOMPARE(readFile(m_profile + "contacts.list"),
                 QStringLiteral("<без ім'я>;;;;;;;\r\nAnn;ann@example.org;;;;;;\r\n").toUtf8());
    }
};

// Real widgets are made and shown, so this needs a full QApplication.
QTEST_MAIN(TestAdBookForm)
#include "test_adbookform.moc"
