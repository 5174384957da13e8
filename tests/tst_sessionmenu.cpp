/*
 * Drives the main window's session menu through scripted answers to its modal boxes and dialogs,
 * and checks what the operator would see and what lands on disk. Each test gets a fresh window in
 * a new temporary folder from init, then queues answers on a ModalAnswerer in the order the action
 * will raise its boxes. It then triggers New, Open, Save, Save As or close, and calls finish to
 * confirm that every queued answer was used and that no unscripted box appeared. The checks read
 * the recorded captions, texts, icons and buttons, the window title, the session file name and the
 * bytes of written files. Data-driven tests pair a _data table with a body that fetches its
 * columns.
 */
#include "mainwindow.h"
#include "testmain.h"
#include "ui_mainwindow.h"

#include "kestreltypes.h"
#include "modalanswerer.h"
#include "pipeguard.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The Session menu as the operator meets it: the title, the questions
// before unsaved work is lost, the file dialogs and the failure boxes.
class TestSessionMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void freshWindowTitle();
    void title_data();
    void title();
    void saveAsAddsTheSuffix();
    void saveAsAcceptedUnchanged();
    void saveAsProposesTheCurrentFile();
    void saveAsAsksBeforeReplacing();
    void saveAsCancelled();
    void saveOnUntitledAsksForAName();
    void saveOnTitledWritesAtOnce();
    void carriageReturnsSurvive_data();
    void carriageReturnsSurvive();
    void failedWriteChangesNothing_data();
    void failedWriteChangesNothing();
    void saveThatMayNotLast_data();
    void saveThatMayNotLast();
    void newSession_data();
    void newSession();
    void openGoodFile();
    void openCancelled();
    void openWithProblems_data();
    void openWithProblems();
    void openCutGoldenFile_data();
    void openCutGoldenFile();
    void openHundredThousandFaultyRows();
    void openAsksAboutUnsavedChangesFirst();
    void closing_data();
    void closing();
    void actions_data();
    void actions();

private:
    // Resolves a name inside the current test's temporary folder. It only works between init and
    // cleanup, because dir is null outside them; a name with a slash, such as "sessions/a.xml",
    // resolves below that folder.
    QString path(const QString& name) const { return QDir(dir->path()).absoluteFilePath(name); }
    // Called after each scripted action, so that a leftover queued answer or an unexpected box
    // fails the test at the step that caused it.
    void finish(ModalAnswerer& answerer);

    // Created in init and deleted in cleanup, so each test function starts in an empty folder of
    // its own.
    QTemporaryDir* dir = nullptr;
    // A new window per test function, so no title, file name or field value carries over from an
    // earlier test.
    MainWindow* window = nullptr;
    // Points into the current window's form. It is taken again in init after each new window is
    // built.
    Ui::MainWindow* ui = nullptr;
};

namespace {
// Every expected window title ends with this. It is built from the application name and version
// set in initTestCase, so the two must change together.
const QString Suffix = QStringLiteral(" - Kestrel Dashboard 1.7.0");
// The exact text of the unsaved-changes question that New, Open and closing are expected to raise.
const QString SavedQuestion =
    QStringLiteral("The Session has been modified.\n--\nDo you want to save your changes?");

// Returns an empty array when the file cannot be opened. A missing file therefore fails the later
// contains checks instead of stopping the run.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Stops the whole run with qFatal on a failed open or a short write, because a fixture that was
// not written would make every later check meaningless.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}
}

// Runs once before all test functions, so each window built in init already sees this name and
// version.
void TestSessionMenu::initTestCase()
{
    // main sets these before it builds the window; so does this test.
    QCoreApplication::setApplicationName(QStringLiteral("Kestrel Dashboard"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.7.0"));
}

void TestSessionMenu::init()
{
    // Made before the window, so the current folder can point into it while the window is built.
    dir = new QTemporaryDir;
    // The dialogs' own default folder, and where a relative name lands.
    QDir::setCurrent(dir->path());
    // A freshly built window is blank, untitled and unmodified; freshWindowTitle checks that
    // starting state.
    window = new MainWindow;
    ui = window->ui;
}

void TestSessionMenu::cleanup()
{
    // The window goes first. The current folder is then moved out of dir before dir is deleted, so
    // the temporary folder is not the process's working folder when it is removed.
    delete window;
    window = nullptr;
    QDir::setCurrent(QDir::tempPath());
    delete dir;
    dir = nullptr;
}

void TestSessionMenu::finish(ModalAnswerer& answerer)
{
    // unexpected lists boxes that no queued answer covered; they are joined into the failure
    // message.
    QVERIFY2(answerer.unexpected.isEmpty(), qPrintable(answerer.unexpected.join("; ")));
    // pending counts answers still queued; zero means the action raised every box the test
    // scripted.
    QCOMPARE(answerer.pending(), 0);
}

void TestSessionMenu::freshWindowTitle()
{
    // A window with no file uses the fixed untitled name, and no '*' appears while nothing has
    // been edited.
    QCOMPARE(window->windowTitle(), "Untitled Session" + Suffix);
    QVERIFY(window->sessionFileName.isEmpty());
    QVERIFY(!window->isSessionModified());
}

void TestSessionMenu::title_data()
{
    // file is saved before the check, and empty means untitled. onDisk says what happens to the
    // saved file afterwards. name is the expected title without Suffix, and a trailing '*' means
    // modified. The rows show the title is the file name cut at its first dot: run.1.xml gives
    // run, and line3.run.xml gives line3.
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("editAfterSaving");
    QTest::addColumn<QString>("onDisk");
    QTest::addColumn<QString>("name");

    QTest::newRow("untitled, blank") << "" << false << "" << "Untitled Session";
    QTest::newRow("untitled, edited") << "" << true << "" << "Untitled Session*";
    QTest::newRow("run.1.xml") << "run.1.xml" << false << "" << "run";
    QTest::newRow("line3.run.xml") << "line3.run.xml" << false << "" << "line3";
    QTest::newRow("saved, then edited") << "run.1.xml" << true << "" << "run*";
    // Every disk change leaves the file no longer matching the form, so each of these rows expects
    // '*' without any edit in the window.
    QTest::newRow("saved, file deleted") << "run.1.xml" << false << "delete" << "run*";
    QTest::newRow("saved, file edited on disk") << "run.1.xml" << false << "edit" << "run*";
    QTest::newRow("saved, file spoilt on disk") << "run.1.xml" << false << "spoil" << "run*";
    QTest::newRow("saved, file replaced by a named pipe") << "run.1.xml" << false << "pipe" << "run*";
}

void TestSessionMenu::title()
{
    QFETCH(QString, file);
    QFETCH(bool, editAfterSaving);
    QFETCH(QString, onDisk);
    QFETCH(QString, name);

    // An empty column stays empty, so the title refresh below gets no name; otherwise path() makes
    // the row's name absolute.
    const QString fileName = file.isEmpty() ? QString() : path(file);
    if (!fileName.isEmpty())
        QCOMPARE(window->sessionManager.writeSessionFile(fileName), 0);
    if (editAfterSaving)
        ui->FlashTest_lineEditBlockNo->setText("7");
    // The edit row changes one field's value in the file. The spoil row bumps the version
    // attribute, which the strict read refuses.
    if (onDisk == "delete")
        QVERIFY(QFile::remove(fileName));
    else if (onDisk == "edit")
        writeAll(fileName, readAll(fileName).replace("<FlashTest_lineEditBlockNo></FlashTest_lineEditBlockNo>",
                                                      "<FlashTest_lineEditBlockNo>9</FlashTest_lineEditBlockNo>"));
    else if (onDisk == "spoil")
        writeAll(fileName, readAll(fileName).replace("version=\"1.2\"", "version=\"1.3\""));
    // Held in a unique_ptr so the pipe's guard is released when the function returns, including
    // after a failed check.
    std::unique_ptr<PipeGuard> pipe;
    // The saved file is removed first, so the pipe takes its exact name.
    if (onDisk == "pipe") {
        QVERIFY(QFile::remove(fileName));
        pipe.reset(new PipeGuard(fileName));
        QVERIFY(pipe->isMade());
    }

    // The refresh a focus-out of a watched widget brings.
    window->updateWindowTitle(fileName);
    // The title, the remembered file name and isSessionModified must agree: modified exactly when
    // the expected name ends in '*'.
    QCOMPARE(window->windowTitle(), name + Suffix);
    QCOMPARE(window->sessionFileName, fileName);
    QCOMPARE(window->isSessionModified(), name.endsWith('*'));
    // Only checked in the pipe row: after the title refresh, readersFreed on the guard must still
    // be 0.
    if (pipe)
        QCOMPARE(pipe->readersFreed(), 0);
}

void TestSessionMenu::saveAsAddsTheSuffix()
{
    // A field value that the written file is later searched for, proving the form was saved and
    // not a blank session.
    ui->Logs_lineEditLogFolder->setText("/logs");
    ModalAnswerer answerer;
    // The chosen name has no extension; the dialog's default suffix "xml" makes the file
    // line3.xml.
    answerer.thenChooseFile(path("line3"));
    QVERIFY(window->saveSessionAs());
    finish(answerer);

    QCOMPARE(answerer.fileDialogs.size(), 1);
    const ModalAnswerer::FileDialogSeen& seen = answerer.fileDialogs.first();
    QCOMPARE(seen.caption, QStringLiteral("Save Session"));
    QCOMPARE(seen.nameFilters, QStringList{ "TL_Session Files(*.xml)" });
    QCOMPARE(seen.defaultSuffix, QStringLiteral("xml"));
    QCOMPARE(seen.acceptMode, QFileDialog::AcceptSave);
    QCOMPARE(seen.fileMode, QFileDialog::AnyFile);
    // An untitled session proposes its untitled name in the dialog.
    QCOMPARE(seen.proposedName, QStringLiteral("Untitled Session"));

    QCOMPARE(window->sessionFileName, path("line3.xml"));
    QCOMPARE(window->windowTitle(), "line3" + Suffix);
    // matchesSessionFile confirms the form and the new file hold the same session, which is why
    // the title carries no '*'.
    QVERIFY(window->sessionManager.matchesSessionFile(path("line3.xml")));
    QVERIFY(readAll(path("line3.xml")).contains("<Logs_lineEditLogFolder>/logs</Logs_lineEditLogFolder>"));
}

void TestSessionMenu::saveAsAcceptedUnchanged()
{
    // Accepting the dialog as it opens uses the proposed name plus the default suffix, "Untitled
    // Session.xml", in the current folder set in init.
    ModalAnswerer answerer;
    answerer.thenAcceptFileDialog();
    QVERIFY(window->saveSessionAs());
    finish(answerer);
    QVERIFY(QFile::exists(path("Untitled Session.xml")));
    // Compared as absolute paths.
    QCOMPARE(QFileInfo(window->sessionFileName).absoluteFilePath(), path("Untitled Session.xml"));
    // The title keeps the untitled name because that is now the file's name, without '*' since the
    // file matches the form.
    QCOMPARE(window->windowTitle(), "Untitled Session" + Suffix);
}

void TestSessionMenu::saveAsProposesTheCurrentFile()
{
    // A subfolder, so the check below can tell the current file's folder apart from the current
    // working folder.
    QVERIFY(QDir(dir->path()).mkdir("sessions"));
    const QString current = path("sessions/a.xml");
    QCOMPARE(window->sessionManager.writeSessionFile(current), 0);
    // Titles the window with a.xml, so Save As starts from it.
    window->updateWindowTitle(current);

    ModalAnswerer answerer;
    answerer.thenChooseFile(path("sessions/b.xml"));
    QVERIFY(window->saveSessionAs());
    finish(answerer);
    // value(0) gives a default entry instead of crashing if no dialog was recorded; the failure
    // then shows in the comparison.
    QCOMPARE(answerer.fileDialogs.value(0).proposedName, QStringLiteral("a.xml"));
    QCOMPARE(answerer.fileDialogs.value(0).directory, path("sessions"));
    QCOMPARE(window->sessionFileName, path("sessions/b.xml"));
    QCOMPARE(window->windowTitle(), "b" + Suffix);
}

void TestSessionMenu::saveAsAsksBeforeReplacing()
{
    // Any existing content works here; the check is on the question and on what the file holds
    // afterwards.
    writeAll(path("old.xml"), "old content");
    ModalAnswerer answerer;
    answerer.thenChooseFile(path("old.xml"));
    // Yes to the replace question, which comes after the file dialog.
    answerer.thenClick(QMessageBox::Yes);
    QVERIFY(window->saveSessionAs());
    finish(answerer);
    // Exactly one box, the replace question; no error box follows.
    QCOMPARE(answerer.texts.size(), 1);
    QVERIFY(answerer.texts.first().contains("already exists"));
    QVERIFY(window->sessionManager.matchesSessionFile(path("old.xml")));
}

void TestSessionMenu::saveAsCancelled()
{
    // An edit on an untitled session, so the refresh on the next line puts a '*' in the title.
    ui->Logs_lineEditLogFolder->setText("/logs");
    window->updateWindowTitle(QString());
    ModalAnswerer answerer;
    answerer.thenReject();
    // saveSessionAs reports false when its dialog is rejected.
    QVERIFY(!window->saveSessionAs());
    finish(answerer);
    QCOMPARE(answerer.fileDialogs.size(), 1);
    QCOMPARE(window->windowTitle(), "Untitled Session*" + Suffix);
    QVERIFY(window->sessionFileName.isEmpty());
    // No file of any kind was written into the empty temporary folder.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList());
}

void TestSessionMenu::saveOnUntitledAsksForAName()
{
    ui->Logs_lineEditLogFolder->setText("/logs");
    // Marks the untitled session as modified before Save is tried.
    window->updateWindowTitle(QString());
    {
        ModalAnswerer answerer;
        answerer.thenReject();
        // Save on an untitled session opens the same Save Session dialog as Save As; rejecting it
        // returns false and writes nothing.
        QVERIFY(!window->saveSession());
        finish(answerer);
        QCOMPARE(answerer.fileDialogs.value(0).caption, QStringLiteral("Save Session"));
        QCOMPARE(window->windowTitle(), "Untitled Session*" + Suffix);
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList());
    }
    // A second attempt with a chosen file names the window.
    ModalAnswerer answerer;
    answerer.thenChooseFile(path("named.xml"));
    QVERIFY(window->saveSession());
    finish(answerer);
    QCOMPARE(window->windowTitle(), "named" + Suffix);
}

void TestSessionMenu::saveOnTitledWritesAtOnce()
{
    const QString file = path("run.xml");
    QCOMPARE(window->sessionManager.writeSessionFile(file), 0);
    // The first refresh records the written file as the clean state; the second, after the edit,
    // picks up the '*'.
    window->updateWindowTitle(file);
    ui->Logs_lineEditLogFolder->setText("/later");
    window->updateWindowTitle(file);
    QCOMPARE(window->windowTitle(), "run*" + Suffix);

    ModalAnswerer answerer;
    // Triggered through the menu action, so the action's wiring to the save is covered too.
    ui->actionSave->trigger();
    finish(answerer);
    // A titled session saves straight to its file: no dialog and no box are scripted, and finish
    // fails if any appears.
    QVERIFY(answerer.fileDialogs.isEmpty());
    QVERIFY(answerer.texts.isEmpty());
    QCOMPARE(window->windowTitle(), "run" + Suffix);
    QVERIFY(readAll(file).contains("<Logs_lineEditLogFolder>/later</Logs_lineEditLogFolder>"));
}

void TestSessionMenu::carriageReturnsSurvive_data()
{
    // text goes into the form, and written is the byte form expected inside the element. Each
    // carriage return becomes the XML character reference &#13; while line feeds stay literal; for
    // example "a\r\nb" becomes "a&#13;\nb".
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("carriage return") << QStringLiteral("a\rb") << QByteArray("a&#13;b");
    QTest::newRow("carriage return and line feed") << QStringLiteral("a\r\nb") << QByteArray("a&#13;\nb");
    QTest::newRow("mixed with line feeds")
        << QStringLiteral("\ra\n\rb\r\r\nc\n\r") << QByteArray("&#13;a\n&#13;b&#13;&#13;\nc\n&#13;");
    // Tabs, control and non-BMP characters are expected to be written unchanged as UTF-8.
    QTest::newRow("other odd characters that XML holds")
        << QString::fromUtf8("\tNEL\u0085 \uFFFD \U0001F600 \x7F") << QByteArray("\tNEL\u0085 \uFFFD \U0001F600 \x7F");
}

void TestSessionMenu::carriageReturnsSurvive()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, written);

    const QString file = path("returns.xml");
    // The same text goes into a line edit and a table cell, so both kinds of stored value are
    // checked.
    ui->Logs_lineEditLogFolder->setText(text);
    ui->tableWidget->item(3, ColumnSerialNo)->setText(text);
    {
        ModalAnswerer answerer;
        answerer.thenChooseFile(file);
        QVERIFY(window->saveSessionAs());
        finish(answerer);
        QVERIFY(answerer.texts.isEmpty());
    }
    QCOMPARE(window->windowTitle(), "returns" + Suffix);
    const QByteArray bytes = readAll(file);
    // No raw carriage return byte may reach the file, in any row.
    QVERIFY(!bytes.contains('\r'));
    QVERIFY(bytes.contains("<Logs_lineEditLogFolder>" + written + "</Logs_lineEditLogFolder>"));
    QVERIFY(bytes.contains("<Col id=\"4\">" + written + "</Col>"));

    // A separate, blank and unmodified window, so openSession asks no unsaved-changes question and
    // only the file dialog needs an answer.
    MainWindow other;
    ModalAnswerer answerer;
    answerer.thenChooseFile(file);
    other.openSession();
    finish(answerer);
    QVERIFY(answerer.texts.isEmpty());
    // Reading the file back must give exactly the original text, carriage returns included.
    QCOMPARE(other.ui->Logs_lineEditLogFolder->text(), text);
    QCOMPARE(other.ui->tableWidget->item(3, ColumnSerialNo)->text(), text);
    QCOMPARE(other.windowTitle(), "returns" + Suffix);
}

void TestSessionMenu::failedWriteChangesNothing_data()
{
    // target is relative to the temporary folder, and titled says whether the session is already
    // named with it. The rows are a missing folder; a folder name that looks like markup, which
    // the plain-text box must show literally; a path below a regular file; and the titled
    // session's folder removed after it was saved.
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("titled");
    QTest::newRow("Save As into a missing folder") << "missing/run.xml" << false;
    QTest::newRow("Save As into a missing folder named like markup") << "<b>missing</b>/run.xml" << false;
    QTest::newRow("Save As below a file") << "plain.txt/run.xml" << false;
    QTest::newRow("Save of a session whose folder is gone") << "gone/run.xml" << true;
}

void TestSessionMenu::failedWriteChangesNothing()
{
    QFETCH(QString, target);
    QFETCH(bool, titled);

    const QString previous = path("previous.xml");
    const QString file = QDir(dir->path()).absoluteFilePath(target);
    // Written for every row; the "below a file" row needs plain.txt to exist as a file.
    writeAll(path("plain.txt"), "a file, not a folder");
    if (titled) {
        // Titled with a file in a folder that is removed afterwards.
        QVERIFY(QDir(dir->path()).mkdir("gone"));
        QCOMPARE(window->sessionManager.writeSessionFile(file), 0);
        window->updateWindowTitle(file);
        QVERIFY(QDir(path("gone")).removeRecursively());
    } else {
        // In the Save As rows the window is titled with an existing file first, so a failed Save
        // As must leave it on previous.xml.
        QCOMPARE(window->sessionManager.writeSessionFile(previous), 0);
        window->updateWindowTitle(previous);
    }
    // The edit that the failed write would have saved.
    ui->Logs_lineEditLogFolder->setText("/logs");
    // Name and modified title are captured after the refresh, so the checks below expect them
    // unchanged by the failure.
    const QString titledName = window->sessionFileName;
    window->updateWindowTitle(titledName);
    const QString title = window->windowTitle();

    ModalAnswerer answerer;
    // Only Save As asks for a file; Save of a titled session goes straight to the write.
    if (!titled)
        answerer.thenChooseFile(file);
    // The Ok for the error box that the failed write raises.
    answerer.thenClick(QMessageBox::Ok);
    // Both save paths return false when the write fails.
    QVERIFY(!(titled ? window->saveSession() : window->saveSessionAs()));
    finish(answerer);

    QCOMPARE(answerer.titles, QStringList{ "Error" });
    QCOMPARE(answerer.icons, QList<QMessageBox::Icon>{ QMessageBox::Critical });
    QCOMPARE(answerer.textFormats, QList<Qt::TextFormat>{ Qt::PlainText });
    QCOMPARE(answerer.buttons.value(0), QMessageBox::StandardButtons(QMessageBox::Ok));
    const QString prefix = QStringLiteral("Cannot open file for writing %1:\n").arg(file);
    // Only the prefix is fixed; the rest of the text is the system's reason and differs by case.
    QVERIFY2(answerer.texts.value(0).startsWith(prefix), qPrintable(answerer.texts.value(0)));
    // The box shows sessionManager.lastError as it is.
    QCOMPARE(answerer.texts.value(0), window->sessionManager.lastError);
    QCOMPARE(window->sessionFileName, titledName);
    QCOMPARE(window->windowTitle(), title);
    // No file may be left at the target.
    QVERIFY(!QFileInfo(file).isFile());
    if (!titled)
        QVERIFY(!readAll(previous).contains("/logs"));
}

void TestSessionMenu::saveThatMayNotLast_data()
{
    // false saves untitled work through Save As into a new file; true saves over the file the
    // window is titled with.
    QTest::addColumn<bool>("titled");
    QTest::newRow("Save As a new file") << false;
    QTest::newRow("Save of the titled file") << true;
}

// Where the disk fails to make the file's new name last (filefaults.cpp),
// the file holds the session all the same: the window takes its name and
// warns that a power loss may still undo the save.
void TestSessionMenu::saveThatMayNotLast()
{
    QFETCH(bool, titled);

    const QString file = path("line 3.xml");
    if (titled) {
        QCOMPARE(window->sessionManager.writeSessionFile(file), 0);
        window->updateWindowTitle(file);
    }
    ui->Logs_lineEditLogFolder->setText("/logs");
    // Refreshes with whatever name the window holds, empty when untitled, so the title gains its
    // '*'.
    window->updateWindowTitle(window->sessionFileName);
    QVERIFY(window->windowTitle().contains('*'));

    ModalAnswerer answerer;
    if (!titled)
        answerer.thenChooseFile(file);
    answerer.thenClick(QMessageBox::Ok);
    // Set only around the save and cleared right after it, before any check could return early, so
    // later saves and tests run with a normal disk.
    qputenv("KESTREL_TEST_FAILING_SYNC", "folders");
    const bool saved = titled ? window->saveSession() : window->saveSessionAs();
    qunsetenv("KESTREL_TEST_FAILING_SYNC");
    // The save counts as done despite the warning: it returns true.
    QVERIFY(saved);
    finish(answerer);

    // Exactly one box: a warning, not an error.
    QCOMPARE(answerer.titles, QStringList{ "Warning" });
    QCOMPARE(answerer.icons, QList<QMessageBox::Icon>{ QMessageBox::Warning });
    QCOMPARE(answerer.texts,
             QStringList{ "The session was saved to " + file + ", but the disk reported an error while making "
                          "the save last:\nInput/output error.\nA power loss may still undo the save." });
    // The window takes the new name and clears its '*' as for any good save.
    QCOMPARE(window->sessionFileName, file);
    QCOMPARE(window->windowTitle(), "line 3" + Suffix);
    QVERIFY(readAll(file).contains("<Logs_lineEditLogFolder>/logs</Logs_lineEditLogFolder>"));

    // The next save, on a disk that keeps it, has nothing to warn of.
    ui->Logs_lineEditLogFolder->setText("/logs/next");
    // Nothing more is queued on the same answerer, so a second warning would show up as
    // unexpected.
    QVERIFY(window->saveSession());
    finish(answerer);
    // texts still holds only the first warning, so the second save raised no box.
    QCOMPARE(answerer.texts.size(), 1);
    QVERIFY(readAll(file).contains("<Logs_lineEditLogFolder>/logs/next</Logs_lineEditLogFolder>"));
}

void TestSessionMenu::newSession_data()
{
    // titled and modified shape the starting window. answers is a comma-separated script. asked,
    // cleared and written are the expected outcomes. For example, "save,reject" answers the
    // question with Save and then rejects the Save As dialog, so New is abandoned and nothing is
    // written.
    QTest::addColumn<bool>("titled");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QString>("answers");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("cleared");
    QTest::addColumn<bool>("written");

    QTest::newRow("untitled, blank: no question") << false << false << "" << false << true << false;
    QTest::newRow("untitled, modified, Cancel") << false << true << "cancel" << true << false << false;
    QTest::newRow("untitled, modified, Discard") << false << true << "discard" << true << true << false;
    QTest::newRow("untitled, modified, Save, dialog cancelled")
        << false << true << "save,reject" << true << false << false;
    QTest::newRow("untitled, modified, Save, file chosen")
        << false << true << "save,choose" << true << true << true;
    QTest::newRow("titled, unmodified: no question") << true << false << "" << false << true << false;
    // A titled session saves to its file with no dialog, so Save alone is enough.
    QTest::newRow("titled, modified, Save") << true << true << "save" << true << true << true;
}

void TestSessionMenu::newSession()
{
    QFETCH(bool, titled);
    QFETCH(bool, modified);
    QFETCH(QString, answers);
    QFETCH(bool, asked);
    QFETCH(bool, cleared);
    QFETCH(bool, written);

    const QString file = path("session.xml");
    // Something that is not saved in a session, so it is left as it is.
    ui->PIN_spinBoxBlockCount->setValue(5);
    // The MST page is picked, so clearing shows as a return to the Logs page.
    ui->comboBoxFunction->setCurrentIndex(FunctionMST);
    ui->stackedWidgetArguments->setCurrentIndex(FunctionMST);
    if (titled) {
        // Titled rows change a cell before writing, so the saved session is not blank.
        ui->tableWidget->item(2, ColumnPortId)->setText("2:0:0:0");
        QCOMPARE(window->sessionManager.writeSessionFile(file), 0);
    }
    // The text that the written column searches for in the file.
    if (modified)
        ui->MST_lineEditParameteSets->setText("unsaved");
    // Records the title, and with it the modified state, that New starts from.
    window->updateWindowTitle(titled ? file : QString());
    const QString title = window->windowTitle();

    ModalAnswerer answerer;
    // SkipEmptyParts makes an empty script queue nothing.
    for (const QString& answer : answers.split(',', Qt::SkipEmptyParts)) {
        if (answer == "cancel")
            answerer.thenClick(QMessageBox::Cancel);
        else if (answer == "discard")
            answerer.thenClick(QMessageBox::Discard);
        else if (answer == "save")
            answerer.thenClick(QMessageBox::Save);
        else if (answer == "reject")
            answerer.thenReject();
        else if (answer == "choose")
            answerer.thenChooseFile(file);
    }
    window->newSession();
    finish(answerer);

    // The unsaved question comes exactly once when asked, and never otherwise.
    QCOMPARE(answerer.texts, asked ? QStringList{ SavedQuestion } : QStringList());
    if (asked) {
        QCOMPARE(answerer.icons.value(0), QMessageBox::NoIcon);
        QCOMPARE(answerer.titles.value(0), QString());
        QCOMPARE(answerer.buttons.value(0),
                 QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        QCOMPARE(answerer.defaultButtons.value(0), QMessageBox::Save);
    }
    // A cleared window is blank, on the Logs page and untitled again.
    if (cleared) {
        QVERIFY(window->sessionManager.isSessionBlank());
        QCOMPARE(ui->stackedWidgetArguments->currentIndex(), int(FunctionLogs));
        QCOMPARE(window->windowTitle(), "Untitled Session" + Suffix);
        QVERIFY(window->sessionFileName.isEmpty());
    } else {
        QCOMPARE(ui->MST_lineEditParameteSets->text(), QStringLiteral("unsaved"));
        QCOMPARE(window->windowTitle(), title);
    }
    // The spin box keeps its value in every row, cleared or not.
    QCOMPARE(ui->PIN_spinBoxBlockCount->value(), 5);
    // In the titled but unmodified row the file was written before any edit, so it lacks the text
    // and written is false.
    QCOMPARE(readAll(file).contains("<MST_lineEditParameteSets>unsaved</MST_lineEditParameteSets>"), written);
}

void TestSessionMenu::openGoodFile()
{
    const QString file = path("line2.session.xml");
    {
        // A separate window writes the file inside this scope and is destroyed before the open, so
        // only the file carries its values into window.
        MainWindow other;
        other.ui->SecureErase_radioButtonModeNormal->setChecked(true);
        other.ui->tableWidget->item(9, ColumnSerialNo)->setText("SN9");
        other.ui->comboBoxFunction->setCurrentIndex(FunctionSecureErase);
        other.ui->stackedWidgetArguments->setCurrentIndex(FunctionSecureErase);
        QCOMPARE(other.sessionManager.writeSessionFile(file), 0);
    }
    ModalAnswerer answerer;
    answerer.thenChooseFile(file);
    // Opened through the menu action; the window is blank, so only the file dialog is scripted.
    ui->actionOpen->trigger();
    finish(answerer);

    QCOMPARE(answerer.fileDialogs.size(), 1);
    const ModalAnswerer::FileDialogSeen& seen = answerer.fileDialogs.first();
    QCOMPARE(seen.caption, QStringLiteral("Open Session"));
    QCOMPARE(seen.nameFilters, QStringList{ "TL_Session Files(*.xml)" });
    // The open dialog has no default suffix and proposes no name.
    QCOMPARE(seen.defaultSuffix, QString());
    QCOMPARE(seen.acceptMode, QFileDialog::AcceptOpen);
    QCOMPARE(seen.proposedName, QString());
    QVERIFY(answerer.texts.isEmpty());

    // line2.session.xml is cut at its first dot for the title, and no '*' appears because the
    // loaded form matches the file.
    QCOMPARE(window->windowTitle(), "line2" + Suffix);
    QCOMPARE(window->sessionFileName, file);
    QVERIFY(ui->SecureErase_radioButtonModeNormal->isChecked());
    QCOMPARE(ui->tableWidget->item(9, ColumnSerialNo)->text(), QStringLiteral("SN9"));
    QCOMPARE(ui->comboBoxFunction->currentIndex(), int(FunctionSecureErase));
}

void TestSessionMenu::openCancelled()
{
    ModalAnswerer answerer;
    answerer.thenReject();
    // Blank and untitled, so no unsaved question comes before the dialog; rejecting it leaves the
    // untitled title unchanged.
    window->openSession();
    finish(answerer);
    QCOMPARE(answerer.fileDialogs.size(), 1);
    QVERIFY(answerer.texts.isEmpty());
    QCOMPARE(window->windowTitle(), "Untitled Session" + Suffix);
}

void TestSessionMenu::openWithProblems_data()
{
    // edits are replace pairs applied to a good file. answer is the reply to the "try to load
    // anyway" question. problems is what that question lists. report and reportTitle describe the
    // box after loading, where empty means none. title is the expected title without Suffix.
    QTest::addColumn<QByteArrayList>("edits");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QString>("problems");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("reportTitle");
    QTest::addColumn<QString>("title");
    // What becomes of the file: mended while the question is open, or
    // replaced by a named pipe.
    QTest::addColumn<QString>("onDisk");

    // Pairs of what to replace in a good file and with what; none at all
    // empties the file.
    const QByteArrayList oldVersion{ "version=\"1.2\"", "version=\"1.1\"" };
    // Inserts a page element that the form has no page for.
    const QByteArrayList unknownPage{ "<CurrentPage>0</CurrentPage>",
                                      "<CurrentPage>0</CurrentPage><pageNone><x>1</x></pageNone>" };
    const QString version = "- The file is not an TL_Session version 1.2 file.\n(File is TL_Session version 1.1)\n";
    const QString notFound = "- Session read error:\nSpecified object [pageNone] not found\n";
    const QString warnings = "Loaded file with following warnings:\n\n";
    // No keeps the previous session: no report box, and the title stays on previous.xml.
    QTest::newRow("answered No") << oldVersion << QMessageBox::No << version << QString() << QString()
                                 << "previous" << "";
    // A file that the strict read rejects, or that holds a page the form
    // lacks, never matches the form: the opened session shows as modified.
    QTest::newRow("loaded anyway") << oldVersion << QMessageBox::Yes << version << warnings + version
                                   << "Warning" << "problem*" << "";
    QTest::newRow("loaded anyway, object not found")
        << unknownPage << QMessageBox::Yes << notFound << warnings + notFound << "Warning" << "problem*"
        << "";
    // Nothing left to warn about: the box comes all the same, with its
    // heading alone.
    QTest::newRow("mended before loading anyway") << oldVersion << QMessageBox::Yes << version << warnings
                                                  << "Warning" << "problem" << "mend";
    // The reader's problems stay before the objects not found.
    QTest::newRow("loaded anyway, old version and object not found")
        << oldVersion + unknownPage << QMessageBox::Yes << version << warnings + version + notFound
        << "Warning" << "problem*" << "";
    QTest::newRow("cannot be loaded at all")
        << QByteArrayList() << QMessageBox::Yes
        << "Session read error:\nPremature end of document.\nLine 1, column 0"
        << "Error loading selected Session file:\nSession read error:\nPremature end of document.\nLine 1, column 0"
        << "Error" << "previous" << "";
    const QString pipe = "Cannot open file for reading <file>:\nNot a regular file.";
    QTest::newRow("a named pipe") << QByteArrayList() << QMessageBox::Yes << pipe
                                  << "Error loading selected Session file:\n" + pipe << "Error" << "previous"
                                  << "pipe";
}

void TestSessionMenu::openWithProblems()
{
    QFETCH(QByteArrayList, edits);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QString, problems);
    QFETCH(QString, report);
    QFETCH(QString, reportTitle);
    QFETCH(QString, title);
    QFETCH(QString, onDisk);

    const QString previous = path("previous.xml");
    // The window is titled with a saved file first, so a refused or failed open shows up as
    // staying on previous.xml.
    QCOMPARE(window->sessionManager.writeSessionFile(previous), 0);
    window->updateWindowTitle(previous);

    const QString file = path("problem.xml");
    {
        MainWindow other;
        // A value only the problem file holds, so a completed load can be seen in the form.
        other.ui->ClearSmart_lineEditLogFolder->setText("/from/file");
        QCOMPARE(other.sessionManager.writeSessionFile(file), 0);
    }
    const QByteArray good = readAll(file);
    QByteArray bytes = good;
    // Applied in pairs; a trailing odd element is ignored by the edit + 1 bound. Each old text
    // must be present, so a pattern that no longer matches fails instead of silently doing
    // nothing.
    for (int edit = 0; edit + 1 < edits.size(); edit += 2) {
        QVERIFY(bytes.contains(edits.at(edit)));
        bytes.replace(edits.at(edit), edits.at(edit + 1));
    }
    writeAll(file, edits.isEmpty() ? QByteArray() : bytes);
    std::unique_ptr<PipeGuard> pipe;
    // The pipe replaces the written file under the same name.
    if (onDisk == "pipe") {
        QVERIFY(QFile::remove(file));
        pipe.reset(new PipeGuard(file));
        QVERIFY(pipe->isMade());
        problems.replace("<file>", file);
        report.replace("<file>", file);
    }

    ModalAnswerer answerer;
    answerer.thenChooseFile(file);
    if (onDisk == "mend") {
        // A custom answer for the question box: the good file goes back on disk first, then the
        // row's button is clicked on that box.
        answerer.then([&](QWidget* box) {
            writeAll(file, good);
            qobject_cast<QMessageBox*>(box)->button(answer)->click();
        });
    } else {
        answerer.thenClick(answer);
    }
    // Ok is queued only where a report box is expected after the question.
    if (!report.isEmpty())
        answerer.thenClick(QMessageBox::Ok);
    window->openSession();
    finish(answerer);

    // The first box is always the problem question, with no icon or title and No as its default.
    QCOMPARE(answerer.texts.value(0),
             "The selected Session file has following problem(s):\n\n" + problems + "\n--\nTry to load anyway?");
    QCOMPARE(answerer.icons.value(0), QMessageBox::NoIcon);
    QCOMPARE(answerer.titles.value(0), QString());
    QCOMPARE(answerer.buttons.value(0), QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(answerer.defaultButtons.value(0), QMessageBox::No);
    // With no report, the question must be the only box.
    if (report.isEmpty()) {
        QCOMPARE(answerer.texts.size(), 1);
    } else {
        QCOMPARE(answerer.texts.value(1), report);
        QCOMPARE(answerer.titles.value(1), reportTitle);
        QCOMPARE(answerer.icons.value(1),
                 reportTitle == "Warning" ? QMessageBox::Warning : QMessageBox::Critical);
        QCOMPARE(answerer.buttons.value(1), QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    // Rows whose title starts with "problem" are those where the file was loaded.
    const bool opened = title.startsWith("problem");
    QCOMPARE(window->sessionFileName, opened ? file : previous);
    QCOMPARE(window->windowTitle(), title + Suffix);
    // When the file was not loaded, the field keeps the previous session's empty value.
    QCOMPARE(ui->ClearSmart_lineEditLogFolder->text(), opened ? "/from/file" : "");
}

void TestSessionMenu::openCutGoldenFile_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("answered No") << QMessageBox::No;
    QTest::newRow("loaded anyway") << QMessageBox::Yes;
}

void TestSessionMenu::openCutGoldenFile()
{
    QFETCH(QMessageBox::StandardButton, answer);

    // Cut inside the PSID PIN page, after the pages up to it.
    QFile golden(QStringLiteral(KESTREL_TEST_DATA_DIR "/session-golden.xml"));
    QVERIFY(golden.open(QIODevice::ReadOnly));
    QByteArray bytes;
    for (int line = 0; line < 92; ++line)
        bytes += golden.readLine();
    QVERIFY(bytes.endsWith("<PIN_radioButtonPINVerify></PIN_radioButtonPINVerify>\n"));
    const QString file = path("cut.xml");
    writeAll(file, bytes);

    // Unsaved edits in the untitled window: the refresh marks it modified, so Open first asks the
    // unsaved question.
    ui->Logs_lineEditLogFolder->setText("/operator/logs");
    ui->tableWidget->item(0, ColumnPortId)->setText("9:0:0:0");
    ui->tableWidget->item(31, ColumnWwn)->setText("operator WWN");
    window->updateWindowTitle(QString());
    const QString error = "Session read error:\nPremature end of document.\nLine 93, column 0";

    ModalAnswerer answerer;
    // Answers in the order the boxes come: Discard the unsaved work, choose the cut file, answer
    // the problem question, then Ok the warning if loading went ahead.
    answerer.thenClick(QMessageBox::Discard);
    answerer.thenChooseFile(file);
    answerer.thenClick(answer);
    if (answer == QMessageBox::Yes)
        answerer.thenClick(QMessageBox::Ok);
    ui->actionOpen->trigger();
    finish(answerer);

    // Index 1, because texts[0] is the unsaved-changes question.
    QCOMPARE(answerer.texts.value(1), "The selected Session file has following problem(s):\n\n" + error
                                          + "\n--\nTry to load anyway?");
    // The drive table lies beyond the cut, so it keeps what the operator
    // typed either way.
    QCOMPARE(ui->tableWidget->item(0, ColumnPortId)->text(), QStringLiteral("9:0:0:0"));
    QCOMPARE(ui->tableWidget->item(31, ColumnWwn)->text(), QStringLiteral("operator WWN"));
    // Refused: the discarded edits are still in the form and the window stays untitled and
    // modified.
    if (answer == QMessageBox::No) {
        QCOMPARE(answerer.texts.size(), 2);
        QCOMPARE(ui->Logs_lineEditLogFolder->text(), QStringLiteral("/operator/logs"));
        QCOMPARE(ui->comboBoxFunction->currentIndex(), int(FunctionLogs));
        QCOMPARE(window->windowTitle(), "Untitled Session*" + Suffix);
    } else {
        // Loaded anyway: the pages before the cut take the values the file holds, and the title
        // shows the file's name with '*', since the form does not match the file.
        QCOMPARE(answerer.titles.value(2), QStringLiteral("Warning"));
        QCOMPARE(answerer.texts.value(2), "Loaded file with following warnings:\n\n" + error);
        QCOMPARE(ui->Logs_lineEditLogFolder->text(), QStringLiteral("/home/line1/logs"));
        QCOMPARE(ui->comboBoxFunction->currentIndex(), int(FunctionMST));
        QCOMPARE(ui->MST_comboBoxOperation->currentIndex(), 2);
        QCOMPARE(window->windowTitle(), "cut*" + Suffix);
    }
}

void TestSessionMenu::openHundredThousandFaultyRows()
{
    // A good file with 100 000 rows beyond the table's 32 put in, each on a
    // line of its own: one problem each.
    const QString file = path("faulty.xml");
    // A session written by this blank window is the good file the rows are inserted into.
    QCOMPARE(window->sessionManager.writeSessionFile(file), 0);
    QByteArray bytes = readAll(file);
    // tableEnd is the offset of the closing Table tag. firstLine is the 1-based line the first
    // inserted row lands on: the newlines before that offset plus one.
    const int tableEnd = bytes.indexOf("\t</Table>");
    const int firstLine = bytes.left(tableEnd).count('\n') + 1;
    QByteArray rows;
    // Numbering starts at DriveRowCount, so every inserted row is out of range.
    for (int row = DriveRowCount; row < DriveRowCount + 100000; ++row)
        rows += "\t\t<Row id=\"" + QByteArray::number(row) + "\"/>\n";
    writeAll(file, bytes.insert(tableEnd, rows));
    // The first hundred are listed, each at the end of its row's tag.
    QStringList problems;
    // The expected column is where the tag ends: two tabs and `<Row id="` make 11 characters, then
    // the digits, then `"/>` adds 3, giving 14 plus the digit count. For example, a two-digit row
    // ends at column 16.
    for (int row = DriveRowCount; row < DriveRowCount + 100; ++row)
        problems << QStringLiteral("- Session read error: Wrong file format.\nInvalid row index %1.\n"
                                   "Line %2, column %3\n")
                        .arg(row)
                        .arg(firstLine + row - DriveRowCount)
                        .arg(14 + QString::number(row).size());

    ModalAnswerer answerer;
    answerer.thenChooseFile(file);
    answerer.thenClick(QMessageBox::Yes);
    answerer.thenClick(QMessageBox::Ok);
    window->openSession();
    finish(answerer);

    // The question shows only the first problem.
    QCOMPARE(answerer.texts.value(0), "The selected Session file has following problem(s):\n\n" + problems.first()
                                          + "\n--\nTry to load anyway?");
    QCOMPARE(answerer.titles.value(1), QStringLiteral("Warning"));
    // However many problems a file holds, the box stays this small.
    QVERIFY2(answerer.texts.value(1).size() < 10000, qPrintable(QString::number(answerer.texts.value(1).size())));
    // The warning lists the first 100 problems, then a count of the rest: 100000 - 100 = 99900.
    QCOMPARE(answerer.texts.value(1), "Loaded file with following warnings:\n\n" + problems.join(QString())
                                          + "- 99900 more problems not shown.\n");
    QCOMPARE(window->windowTitle(), "faulty*" + Suffix);
}

void TestSessionMenu::openAsksAboutUnsavedChangesFirst()
{
    // An unsaved edit, so Open must ask about it before any file dialog.
    ui->Logs_lineEditLogFolder->setText("/unsaved");
    ModalAnswerer answerer;
    answerer.thenClick(QMessageBox::Cancel);
    window->openSession();
    finish(answerer);
    // Cancel ends Open at the question: no dialog is shown and the edit stays.
    QCOMPARE(answerer.texts, QStringList{ SavedQuestion });
    QVERIFY(answerer.fileDialogs.isEmpty());
    QCOMPARE(ui->Logs_lineEditLogFolder->text(), QStringLiteral("/unsaved"));
}

void TestSessionMenu::closing_data()
{
    // running is set through the start button's text. answers is the reply sequence: the running
    // question first, if any, then the unsaved question. closed is whether close() succeeds.
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
    QTest::addColumn<bool>("closed");

    typedef QList<QMessageBox::StandardButton> Answers;
    QTest::newRow("idle, nothing modified") << false << false << Answers{} << true;
    QTest::newRow("idle, modified, Cancel") << false << true << Answers{ QMessageBox::Cancel } << false;
    QTest::newRow("idle, modified, Discard") << false << true << Answers{ QMessageBox::Discard } << true;
    QTest::newRow("running, No") << true << false << Answers{ QMessageBox::No } << false;
    QTest::newRow("running, Yes") << true << false << Answers{ QMessageBox::Yes } << true;
    QTest::newRow("running, Yes, modified, Cancel")
        << true << true << Answers{ QMessageBox::Yes, QMessageBox::Cancel } << false;
    QTest::newRow("running, Yes, modified, Discard")
        << true << true << Answers{ QMessageBox::Yes, QMessageBox::Discard } << true;
}

void TestSessionMenu::closing()
{
    QFETCH(bool, running);
    QFETCH(bool, modified);
    QFETCH(QList<QMessageBox::StandardButton>, answers);
    QFETCH(bool, closed);

    // Setting the start button's text is all this test does to put the window in the running
    // state.
    if (running)
        ui->pushButtonStart->setText("Terminate");
    if (modified)
        ui->tableWidget->item(0, ColumnWwn)->setText("5000");
    // Shown and exposed first, so close() acts on a visible window and isVisible afterwards
    // reflects the outcome.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    ModalAnswerer answerer;
    for (QMessageBox::StandardButton answer : answers)
        answerer.thenClick(answer);
    // close() returns whether the window closed.
    QCOMPARE(window->close(), closed);
    finish(answerer);
    QCOMPARE(window->isVisible(), !closed);

    QStringList expected;
    if (running)
        expected << "There are one or more tasks running.\nExiting now will cause uncomplete/corrupted outputs."
                    "\n--\nDo you wish to exit anyway?";
    // The unsaved question follows only when nothing is running or the operator agreed to exit.
    if (modified && (!running || answers.first() == QMessageBox::Yes))
        expected << SavedQuestion;
    QCOMPARE(answerer.texts, expected);
    // The running question has no icon or title, offers Yes and No, and defaults to No.
    if (running) {
        QCOMPARE(answerer.icons.value(0), QMessageBox::NoIcon);
        QCOMPARE(answerer.titles.value(0), QString());
        QCOMPARE(answerer.buttons.value(0), QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(answerer.defaultButtons.value(0), QMessageBox::No);
    }
}

void TestSessionMenu::actions_data()
{
    // Object names of the menu actions, looked up with findChild.
    QTest::addColumn<QString>("action");
    QTest::newRow("New") << "actionNew";
    QTest::newRow("Open") << "actionOpen";
    QTest::newRow("Save") << "actionSave";
    QTest::newRow("Save As") << "actionSave_As";
    QTest::newRow("Exit") << "actionExit";
}

void TestSessionMenu::actions()
{
    QFETCH(QString, action);
    const QString file = path("by-menu.xml");
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Makes the untitled window modified, so New, Open and Exit first ask the unsaved question.
    ui->Logs_lineEditLogFolder->setText("/menu");

    ModalAnswerer answerer;
    // New and Exit answer the unsaved question with Discard. Open also rejects its dialog. Save
    // and Save As on an untitled window both reach the Save Session dialog, so only the file is
    // chosen.
    if (action == "actionNew" || action == "actionExit") {
        answerer.thenClick(QMessageBox::Discard);
    } else if (action == "actionOpen") {
        answerer.thenClick(QMessageBox::Discard);
        answerer.thenReject();
    } else {
        answerer.thenChooseFile(file);
    }
    // Triggered by object name, so the check covers each action's connection, not just the slot it
    // calls.
    window->findChild<QAction*>(action)->trigger();
    finish(answerer);

    if (action == "actionNew") {
        QCOMPARE(ui->Logs_lineEditLogFolder->text(), QString());
    } else if (action == "actionOpen") {
        QCOMPARE(answerer.fileDialogs.value(0).caption, QStringLiteral("Open Session"));
    } else if (action == "actionExit") {
        // Exit closes the window once the unsaved work is discarded.
        QVERIFY(!window->isVisible());
    } else {
        QCOMPARE(answerer.fileDialogs.value(0).caption, QStringLiteral("Save Session"));
        QVERIFY(readAll(file).contains("/menu"));
        QCOMPARE(window->windowTitle(), "by-menu" + Suffix);
    }
}

KESTREL_TEST_MAIN(TestSessionMenu)
#include "tst_sessionmenu.moc"
