#pragma once
// What the window tests share: a profile of their own, message boxes that
// answer at once and keep what they said, and the window a command opened.
#include "TestUtil.h"
#include "ui/Dialogs.h"
#include "util/Paths.h"

#include <QDir>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace guitest {

// The folder "Profile/" in dir, made and set as this process's profile.
inline QString useProfile(const QTemporaryDir& dir)
{
    const QString profile = dir.filePath(QStringLiteral("Profile/"));
    QDir().mkpath(profile);
    mirelo::SetProfileDir(profile);
    return profile;
}

// "acc.ini" of one account "Work"; keys are further "key=value\r\n" lines of it.
inline void writeWorkAccount(const QString& profile, const QByteArray& keys = {})
{
    testutil::writeFile(profile + QStringLiteral("acc.ini"), "[Accounts]\r\ncnt=1\r\n[0]\r\nname=Work\r\n" + keys);
}

// Every message box answered with `answer` without showing; its text is added to *shown.
inline void answerBoxes(QStringList* shown, QMessageBox::StandardButton answer)
{
    mirelo::ui::SetResponder([shown, answer](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
        *shown << text;
        return answer;
    });
}

// The first window of type W that command made a child of parent; null when none.
template <class W>
W* openedChild(const QObject& parent, const std::function<void()>& command)
{
    const QList<W*> before = parent.findChildren<W*>();
    command();
    for (W* w : parent.findChildren<W*>())
        if (!before.contains(w))
            return w;
    return nullptr;
}

} // namespace guitest
