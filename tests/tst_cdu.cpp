/*
 * Tests the Display CDU path end to end. MainWindow::cduPiece cuts one job's output down to its
 * block between separator rows. The window collects pieces from finished jobs and shows them
 * together in one DisplayCduDialog once told to. Whole runs are started from the Start button, and
 * a key held from Terminate must not close the dialog. The dialog's fixed layout and its
 * 511-character paragraphs are checked directly. Modal dialogs are answered by handlers queued on
 * a ModalAnswerer with then(); each handler records what it saw into locals that the test checks
 * after the run.
 */
#include "mainwindow.h"
#include "testmain.h"
#include "ui_displaycdudialog.h"
#include "ui_mainwindow.h"

#include "displaycdudialog.h"
#include "jobtesting.h"
#include "kestreltypes.h"
#include "modalanswerer.h"
#include "platformkey.h"
#include "processmanager.h"
#include "progresslabel.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QWindow>
#include <QtTest>

#include <algorithm>

class TestCdu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void piece_data();
    void piece();
    void collectsPiecesAndShowsThemTogether();
    void displayCduRunShowsItsBlock();
    void oneAfterAnotherShowsWhatWasCollectedAtTheEnd();
    void keyHeldFromTerminateDoesNotClose_data();
    void keyHeldFromTerminateDoesNotClose();
    void dialog();
    void dialogBoundsLongLines_data();
    void dialogBoundsLongLines();

private:
    void fillDisplayCdu(MainWindow& window);
    ProcessManager* runJob(MainWindow& window, int row);

    FakeDriveTools driveTools;
    QTemporaryDir* dir = nullptr;
};

namespace {
// The separator row the CDU output puts around each block; outputs and expected texts are built
// from it.
const QString Stars(70, QLatin1Char('*'));

// A run of characters as the dialog is to show it: a new paragraph after
// every 511 of them.
QString in511s(const QString& run)
{
    // For example a 1200-character run gives pieces of 511, 511 and 178 characters, joined by two
    // newlines; an empty run gives no pieces and so an empty string.
    QStringList pieces;
    for (qsizetype at = 0; at < run.size(); at += 511)
        pieces.append(run.mid(at, 511));
    return pieces.join(QLatin1Char('\n'));
}

// Answers the CDU dialog: keeps its text, checks what it is, and closes it
// with its Close button.
void answerCdu(ModalAnswerer& answerer, QStringList& shown)
{
    // The list is captured by reference, so it must outlive every answer; each test keeps it as a
    // local beside its answerer.
    answerer.then([&shown](QWidget* widget) {
        DisplayCduDialog* dialog = qobject_cast<DisplayCduDialog*>(widget);
        // Any other modal widget is closed after the warning, so the run does not hang waiting on
        // it and the test fails on the missing text instead.
        if (!dialog) {
            qWarning("expected the CDU dialog, got %s", widget->metaObject()->className());
            widget->close();
            return;
        }
        shown.append(dialog->ui->textEdit->toPlainText());
        dialog->ui->buttonBox->button(QDialogButtonBox::Close)->click();
    });
}
}

void TestCdu::initTestCase()
{
    // No drives here: a silent lsscsi keeps every serial lookup short and
    // independent of the machine's own SCSI devices.
    QVERIFY(driveTools.isValid());
    // Applies to every job the tests start.
    qputenv("TL_STANDIN_STEP_MS", "0");
}

void TestCdu::init()
{
    // A fresh folder per test serves as the log folder, so no run sees another's files.
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
}

void TestCdu::cleanup()
{
    delete dir;
    dir = nullptr;
}

void TestCdu::piece_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("piece");
    // From the rows below: with two separators the piece runs from the first through the second
    // and the newline after it, dropping the command line and the exit trailer. With one separator
    // it is that separator plus the single character after it, if any. With none it is the first
    // 70 characters, or the whole output when shorter.
    const QString block = Stars + "\nSerial : S100\nModel : K1\n" + Stars + "\n";
    QTest::newRow("one block") << "Starting command:[x]...\n\n" + block + "\n\nProcess exited with code 0"
                               << block;
    QTest::newRow("one separator") << "before\n" + Stars + "\nafter" << Stars + "\n";
    QTest::newRow("separator inside a line") << "x " + Stars + " y\n" << Stars + " ";
    QTest::newRow("none, long output") << QString(100, QLatin1Char('a')) << QString(70, QLatin1Char('a'));
    QTest::newRow("none, short output") << "short" << "short";
    QTest::newRow("separator at the very end") << "data\n" + Stars << Stars;
    // Empty output gives an empty piece rather than a failure.
    QTest::newRow("empty") << QString() << QString();
}

void TestCdu::piece()
{
    QFETCH(QString, output);
    QFETCH(QString, piece);
    QCOMPARE(MainWindow::cduPiece(output), piece);
}

void TestCdu::fillDisplayCdu(MainWindow& window)
{
    chooseFunction(window, FunctionDisplayCdu);
    // Raw mode and a writable log folder are what every DISPLAY_CDU run here starts from.
    window.ui->DisplayCdu_radioButtonModeRaw->setChecked(true);
    window.ui->DisplayCdu_lineEditLogFolder->setText(dir->path());
}

ProcessManager* TestCdu::runJob(MainWindow& window, int row)
{
    // The port id is what selects the drive for the job; row 2 gets "2:0:0:0".
    window.ui->tableWidget->item(row, ColumnPortId)->setText(QStringLiteral("%1:0:0:0").arg(row));
    // Only the given row stays checked, so the job runs for that drive alone.
    for (int other = 0; other < DriveRowCount; ++other)
        window.rowCheckBox(other)->setChecked(other == row);
    // The caller owns the returned job and deletes it; on timeout it is deleted here and nullptr
    // tells the caller's QVERIFY to fail.
    ProcessManager* job = new ProcessManager(&window, row);
    job->startCommand(false);
    // Finished as a job is not enough: the process must also have stopped, so its output is
    // complete before it is read.
    if (!QTest::qWaitFor([job]() { return job->jobState == ProcessManager::JobFinished
                                          && job->state() == QProcess::NotRunning; }, 30000)) {
        delete job;
        return nullptr;
    }
    return job;
}

void TestCdu::collectsPiecesAndShowsThemTogether()
{
    MainWindow window;
    fillDisplayCdu(window);
    QList<ProcessManager*> finished;
    for (int row : { 0, 1, 2 }) {
        ProcessManager* job = runJob(window, row);
        QVERIFY(job);
        // Two separators mean each output holds one full block, so each piece is that block.
        QVERIFY(job->output.count(Stars) == 2);
        finished.append(job);
    }
    QString expected;
    for (ProcessManager* job : finished)
        expected += MainWindow::cduPiece(job->output);

    ModalAnswerer answerer;
    QStringList shown;
    answerCdu(answerer, shown);
    // Called directly, bypassing signals, so the three calls happen in order within this function.
    QVERIFY(QMetaObject::invokeMethod(&window, "process_DisplayCdu", Qt::DirectConnection,
                                      Q_ARG(ProcessManager*, finished.at(0)), Q_ARG(bool, false)));
    QVERIFY(QMetaObject::invokeMethod(&window, "process_DisplayCdu", Qt::DirectConnection,
                                      Q_ARG(ProcessManager*, finished.at(1)), Q_ARG(bool, false)));
    // With false the first two calls only collect: no dialog has opened and the queued answer is
    // still waiting.
    QVERIFY(shown.isEmpty());
    QCOMPARE(answerer.pending(), 1);
    // The true on the last call makes the window show everything collected, in the order the jobs
    // were passed.
    QVERIFY(QMetaObject::invokeMethod(&window, "process_DisplayCdu", Qt::DirectConnection,
                                      Q_ARG(ProcessManager*, finished.at(2)), Q_ARG(bool, true)));
    QCOMPARE(shown, QStringList{ expected });
    QVERIFY(expected.startsWith(Stars));
    // Three blocks of two separators each.
    QCOMPARE(expected.count(Stars), 6);
    // The collected text is emptied once shown, so a later run starts from nothing.
    QVERIFY(window.cduText.isEmpty());
    qDeleteAll(finished);
}

void TestCdu::displayCduRunShowsItsBlock()
{
    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    fillDisplayCdu(window);
    window.ui->tableWidget->item(4, ColumnPortId)->setText(QStringLiteral("4:0:0:0"));
    window.rowCheckBox(4)->setChecked(true);

    ModalAnswerer answerer;
    QStringList shown;
    answerCdu(answerer, shown);
    window.ui->pushButtonStart->click();
    // The button reads "Start" again only once the run has ended and its dialog has been answered.
    QTRY_COMPARE_WITH_TIMEOUT(window.ui->pushButtonStart->text(), QStringLiteral("Start"), 30000);
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().startsWith(Stars + "\n"));
    QVERIFY(shown.first().endsWith(Stars + "\n"));
    // Only the block is shown, not the exit line that follows it in the output.
    QVERIFY(!shown.first().contains(QLatin1String("Process exited")));
    QVERIFY(window.cduText.isEmpty());
    ProgressLabel* status = qobject_cast<ProgressLabel*>(window.ui->tableWidget->cellWidget(4, ColumnCurrentTask));
    QCOMPARE(status->textLabel.text(), QStringLiteral("PASSED"));
}

void TestCdu::oneAfterAnotherShowsWhatWasCollectedAtTheEnd()
{
    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    // One-after-another mode here, unlike the runs started from the DisplayCdu page.
    QVERIFY(fillDownloadMfbOneAfterAnother(window, dir->path()));
    // The option reaches the command line through the additional parameters.
    window.advancedSettings.additionalParameters = QStringLiteral("-DISPLAY_CDU");
    for (int row : { 1, 2 }) {
        window.ui->tableWidget->item(row, ColumnPortId)->setText(QStringLiteral("%1:0:0:0").arg(row));
        window.rowCheckBox(row)->setChecked(true);
    }

    ModalAnswerer answerer;
    QStringList shown;
    answerCdu(answerer, shown);
    window.ui->pushButtonStart->click();
    // The click must not have switched to running all at once; otherwise this would test the other
    // mode.
    QVERIFY(!window.runAllAtOnce);
    QTRY_COMPARE_WITH_TIMEOUT(window.ui->pushButtonStart->text(), QStringLiteral("Start"), 30000);
    QCOMPARE(shown.size(), 1);
    // One dialog at the end of the run, holding both rows' pieces in row order.
    QCOMPARE(shown.first(), MainWindow::cduPiece(window.jobs.value(1)->output)
                                + MainWindow::cduPiece(window.jobs.value(2)->output));
    QVERIFY(window.cduText.isEmpty());
}

void TestCdu::keyHeldFromTerminateDoesNotClose_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("repeats");
    QTest::addColumn<int>("pressAfter");
    // How an earlier run's CDU dialog in the same window was closed: by a
    // press of "Escape" or "Return", a click on "Close", or not at all.
    QTest::addColumn<QString>("earlier");

    // The key's repeats come either as a release and press pair each time or as presses flagged as
    // repeats.
    const int pairs = PlatformKey::ReleaseAndPress;
    const int flagged = PlatformKey::Flagged;
    const int space = Qt::Key_Space;
    const int enter = Qt::Key_Return;
    // The dialog takes the focus between two repeats, or between the
    // release and the press of one, which then go to different windows.
    QTest::newRow("Space, each repeat's press at once") << space << pairs << 0 << "";
    QTest::newRow("Space, each repeat's press 20 ms after its release, the focus moving between them")
        << space << pairs << 20 << "";
    QTest::newRow("Space, repeats flagged") << space << flagged << 0 << "";
    // Return does nothing on Terminate, but answers a dialog's default button.
    QTest::newRow("Return, each repeat's press at once") << enter << pairs << 0 << "";
    QTest::newRow("Return, repeats flagged") << enter << flagged << 0 << "";
    // These rows first run once and close that dialog in the given way, then hold the key on a
    // second run.
    QTest::newRow("Space, after a CDU dialog closed by Escape") << space << pairs << 20 << "Escape";
    QTest::newRow("Space, after a CDU dialog closed by Return") << space << pairs << 20 << "Return";
    QTest::newRow("Return, after a CDU dialog closed by its button") << enter << pairs << 20 << "Close";
}

// A key pressed on Terminate and held while the DISPLAY_CDU run ends by
// itself: the dialog opens with the focus on Close, and the key's repeats go
// on there. The CDU data stays up to be read, whatever closed the window's
// CDU dialogs before; a fresh press of the key closes it.
void TestCdu::keyHeldFromTerminateDoesNotClose()
{
    QFETCH(int, key);
    QFETCH(int, repeats);
    QFETCH(int, pressAfter);
    QFETCH(QString, earlier);
    // Long enough for the key to go down on Terminate well before the end.
    const ScopedEnvironment longRun({ QStringLiteral("TL_STANDIN_RUN_MS=2500") });
    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    fillDisplayCdu(window);
    window.ui->tableWidget->item(0, ColumnPortId)->setText(QStringLiteral("0:0:0:0"));
    window.rowCheckBox(0)->setChecked(true);
    window.show();
    window.activateWindow();
    // Key events go to the active window, so the press on Terminate needs the window active first.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QPushButton* start = window.ui->pushButtonStart;
    ModalAnswerer answerer;

    if (!earlier.isEmpty()) {
        // The earlier dialog is answered only once it has the focus; if it never gets it, the
        // handler returns and the run waits.
        answerer.then([&earlier](QWidget* dialog) {
            if (!PlatformKey::giveFocusTo(dialog))
                return;
            if (earlier == "Close")
                QTest::mouseClick(qobject_cast<DisplayCduDialog*>(dialog)->ui->buttonBox->button(QDialogButtonBox::Close),
                                  Qt::LeftButton);
            else
                PlatformKey(earlier == "Escape" ? Qt::Key_Escape : Qt::Key_Return, PlatformKey::ReleaseAndPress).tap();
        });
        start->click();
        // The earlier run must have ended and left no modal widget, so the held key meets only the
        // second run's dialog.
        QTRY_VERIFY_WITH_TIMEOUT(answerer.finished() && start->text() == QLatin1String("Start"), 30000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY2(answerer.unexpected.isEmpty(), qPrintable(answerer.unexpected.join("; ")));
        // The focus back where the dialog came from, as a window manager puts it.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    start->click();
    ProcessManager* job = window.jobs.value(0);
    QVERIFY(job);
    // The key must go down while the run is still going, so the button is Terminate then.
    QTRY_COMPARE_WITH_TIMEOUT(job->jobState, int(ProcessManager::JobRunning), 30000);
    // Past a double click's time, when a press on Terminate is an ordinary one.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    start->setFocus();
    // Counts any click of the button from here on; the test expects none.
    QSignalSpy terminateClicks(start, &QPushButton::clicked);

    PlatformKey held(key, PlatformKey::Repeats(repeats), pressAfter);
    bool focusOnClose = false;
    bool openWhileHeld = false;
    int repeatsThatReachedIt = 0;
    bool openAfterRelease = false;
    QString shown;
    bool closedByNewPress = false;
    answerer.then([&](QWidget* widget) {
        DisplayCduDialog* dialog = qobject_cast<DisplayCduDialog*>(widget);
        if (!dialog) {
            qWarning("expected the CDU dialog, got %s", widget->metaObject()->className());
            widget->close();
            return;
        }
        QPushButton* close = dialog->ui->buttonBox->button(QDialogButtonBox::Close);
        // As a window manager does for a window that comes up.
        auto activate = [dialog]() { dialog->activateWindow(); };
        // With no gap between release and press the dialog is activated at once; otherwise
        // activation is placed between one repeat's release and its press, so the two go to
        // different windows.
        if (pressAfter == 0)
            activate();
        else
            held.onceBetweenReleaseAndPress(activate);
        const QWindow* handle = dialog->windowHandle();
        // Focus must reach the dialog's window before the focused button can be checked.
        const bool focused = QTest::qWaitFor([handle]() { return QGuiApplication::focusWindow() == handle; });
        focusOnClose = focused && close->hasFocus();
        // The key held on a while in the dialog.
        const bool repeated =
            QTest::qWaitFor([&]() { return held.pressesThatReached(handle) >= 20 || !dialog->isVisible(); }, 10000);
        repeatsThatReachedIt = held.pressesThatReached(handle);
        openWhileHeld = repeated && dialog->isVisible();
        // The text is read while the dialog is still up, before the fresh press closes it.
        shown = dialog->ui->textEdit->toPlainText();
        held.release();
        // A short pause so that a close caused by the release itself would have shown.
        QTest::qWait(200);
        openAfterRelease = dialog->isVisible();
        held.tap();
        // The fresh press must close the dialog within a second, so the fix-up against held
        // repeats must not block a real answer.
        closedByNewPress = QTest::qWaitFor([dialog]() { return !dialog->isVisible(); }, 1000);
    });
    // Pressed on Terminate before the run ends; with Space the button shows pressed, with Return
    // it does not.
    held.press();
    if (key == Qt::Key_Space)
        QVERIFY(start->isDown());
    QTRY_VERIFY_WITH_TIMEOUT(answerer.finished(), 30000);
    QTRY_VERIFY(!QApplication::activeModalWidget());

    QVERIFY(focusOnClose);
    QVERIFY(openWhileHeld);
    QVERIFY2(repeatsThatReachedIt >= 20, qPrintable(QString::number(repeatsThatReachedIt)));
    QVERIFY(shown.startsWith(Stars + "\n"));
    QCOMPARE(shown.count(Stars), 2);
    QVERIFY(openAfterRelease);
    QVERIFY(closedByNewPress);
    QVERIFY2(answerer.unexpected.isEmpty(), qPrintable(answerer.unexpected.join("; ")));
    // The press on Terminate was let go when the run ended by itself.
    QCOMPARE(terminateClicks.count(), 0);
    QCOMPARE(start->text(), QStringLiteral("Start"));
    // The run ended by itself and nothing started again.
    QVERIFY(window.jobs.value(0) == job);
    // No result code set, as for a run that was not terminated.
    QCOMPARE(job->resultCode, int(ProcessManager::ResultNone));
    ProgressLabel* status = qobject_cast<ProgressLabel*>(window.ui->tableWidget->cellWidget(0, ColumnCurrentTask));
    QCOMPARE(status->textLabel.text(), QStringLiteral("PASSED"));
}

void TestCdu::dialog()
{
    QWidget parent;
    // The markup is there to show that the text is taken as plain text, not rendered.
    DisplayCduDialog dialog(&parent, QStringLiteral("<b>not rich</b>\n") + Stars);
    QCOMPARE(dialog.objectName(), QStringLiteral("DisplayCduDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Display CDU Data"));
    // Minimum and maximum equal the size, so the dialog cannot be resized.
    QCOMPARE(dialog.size(), QSize(751, 447));
    QCOMPARE(dialog.minimumSize(), QSize(751, 447));
    QCOMPARE(dialog.maximumSize(), QSize(751, 447));
    QVERIFY(!dialog.isSizeGripEnabled());
    QCOMPARE(dialog.ui->textEdit->toPlainText(), QStringLiteral("<b>not rich</b>\n") + Stars);
    QVERIFY(dialog.ui->textEdit->isReadOnly());
    QCOMPARE(dialog.ui->textEdit->geometry(), QRect(10, 10, 731, 391));
    QCOMPARE(dialog.ui->buttonBox->geometry(), QRect(400, 410, 341, 32));
    QCOMPARE(dialog.ui->buttonBox->standardButtons(), QDialogButtonBox::StandardButtons(QDialogButtonBox::Close));
    const QFont font = dialog.ui->textEdit->font();
    QCOMPARE(font.family(), QStringLiteral("Courier"));
    QCOMPARE(font.pointSize(), 10);
    QVERIFY(font.bold());
    QVERIFY(font.fixedPitch());
    QCOMPARE(font.styleHint(), QFont::Monospace);

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Escape closes the dialog as its Close button would.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
}

void TestCdu::dialogBoundsLongLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // The prefix has 14 characters, so the line is exactly 1,048,576 characters. That is 2052
    // paragraphs of 511 and a last one of 4.
    const QString run = QStringLiteral("Vendor Data : ") + QString((1 << 20) - 14, QLatin1Char('F'));
    QTest::newRow("1 MiB line between the separators")
        << Stars + "\n" + run + "\n" + Stars + "\n" << Stars + "\n" + in511s(run) + "\n" + Stars + "\n";
    // The pane ends a paragraph at a carriage return too, so the count starts
    // afresh there and no break goes in where none is needed.
    const QString a(600, QLatin1Char('a')), b(600, QLatin1Char('b'));
    // Each 600-character run becomes 511 and 89. The lone carriage return ends a paragraph, and
    // the carriage return and line feed pair counts as one break, not two.
    QTest::newRow("carriage returns") << a + "\r" + b + "\r\nend" << in511s(a) + "\n" + in511s(b) + "\nend";
}

void TestCdu::dialogBoundsLongLines()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QWidget parent;
    DisplayCduDialog dialog(&parent, text);
    qsizetype longest = 0;
    for (QTextBlock block = dialog.ui->textEdit->document()->begin(); block.isValid(); block = block.next())
        longest = std::max<qsizetype>(longest, block.text().size());
    // Both rows contain full 511-character paragraphs, so the longest is exactly 511, never more.
    QCOMPARE(longest, qsizetype(511));
    // Every character in order; QCOMPARE would print a megabyte on failure.
    QVERIFY(dialog.ui->textEdit->toPlainText() == shown);
}

KESTREL_TEST_MAIN(TestCdu)
#include "tst_cdu.moc"
