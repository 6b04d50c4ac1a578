#pragma once
// The program-wide message strings: key, English default, built-in initial text.
// The language file's section "Const" replaces them at start-up.
#define MIRELO_MESSAGE_STRINGS(X) \
    X(sSrcCapt, "View internal code - [\"%s\"]", "Перегляд коду листа - [\"%s\"]") \
    X(sTotalRecs, "Total items: ", "Всього записів: ") \
    X(ssCurrent, "(From: %s) %s", "(Від: %s) %s") \
    X(ssQMfc, "QuickMail, next check after  ", "\"ШвидкоПошта\" - до перевірки: ") \
    X(ssQMNA, "QuickMail disabled", "\"ШвидкоПошта\" не активна") \
    X(ssQMNew, "Detected %d new messages", "На сервері %d нових листів") \
    X(sCrNew, "Do you want to create new account?", "Do you want to create new account?") \
    X(sNoSel, "No selected message!", "No selected message!") \
    X(sTotalIn, "Messages in folder: %d", "Messages in folder: %d") \
    X(sAttFile, "File: %s", "Файл: %s") \
    X(sAttSize, "Size: %s", "Розмір: %s") \
    X(sEditCapt, "Editing Message for account \"%s\"", "Повідомлення (%s)") \
    X(seSubject, "Subject:", "Тема:") \
    X(seTo, "To:", "Кому:") \
    X(seCC, "CC:", "CC:") \
    X(seBCC, "BCC:", "BCC:") \
    X(seFrom, "From:", "Від:") \
    X(seReply, "Reply:", "Зворотня адреса:") \
    X(seOrg, "Organization:", "Організація:") \
    X(sAcc, "Accounts", "Мої скриньки") \
    X(sInbox, "Inbox", "Вхідні") \
    X(sInboxDisc, "Folder for incoming letters", "Каталог для зберігання отриманих листів") \
    X(sOutbox, "Outbox", "Відправлені") \
    X(sOutboxDisc, "Folder for sended letters", "Тут зберігаються копії відправлених листів") \
    X(sLater, "Later", "Вихідні") \
    X(sLaterDisc, "Folder for letters in queue for send", "Каталог для зберігання не відправленних листів") \
    X(sDeleted, "Deleted", "Корзина") \
    X(sDeletedDisc, "Folder for letters, which you erase", "Зберігання листів перед їх повним видаленням") \
    X(sMailSize, "Message size: %s", "Розмір пошти: %s") \
    X(sOneToSend, "Sending letters: %d", "До відправки: %d лист(ів)") \
    X(sSending, "Sending - ", "Відправляється - ") \
    X(sNoSpec, "(Non specified)", "(Неможливо визначити)") \
    X(sEmptyMsg, "<Empty message>", "<Порожнє повідомлення>") \
    X(sTryConn, "Try to connect...", "Спроба під'єднатися") \
    X(sNonConn, "Cannot connect!", "Не можу з'єднатися!") \
    X(sManagerTryNew, "Connected. Check for new messages...", "Під'єдналися. Перевірка на наявність нових листів...") \
    X(sManagerTotal, "Total: %d (mail-size: %s)", "Всього: %d (Розмір пошти: %s)") \
    X(sManagerNo, "No messages on server...", "Нічого немає на сервері...") \
    X(sLoadHeader, "Loading header %d/%d (Size: %s)...", "Завантаження заголовка %d з %d (Розмір: %s)...") \
    X(sOnServer, "Connected! OK", "Ми на сервері!") \
    X(sCntLetters, "Total on server: %d messages", "На сервері: %d листів") \
    X(sAllMail, "Mail size: %s", "Розмір пошти: %s") \
    X(sGetting, "Get mail...", "Отримуємо пошту...") \
    X(sNonNew, "Nothing new...", "Нічого нового...") \
    X(sNew, "New: %d", "Нових: %d") \
    X(sLoadLetter, "Loading message %d/%d (Size: %s)...", "Завантаження листа %d з %d (Розмір: %s)...") \
    X(sNoMarked, "Message %d is unmarked!", "Лист %d не відмічений!") \
    X(sCloseConn, "Closing...", "Завершення...") \
    X(sClosedConn, "Finished!", "Завершено!") \
    X(sAlreadyConn, "Already connected!", "Клієнт вже виконує операцію!") \
    X(sNothing, "Nothing", "Нічого") \
    X(sAreUSure, "Are you sure?", "Ви впевнені?") \
    X(sKeepMail, "Do you want to save mail local?", "Залишити локальний каталог скриньки?") \
    X(sNewAcc, "New account", "Нова скринька") \
    X(sAccExists, "Account already exists. Change a name.", "Скринька з таким ім'ям вже існує! Виберіть інше.")

// Texts of this program's own beyond the original set, read from section "Const" the same way.
#define MIRELO_EXTRA_STRINGS(X) \
    X(sPurgeAsk, "Delete this message for good? It cannot be restored afterwards.", \
      "Видалити цей лист назавжди? Відновити його потім не вдасться.") \
    X(sDontAsk, "Do not ask again", "Більше не питати") \
    X(sNotBuilt, "Not available in this version yet", "У цій версії ще недоступно") \
    X(sAboutFor, "For %s", "Для %s") \
    X(sAboutSite, "Web site:", "Сайт:") \
    X(sKeyringOption, "Keep passwords in the system keyring", "Зберігати паролі у системному сховищі ключів") \
    X(sPurgeAskOption, "Ask before deleting a message for good", "Питати перед остаточним видаленням листа") \
    X(sRemoteBlocked, "Remote content was blocked", "Віддалений вміст заблоковано") \
    X(sLoadRemote, "Load remote content", "Завантажити віддалений вміст") \
    X(sBodyCut, "The text is %s; the first %s are shown.", "Текст займає %s; показано перші %s.") \
    X(sShowWholeBody, "Show all", "Показати повністю") \
    X(sLoadingRest, "Loading the rest: %s of %s", "Завантажується решта: %s з %s") \
    X(sSourceCut, "The message is too long to show whole; its first %s are shown.", \
      "Лист задовгий, щоб показати його повністю; показано перші %s.") \
    X(sPickEditorClosed, "The message editor that asked for a contact was closed; nothing will be inserted.", \
      "Редактор листа, що запитував контакт, закрито; нічого не буде вставлено.") \
    X(sPickNoEditor, "No message editor is open; nothing was inserted.", \
      "Немає відкритого редактора листа; нічого не вставлено.") \
    X(sCloseUnsaved, "The message has changes that were not sent or saved. Close it and lose them?", \
      "Лист має зміни, які не відправлено і не збережено. Закрити його і втратити їх?") \
    X(sCloseWhileSending, "The message is being sent; the window can be closed once the sending has ended.", \
      "Лист відправляється; вікно можна закрити, коли відправлення завершиться.") \
    X(sPictureFilter, "Pictures (*.png *.jpg *.jpeg *.gif *.bmp);;All files (*)", \
      "Зображення (*.png *.jpg *.jpeg *.gif *.bmp);;Всі файли (*)") \
    X(sAllFilesFilter, "All files (*)", "Всі файли (*)") \
    X(sVCardRead, "%s: %d contact(s) read, %d added", "%s: прочитано контактів: %d, додано: %d") \
    X(sVCardWritten, "%s: %d contact(s) written", "%s: записано контактів: %d") \
    X(sRefusedNote, "Not sent, refused: %s", "Не відправлено, відмова: %s") \
    X(sCannotRead, "Cannot read \"%s\": %s", \
      "Cannot read \"%s\": %s") \
    X(sCannotReadName, "Cannot read \"%s\"", \
      "Cannot read \"%s\"") \
    X(sCannotReadFile, "Cannot read the file \"%s\"", \
      "Cannot read the file \"%s\"") \
    X(sCannotReadAttachment, "Cannot read the attachment \"%s\": %s", \
      "Cannot read the attachment \"%s\": %s") \
    X(sCannotWrite, "Cannot write \"%s\": %s", \
      "Cannot write \"%s\": %s") \
    X(sCannotWriteFile, "Cannot write the file \"%s\": %s", \
      "Cannot write the file \"%s\": %s") \
    X(sFileNameTaken, "a file of that name is there already", \
      "a file of that name is there already") \
    X(sWrittenNotSynced, "\"%s\" was written, but its folder could not be synced to disk (it may not survive a crash): %s", \
      "\"%s\" was written, but its folder could not be synced to disk (it may not survive a crash): %s") \
    X(sCannotOpenFile, "Cannot open the file \"%s\": %s", \
      "Cannot open the file \"%s\": %s") \
    X(sCannotOpenLock, "Cannot open the lock file \"%s\": %s", \
      "Cannot open the lock file \"%s\": %s") \
    X(sCannotCreateFolder, "Cannot create the folder \"%s\"", \
      "Cannot create the folder \"%s\"") \
    X(sCannotCreateProfile, "Cannot create the profile directory \"%s\"", \
      "Cannot create the profile directory \"%s\"") \
    X(sProfileNotPrivate, "The profile directory \"%s\" can be read by other users and could not be made private: %s", \
      "The profile directory \"%s\" can be read by other users and could not be made private: %s") \
    X(sProfileMadePrivate, "The profile directory \"%s\" could be read by other users; it is now private (mode 0700).", \
      "The profile directory \"%s\" could be read by other users; it is now private (mode 0700).") \
    X(sRestoreNoteFailed, "The way back to \"%s\" could not be noted (restored, the message goes to Inbox): %s", \
      "The way back to \"%s\" could not be noted (restored, the message goes to Inbox): %s") \
    X(sCannotSyncWrite, "Cannot write the messages of the folder \"%s\" to disk: %s", \
      "Cannot write the messages of the folder \"%s\" to disk: %s") \
    X(sCannotOpenToSync, "Cannot open the folder \"%s\" to sync it: %s", \
      "Cannot open the folder \"%s\" to sync it: %s") \
    X(sCannotSync, "Cannot sync \"%s\": %s", \
      "Cannot sync \"%s\": %s") \
    X(sCannotSyncFolder, "Cannot sync the folder \"%s\": %s", \
      "Cannot sync the folder \"%s\": %s") \
    X(sSizeFieldBad, "The \"Size\" field of message \"%s\" is missing or not a number: \"%s\"", \
      "The \"Size\" field of message \"%s\" is missing or not a number: \"%s\"") \
    X(sOutboxNotFolder, "The folder \"%s\" cannot be made (a file of that name may be in its place); nothing was sent, as a sent message could not be filed there.", \
      "The folder \"%s\" cannot be made (a file of that name may be in its place); nothing was sent, as a sent message could not be filed there.") \
    X(sSentFilesKept, "The message \"%s\" was sent and moved to \"%s\" as \"%s\", but these of its files could not be moved and stay in \"%s\": %s.", \
      "The message \"%s\" was sent and moved to \"%s\" as \"%s\", but these of its files could not be moved and stay in \"%s\": %s.") \
    X(sSentRefusalKept, "The message \"%s\" was sent and filed in \"%s\", but the note of an earlier refusal could not be taken off it: %s", \
      "The message \"%s\" was sent and filed in \"%s\", but the note of an earlier refusal could not be taken off it: %s") \
    X(sSentStillNotFiled, "The message \"%s\" was sent earlier and still cannot be filed in \"%s\" (\"%s\" cannot be made); it stays in \"%s\", marked as sent, and is not sent again.", \
      "The message \"%s\" was sent earlier and still cannot be filed in \"%s\" (\"%s\" cannot be made); it stays in \"%s\", marked as sent, and is not sent again.") \
    X(sSentNotFiled, "The message \"%s\" was sent, but it could not be filed in \"%s\" (\"%s\" cannot be made); it stays in \"%s\", marked as sent, and is not sent again.", \
      "The message \"%s\" was sent, but it could not be filed in \"%s\" (\"%s\" cannot be made); it stays in \"%s\", marked as sent, and is not sent again.") \
    X(sSentNotFiledNotMarked, "The message \"%s\" was sent, but it could neither be filed in \"%s\" (\"%s\" cannot be made) nor marked as sent (%s); remove it from \"%s\" by hand, or it is sent again.", \
      "The message \"%s\" was sent, but it could neither be filed in \"%s\" (\"%s\" cannot be made) nor marked as sent (%s); remove it from \"%s\" by hand, or it is sent again.") \
    X(sRefusedStay, "The server refused these messages; they stay in %s:", \
      "The server refused these messages; they stay in %s:") \
    X(sRefusalNotNoted, "(the reason could not be noted in the message: %s)", \
      "(the reason could not be noted in the message: %s)") \
    X(sKeyringReadFailed, "The passwords of the accounts %s could not be read from the system keyring (%s). They stay in the keyring; connections of these accounts have no password until it can be reached.", \
      "The passwords of the accounts %s could not be read from the system keyring (%s). They stay in the keyring; connections of these accounts have no password until it can be reached.") \
    X(sKeyringNoProfileName, "The password of the account \"%s\" could not be put into the system keyring (the profile's keyring name could not be kept: %s); it is kept in the account file, scrambled, as without the keyring.", \
      "The password of the account \"%s\" could not be put into the system keyring (the profile's keyring name could not be kept: %s); it is kept in the account file, scrambled, as without the keyring.") \
    X(sKeyringWriteFailed, "The password of the account \"%s\" could not be put into the system keyring (%s); it is kept in the account file, scrambled, as without the keyring.", \
      "The password of the account \"%s\" could not be put into the system keyring (%s); it is kept in the account file, scrambled, as without the keyring.") \
    X(sKeyringCannotUse, "The passwords cannot be kept in the system keyring: %s Nothing was changed; the passwords stay in the account file, scrambled.", \
      "The passwords cannot be kept in the system keyring: %s Nothing was changed; the passwords stay in the account file, scrambled.") \
    X(sKeyringCannotMoveBack, "The password of the account \"%s\" could not be read from the system keyring, so it cannot be moved back; the passwords stay in the keyring.", \
      "The password of the account \"%s\" could not be read from the system keyring, so it cannot be moved back; the passwords stay in the keyring.") \
    X(sAccountFileNotWritten, "The file \"%s\" was not written: it could not be read as written (%s), and no copy of it could be kept: %s", \
      "The file \"%s\" was not written: it could not be read as written (%s), and no copy of it could be kept: %s") \
    X(sAccountFileUnreadable, "The account file \"%s\" could not be read as it was written: %s.", \
      "The account file \"%s\" could not be read as it was written: %s.") \
    X(sAccountFileCopyKept, "A copy of it is kept as \"%s\".", \
      "A copy of it is kept as \"%s\".") \
    X(sAccountUnusedAt, "Account %d (\"%s\") is not used: %s No folder of it is touched until it is renamed in its properties.", \
      "Account %d (\"%s\") is not used: %s No folder of it is touched until it is renamed in its properties.") \
    X(sAccountBackupFailed, "The backup \"%s\" of the account file could not be written (%s); the account file is saved all the same.", \
      "The backup \"%s\" of the account file could not be written (%s); the account file is saved all the same.") \
    X(sAccountUnused, "The account \"%s\" is not used: %s Rename it in its properties.", \
      "The account \"%s\" is not used: %s Rename it in its properties.") \
    X(sAccountNameEmpty, "The account name is empty.", \
      "The account name is empty.") \
    X(sAccountNameDots, "The account name \"%s\" cannot be a folder name.", \
      "The account name \"%s\" cannot be a folder name.") \
    X(sAccountNameSeparator, "The account name \"%s\" holds a path separator (\"%s\").", \
      "The account name \"%s\" holds a path separator (\"%s\").") \
    X(sAccountNameControl, "The account name \"%s\" holds a control character.", \
      "The account name \"%s\" holds a control character.") \
    X(sAccountNameLong, "The account name is too long for a folder name.", \
      "The account name is too long for a folder name.") \
    X(sFolderNotRenamed, "The folder \"%s\" was not renamed to \"%s\": %s", \
      "The folder \"%s\" was not renamed to \"%s\": %s") \
    X(sAccountKeepsName, "; the account keeps the name \"%s\".", \
      "; the account keeps the name \"%s\".") \
    X(sFolderRenameTaken, "The folder \"%s\" was not renamed to \"%s\": \"%s\" already exists", \
      "The folder \"%s\" was not renamed to \"%s\": \"%s\" already exists") \
    X(sFolderRenameMissing, "The folder \"%s\" was not renamed to \"%s\": \"%s\" does not exist.", \
      "The folder \"%s\" was not renamed to \"%s\": \"%s\" does not exist.") \
    X(sFolderRenameFailed, "The folder \"%s\" could not be renamed to \"%s\"", \
      "The folder \"%s\" could not be renamed to \"%s\"") \
    X(sAccountFolderNotDeleted, "The folder of the account \"%s\" was not deleted: %s", \
      "The folder of the account \"%s\" was not deleted: %s") \
    X(sFolderShared, "The folder \"%s\" was not deleted: another account uses a folder of that name.", \
      "The folder \"%s\" was not deleted: another account uses a folder of that name.") \
    X(sFolderPartlyDeleted, "The folder \"%s\" was not deleted whole; these could not be removed and stay: %s", \
      "The folder \"%s\" was not deleted whole; these could not be removed and stay: %s") \
    X(sRecoveryUnreadable, "A message kept when an editor closed unexpectedly cannot be read and stays in \"%s\".", \
      "A message kept when an editor closed unexpectedly cannot be read and stays in \"%s\".") \
    X(sRecoveryNoAccount, "A message you were writing (\"%s\") was kept when its editor closed unexpectedly, but its account \"%s\" is gone; it stays in \"%s\".", \
      "A message you were writing (\"%s\") was kept when its editor closed unexpectedly, but its account \"%s\" is gone; it stays in \"%s\".") \
    X(sRecoveryAsk, "A message you were writing was not sent or saved when its editor closed unexpectedly.", \
      "A message you were writing was not sent or saved when its editor closed unexpectedly.") \
    X(sRecoveryAccount, "Account: %s", \
      "Account: %s") \
    X(sRecoverySubject, "Subject: %s", \
      "Subject: %s") \
    X(sRecoveryOpenAgain, "Open it again? No discards it; Cancel keeps it for the next start.", \
      "Open it again? No discards it; Cancel keeps it for the next start.") \
    X(sFilesNotMoved, "These files of the message could not be moved to the folder \"%s\" and stay where they were: %s.", \
      "These files of the message could not be moved to the folder \"%s\" and stay where they were: %s.") \
    X(sNetConnectTo, "connect to %s", \
      "connect to %s") \
    X(sNetStepOn, "%s on %s", \
      "%s on %s") \
    X(sNetServerReply, "Server reply: %s", \
      "Server reply: %s") \
    X(sNetStepGreeting, "greeting", \
      "greeting") \
    X(sNetStepTlsUpgrade, "TLS upgrade", \
      "TLS upgrade") \
    X(sNetStepRecipients, "recipients", \
      "recipients") \
    X(sNetStepMessageSize, "message size", \
      "message size") \
    X(sNetStepMessageData, "message data", \
      "message data") \
    X(sNetBusy, "another step is still waiting on this connection", \
      "another step is still waiting on this connection") \
    X(sNetNoServerName, "no server name is set", \
      "no server name is set") \
    X(sNetBadPort, "the port number is not valid", \
      "the port number is not valid") \
    X(sNetNotConnected, "not connected", \
      "not connected") \
    X(sNetConnectionClosed, "the connection was closed", \
      "the connection was closed") \
    X(sNetServerClosed, "the server closed the connection", \
      "the server closed the connection") \
    X(sNetConnectionLost, "the connection was lost", \
      "the connection was lost") \
    X(sNetProgramClosing, "the program is closing", \
      "the program is closing") \
    X(sNetNoAnswer, "no answer from the server within %s s", \
      "no answer from the server within %s s") \
    X(sNetLineTooLong, "the server sent a line longer than %d bytes", \
      "the server sent a line longer than %d bytes") \
    X(sNetAnswerTooLong, "the server's answer runs past %d bytes, more than it can hold", \
      "the server's answer runs past %d bytes, more than it can hold") \
    X(sNetCommandLineBreak, "the command holds a line break", \
      "the command holds a line break") \
    X(sNetNothingPlain, "%s; nothing was sent in plain", \
      "%s; nothing was sent in plain") \
    X(sNetServerRefused, "the server refused it", \
      "the server refused it") \
    X(sNetLoginRefused, "the server refused the user name or the password", \
      "the server refused the user name or the password") \
    X(sTlsUpgradeRefused, "the server refused the TLS upgrade", \
      "the server refused the TLS upgrade") \
    X(sTlsAlreadyOn, "the connection is already encrypted", \
      "the connection is already encrypted") \
    X(sTlsDataBefore, "the server sent data before the TLS handshake, which could have been injected", \
      "the server sent data before the TLS handshake, which could have been injected") \
    X(sTlsNotAvailable, "TLS is not available on this system", \
      "TLS is not available on this system") \
    X(sTlsCaFileUnreadable, "the CA file \"%s\" cannot be read", \
      "the CA file \"%s\" cannot be read") \
    X(sTlsCaFileNoPem, "the CA file \"%s\" holds no PEM certificate", \
      "the CA file \"%s\" holds no PEM certificate") \
    X(sTlsHandshakeFailed, "the TLS handshake failed: %s", \
      "the TLS handshake failed: %s") \
    X(sTlsCertRefused, "TLS verification failed, the server's certificate was refused: %s", \
      "TLS verification failed, the server's certificate was refused: %s") \
    X(sTlsWrongHost, "the certificate is not valid for the host name \"%s\"", \
      "the certificate is not valid for the host name \"%s\"") \
    X(sTlsUntrusted, "the certificate is not signed by a trusted authority (a company's own authority goes into the CA file of the options)", \
      "the certificate is not signed by a trusted authority (a company's own authority goes into the CA file of the options)") \
    X(sTlsExpired, "the certificate has expired", \
      "the certificate has expired") \
    X(sTlsNotYetValid, "the certificate is not valid yet", \
      "the certificate is not valid yet") \
    X(sTlsNoCertificate, "the server sent no certificate", \
      "the server sent no certificate") \
    X(sPopNoStls, "the account asks for STARTTLS, but the server does not offer STLS", \
      "the account asks for STARTTLS, but the server does not offer STLS") \
    X(sPopNoStlsNoCapa, "the account asks for STARTTLS, but the server does not offer STLS (it does not answer CAPA)", \
      "the account asks for STARTTLS, but the server does not offer STLS (it does not answer CAPA)") \
    X(sPopNotReply, "the server's answer is not a POP3 reply", \
      "the server's answer is not a POP3 reply") \
    X(sPopNoCount, "the answer carries no message count and size", \
      "the answer carries no message count and size") \
    X(sPopListNoSize, "a line of the listing carries no size", \
      "a line of the listing carries no size") \
    X(sPopOutOfStep, "the answer names another message; the server's answers are out of step", \
      "the answer names another message; the server's answers are out of step") \
    X(sPopLoginDelay, "the server allows no new login yet (LOGIN-DELAY); the password was not refused, try again later", \
      "the server allows no new login yet (LOGIN-DELAY); the password was not refused, try again later") \
    X(sPopInUse, "the mailbox is in use by another session (IN-USE), perhaps another mail program; the password was not refused, try again once it ends", \
      "the mailbox is in use by another session (IN-USE), perhaps another mail program; the password was not refused, try again once it ends") \
    X(sPopSysTemp, "the server has a passing problem of its own (SYS/TEMP); try again later", \
      "the server has a passing problem of its own (SYS/TEMP); try again later") \
    X(sPopSysPerm, "the server has a lasting problem of its own (SYS/PERM)", \
      "the server has a lasting problem of its own (SYS/PERM)") \
    X(sPopListedAs, "(the message was listed as %d bytes)", \
      "(the message was listed as %d bytes)") \
    X(sPopPassedOver, "; it was passed over", \
      "; it was passed over") \
    X(sSmtpNoEhlo, "the account asks for STARTTLS, but the server does not take EHLO", \
      "the account asks for STARTTLS, but the server does not take EHLO") \
    X(sSmtpNoStartTls, "the account asks for STARTTLS, but the server does not offer it", \
      "the account asks for STARTTLS, but the server does not offer it") \
    X(sSmtpNoRecipient, "the message has no recipient", \
      "the message has no recipient") \
    X(sSmtpBadSender, "the sender address holds characters an address cannot have", \
      "the sender address holds characters an address cannot have") \
    X(sSmtpBadAddress, "the address holds characters an address cannot have", \
      "the address holds characters an address cannot have") \
    X(sSmtpTooBig, "the message is %d bytes, and the server takes messages of at most %d bytes", \
      "the message is %d bytes, and the server takes messages of at most %d bytes") \
    X(sSmtpNoAuth, "the account logs in, but the server offers no authentication", \
      "the account logs in, but the server offers no authentication") \
    X(sSmtpAuthOnly, "the account logs in, but the server offers only %s (usable: LOGIN, PLAIN)", \
      "the account logs in, but the server offers only %s (usable: LOGIN, PLAIN)") \
    X(sSmtpReplyTooLong, "the server's reply runs past %d bytes or %d lines, more than any reply needs", \
      "the server's reply runs past %d bytes or %d lines, more than any reply needs") \
    X(sSmtpNotReply, "the server's answer is not an SMTP reply", \
      "the server's answer is not an SMTP reply") \
    X(sKeyringNoService, "no keyring service (Secret Service) is running in this session", \
      "no keyring service (Secret Service) is running in this session") \
    X(sKeyringRefused, "the keyring refused access (%s)", \
      "the keyring refused access (%s)") \
    X(sKeyringFailed, "the keyring failed", \
      "the keyring failed") \
    X(sKeyringNoAnswer, "the keyring gave no answer within %d s", \
      "the keyring gave no answer within %d s") \
    X(sAccountFileCannotRead, "the file cannot be read", \
      "the file cannot be read") \
    X(sAccountLinesNotUnderstood, "lines not understood (%s)", \
      "lines not understood (%s)") \
    X(sAccountSectionTwice, "the section [%s] appears more than once", \
      "the section [%s] appears more than once") \
    X(sAccountSectionNotAccount, "the section [%s] is not an account", \
      "the section [%s] is not an account") \
    X(sAccountCountMissing, "the account count is missing", \
      "the account count is missing") \
    X(sAccountCountBad, "the account count \"%s\" is not a count", \
      "the account count \"%s\" is not a count") \
    X(sAccountCountMismatch, "the account count is %d but the account sections are %d", \
      "the account count is %d but the account sections are %d") \
    X(sAccountKeyNotKnown, "the key \"%s\" of account %d is not an account key", \
      "the key \"%s\" of account %d is not an account key") \
    X(sAccountKeyTwice, "the key \"%s\" of account %d appears more than once", \
      "the key \"%s\" of account %d appears more than once") \
    X(sAccountFieldNumber, "\"%s\" needs a whole number, not \"%s\"", \
      "\"%s\" needs a whole number, not \"%s\"") \
    X(sAccountFieldPort, "\"%s\" must be a port from 1 to 65535, not \"%s\"", \
      "\"%s\" must be a port from 1 to 65535, not \"%s\"") \
    X(sAccountFieldBool, "\"%s\" needs 1 or 0, not \"%s\"", \
      "\"%s\" needs 1 or 0, not \"%s\"") \
    X(sAccountFieldSecurity, "\"%s\" needs 0 (plain), 1 (TLS from the start) or 2 (STARTTLS), not \"%s\"", \
      "\"%s\" needs 0 (plain), 1 (TLS from the start) or 2 (STARTTLS), not \"%s\"") \
    X(sAccountFieldOneLine, "\"%s\" must be one line", \
      "\"%s\" must be one line") \
    X(sAccountKeyUnknown, "unknown account key \"%s\"", \
      "unknown account key \"%s\"") \
    X(sSendNoRecipient, "the message has no recipient: its To, Cc and Bcc name no address", \
      "the message has no recipient: its To, Cc and Bcc name no address") \
    X(sReceiveOutOfStep, "the server sent another message than the header it gave for it (its answers are out of step); the run stops here", \
      "the server sent another message than the header it gave for it (its answers are out of step); the run stops here") \
    X(sSearchOff, "the search index is off (SearchIndex=0 in [Options] of \"%s\")", \
      "the search index is off (SearchIndex=0 in [Options] of \"%s\")") \
    X(sSearchBadQuery, "the search \"%s\" cannot be read: %s", \
      "the search \"%s\" cannot be read: %s") \
    X(sSearchBadDate, "\"%s\" is no date: write date:2024, date:2024-05, date:2024-05-31, date:2024-01-01..2024-06-30, date:today or date:7d (d days, w weeks, m months, y years)", \
      "\"%s\" is no date: write date:2024, date:2024-05, date:2024-05-31, date:2024-01-01..2024-06-30, date:today or date:7d (d days, w weeks, m months, y years)") \
    X(sSearchBadSize, "\"%s\" is no size: write size:>1M, size:<200K or size:1M..5M", \
      "\"%s\" is no size: write size:>1M, size:<200K or size:1M..5M") \
    X(sSearchBadWord, "\"%s\" is not known: write has:attachment, is:unread or is:read", \
      "\"%s\" is not known: write has:attachment, is:unread or is:read") \
    X(sSearchIndexFailed, "the search index \"%s\" could not be used: %s", \
      "the search index \"%s\" could not be used: %s") \
    X(sSearchIndexMovedAside, "the search index could not be read (%s); it was moved to \"%s\" and is made again", \
      "the search index could not be read (%s); it was moved to \"%s\" and is made again") \
    X(sSearchIndexing, "Indexing %s", \
      "Indexing %s") \
    X(sSearchBox, "Search all mail (Ctrl+Shift+F)", "Search all mail (Ctrl+Shift+F)") \
    X(sSearchFor, "Search: %s", "Search: %s") \
    X(sSearchFound, "Found: %d", "Found: %d") \
    X(sSearchNewest, "Found: the newest %d shown (more match: add words to narrow it)", \
      "Found: the newest %d shown (more match: add words to narrow it)")
