// A huge message in the preview on a real X display (Xvfb, xcb): the window
// paints while the rest of the text comes in, and the HTML engine takes the
// whole page on request, waits included.
#include "GuiTestUtil.h"
#include "TestUtil.h"
#include "XDisplay.h"
#include "app/TMainForm.h"
#include "html/HtmlLoader.h"
#include "lang/Lang.h"
#include "store/FolderListModel.h"
#include "store/TSourceForm.h"
#include "util/Paths.h"
#include "viewer/BodyCutBar.h"
#include "viewer/MessageBody.h"
#include "viewer/TPreviewPane.h"
#include "viewer/TViewMsgForm.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace mirelo;

namespace {
// Counts the paints of a widget while a condition holds.
class PaintCounter : public QObject
{
public:
    // Has to be set before the filter is installed: an empty std::function throws when the first
    // paint calls it.
    std::function<bool()> counting;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && counting())
            ++paints;
        // False passes the event on, so the watched widget still paints itself.
        return false;
    }
};
} // namespace

class TestPreviewXcb : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    // File names are appended to this straight away, so it has to end in a separator.
    QString m_inbox;
    // Filled through the pointer given to answerBoxes. Each test ends by checking that it is still
    // empty, and none of them clears it.
    QStringList m_boxes;
    std::unique_ptr<TMainForm> m_form;

    // Takes the first row whose first column equals the subject, then calls the click handler
    // directly, as no real mouse event is sent to the list.
    void select(const QString& subject)
    {
        for (int i = 0; i < m_form->lvwMsgModel->rowCount(); ++i)
            if (m_form->lvwMsgModel->row(i).texts[0] == subject) {
                m_form->SelectRow(i);
                m_form->lvwMsgClick();
                return;
            }
        QFAIL(qPrintable("no row " + subject));
    }

private Q_SLOTS:
    void initTestCase()
    {
        SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR"));
        const QString profile = guitest::useProfile(m_tmp);
        guitest::writeWorkAccount(profile);
        m_inbox = FolderDir(profile, QStringLiteral("Work"), QStringLiteral("Inbox"));
        QDir().mkpath(m_inbox);
        const auto header = [this](const QByteArray& name) {
            // The blank line ends the headers and nothing follows it. The body lies in a second
            // file with the same base name, such as bigtext.msg beside bigtext.body.txt.
            testutil::writeFile(m_inbox + name + ".msg", "From: ann@example.org\r\nTo: bob@example.org\r\nSubject: " + name
                                                             + "\r\nMessage-ID: <" + name + ">\r\n\r\n");
        };
        QByteArray text;
        for (int i = 0; text.size() < 20 * 1024 * 1024; ++i)
            text += "line " + QByteArray::number(i) + " \xd1\x80\xd1\x8f\xd0\xb4\xd0\xbe\xd0\xba\r\n";
        header("bigtext");
        testutil::writeFile(m_inbox + "bigtext.body.txt", text);
        QByteArray html = "<html><body>\r\n";
        for (int i = 0; html.size() < 3 * 1024 * 1024; ++i)
            html += "<p>para " + QByteArray::number(i) + "</p>\r\n";
        header("bightml");
        // The marker stands only at the very end, so finding it in a view's source tells the whole
        // page from its first piece.
        testutil::writeFile(m_inbox + "bightml.body.htm", html + "<p>LAST-PARAGRAPH</p></body></html>\r\n");

        guitest::answerBoxes(&m_boxes, QMessageBox::Ok);
        ResetMessageStrings();
        m_form = std::make_unique<TMainForm>();
        // The spy is connected before the form is shown, so a signal sent during the wait for
        // exposure is counted too.
        QSignalSpy ready(m_form.get(), &TMainForm::htmlViewReady);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        // The signal may already have come, and wait() alone would then sit out its 30 seconds for
        // a second one.
        QVERIFY(ready.count() == 1 || ready.wait(30000));
        m_form->tvwAcc->setCurrentItem(m_form->tvwAcc->topLevelItem(0)->child(0)->child(0));
        m_form->tvwAccClick();
        // The waits in the tests run the event loop, where a timer left running could fire in the
        // middle of them.
        m_form->NonNewTimer->stop();
    }

    // Destroys the form while the application still runs and before m_tmp removes the profile
    // directory.
    void cleanupTestCase() { m_form.reset(); }

    // First: after the 20 MB text below, the engine now and then never finished this page
    // ("rejected by interface blink.mojom.Widget"): open, see NOTES.md.
    void wholePageOnRequest()
    {
        select(QStringLiteral("bightml"));
        TPreviewPane* pane = m_form->Preview;
        // The "<" makes this match paragraph 1 alone and not 10 or 100.
        QTRY_VERIFY2_WITH_TIMEOUT(GetDocumentSource(pane->wbMsg).contains("para 1<"),
                                  qPrintable(GetDocumentSource(pane->wbMsg).left(300)), 30000);
        QVERIFY(pane->cutBar->isVisible());
        QVERIFY(!GetDocumentSource(pane->wbMsg).contains("LAST-PARAGRAPH"));
        // The view window opened now shows the piece too and takes the whole page on its own request.
        const QList<TViewMsgForm*> before = m_form->findChildren<TViewMsgForm*>();
        // trigger() does nothing on a disabled action, so the action states are brought up to date
        // with the new selection first.
        m_form->UpdateActions();
        m_form->actViewMsg->trigger();
        // The new window is the one child that was not in the list taken before the trigger.
        TViewMsgForm* view = nullptr;
        for (TViewMsgForm* v : m_form->findChildren<TViewMsgForm*>())
            if (!before.contains(v))
                view = v;
        QVERIFY(view);
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QVERIFY(view->cutBar->isVisible());
        QTest::mouseClick(view->cutBar->btnShowAll, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(GetDocumentSource(view->wbMsg).contains("LAST-PARAGRAPH"), 60000);
        // The request belongs to the view window alone: the preview keeps its piece and its bar.
        QVERIFY(!GetDocumentSource(pane->wbMsg).contains("LAST-PARAGRAPH"));
        QVERIFY(pane->cutBar->isVisible());
        view->close();
        QVERIFY(m_boxes.isEmpty());
    }

    void textPaintsWhileTheRestComes()
    {
        select(QStringLiteral("bigtext"));
        TPreviewPane* pane = m_form->Preview;
        QVERIFY(pane->cutBar->isVisible());
        PaintCounter counter;
        // Asked anew at each paint, so paints before the click and after the load are left out.
        counter.counting = [pane] { return pane->Body()->LoadingRest(); };
        pane->txtMsg->viewport()->installEventFilter(&counter);
        // Scrolled to the end, so each piece added lies in sight.
        pane->txtMsg->moveCursor(QTextCursor::End);
        QTest::mouseClick(pane->cutBar->btnShowAll, Qt::LeftButton);
        // Still loading right after the click, so the click handler returned before the text was
        // complete. The wait below then runs the event loop, in which both the pieces and the
        // paints get their turn.
        QVERIFY(pane->Body()->LoadingRest());
        QTRY_VERIFY_WITH_TIMEOUT(!pane->Body()->LoadingRest(), 240000);
        pane->txtMsg->viewport()->removeEventFilter(&counter);
        QVERIFY2(counter.paints > 1, qPrintable(QString::number(counter.paints)));
        QVERIFY(!pane->cutBar->isVisible());
        // The file ends with a line break, so this holds only if that break leaves no empty block
        // at the end of the document.
        QVERIFY(pane->txtMsg->document()->lastBlock().text().endsWith(QString::fromUtf8(" \xd1\x80\xd1\x8f\xd0\xb4\xd0\xbe\xd0\xba")));
        QVERIFY(m_boxes.isEmpty());
    }

    // The source window of a huge message on a real display: its note shows, Esc closes it.
    void sourceWindowOfAHugeMessage()
    {
        select(QStringLiteral("bigtext"));
        m_form->actViewSrcCodeExecute();
        // QPointer turns null when the form is destroyed, so the last wait proves that Esc deletes
        // the window and does not just hide it.
        QPointer<TSourceForm> source = m_form->findChild<TSourceForm*>();
        QVERIFY(source);
        QVERIFY(QTest::qWaitForWindowExposed(source));
        QVERIFY(source->lblCut->isVisible());
        QVERIFY(source->txtServer->toPlainText().startsWith(QStringLiteral("From: ann@example.org")));
        source->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(source));
        QTest::keyClick(source, Qt::Key_Escape);
        QTRY_VERIFY(!source);
        QVERIFY(m_boxes.isEmpty());
    }
};

int main(int argc, char** argv)
{
    // Declared before the application, so the display is up when QApplication connects to it and
    // goes away only after the application is destroyed. A nonzero start code ends the run before
    // any test.
    testutil::XDisplay display;
    if (const int code = display.start())
        return code;
    PrepareHtmlEngine();
    QApplication app(argc, argv);
    // Otherwise closing the last visible window would ask the application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    TestPreviewXcb t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_preview_xcb.moc"
