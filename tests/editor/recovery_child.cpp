// The program's editor with typed text, killed by the recovery test: opens the
// main window on the profile given, types into a new editor, moves the focus to
// another window, and says "SAVED" once the editor's recovery file is there.
#include "app/TMainForm.h"
#include "editor/TEditMsgForm.h"
#include "lang/Lang.h"
#include "util/Paths.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QtTest>

#include <cstdio>

using namespace mirelo;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR"));
    SetProfileDir(app.arguments().value(1));
    TMainForm form;
    form.show();
    TEditMsgForm* editor = form.NewEditor(0);
    editor->activateWindow();
    editor->SetHeaderValue(seSubject, QStringLiteral("Unsent thoughts"));
    editor->actFormatTextExecute(editor->actFormatText);
    QTest::keyClicks(editor->txtPlain, QStringLiteral("Typed before the kill"));
    QWidget other;
    other.show();
    other.activateWindow();
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(editor->RecoveryFile) && t.elapsed() < 20000)
        QTest::qWait(50);
    std::printf(QFileInfo::exists(editor->RecoveryFile) ? "SAVED\n" : "NOT SAVED\n");
    std::fflush(stdout);
    return app.exec();
}
