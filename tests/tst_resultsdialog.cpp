/*
 * Tests ResultsDialog against real ProcessManager jobs of a MainWindow that run the Clear SMART
 * function on table row 0. The tool's behaviour is chosen through TL_STANDIN_ environment
 * variables, which init resets before every test. The tests cover the headline, icon and detail
 * pane for each outcome, the details button and the heights it sets, and the dialog following a
 * job through its CommandCompleted and NewStatusMessage signals. Further tests require the pane's
 * text to match the job's output message by message, with an overlong line split into paragraphs
 * of 511 characters. Modal dialogs opened by the window's log buttons are answered through
 * ModalAnswerer, so that the blocking click returns.
 */
#include "mainwindow.h"
#include "testmain.h"
#include "ui_mainwindow.h"
#include "ui_resultsdialog.h"

#include "jobtesting.h"
#include "kestreltypes.h"
#include "modalanswerer.h"
#include "processmanager.h"
#include "progresslabel.h"
#include "resultsdialog.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <algorithm>

class TestResultsDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void logButtonOfAJoblessRowOpensNothing();
    void headline_data();
    void headline();
    void detailsButtonAndHeights();
    void counter_data();
    void counter();
    void waitingJobShowsAsProcessing();
    void followsTheJobLive();
    void messagesReachThePaneBeforeTheLoopTurns_data();
    void messagesReachThePaneBeforeTheLoopTurns();
    void longLineIsShownInBoundedParagraphs();

private:
    void fillClearSmart(MainWindow& window, const QString& folder);
    static QImage iconImage(QStyle::StandardPixmap pixmap);
    static QImage shownIcon(ResultsDialog& dialog);

    // Checked once in initTestCase and kept for the whole run.
    FakeDriveTools driveTools;
    // A fresh temporary folder for each test, made in init and deleted, with its contents, in
    // cleanup.
    QTemporaryDir* dir = nullptr;
};

namespace {
// TL_STANDIN_START_MS is not among them: the suite may be run with a slow tool.
const char* const StandInVariables[] = {
    "TL_STANDIN_EXIT_CODE", "TL_STANDIN_CRASH", "TL_STANDIN_RUN_MS", "TL_STANDIN_LINES",
    "TL_STANDIN_ONLY_PORTS", "TL_STANDIN_RATE", "TL_STANDIN_DURATION_MS",
    "TL_STANDIN_FLOOD_LINES", "TL_STANDIN_LINE_BYTES", "TL_STANDIN_LONG_LINE", "TL_STANDIN_CRLF",
};

// Removes at most one trailing line feed, as the pane drops the output's last one: "a\n\n" becomes
// "a\n".
QString chopped(const QString& text)
{
    return text.endsWith(QLatin1Char('\n')) ? text.chopped(1) : text;
}

// The text as the pane is to show it: every line cut after each 511 of its
// characters, the rest going on in the next paragraph.
QString inParagraphsOf511(const QString& text)
{
    QStringList paragraphs;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        qsizetype at = 0;
        // The do-while keeps an empty line as one empty paragraph; a line of 1100 characters
        // becomes paragraphs of 511, 511 and 78.
        do {
            paragraphs.append(line.mid(at, 511));
            at += 511;
        } while (at < line.size());
    }
    return paragraphs.join(QLatin1Char('\n'));
}

// Returns the character count of the document's longest block, used to show that no paragraph
// exceeds 511.
qsizetype longestParagraph(const QTextDocument* document)
{
    qsizetype longest = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        longest = std::max<qsizetype>(longest, block.text().size());
    return longest;
}

// Where two long texts first differ, for a failure message that fits a line.
QByteArray firstDifference(const QString& shown, const QString& expected)
{
    // Advances to the first index where the texts differ, then quotes up to 20 characters of each
    // from there.
    qsizetype at = 0;
    while (at < shown.size() && at < expected.size() && shown.at(at) == expected.at(at))
        ++at;
    return QStringLiteral("sizes %1 and %2, first difference at %3: \"%4\" against \"%5\"")
        .arg(shown.size()).arg(expected.size()).arg(at)
        .arg(shown.mid(at, 20), expected.mid(at, 20)).toUtf8();
}
}

void TestResultsDialog::initTestCase()
{
    // No drives here: a silent lsscsi keeps every serial lookup short and
    // independent of the machine's own SCSI devices.
    QVERIFY(driveTools.isValid());
}

void TestResultsDialog::init()
{
    // Clears every listed tool variable so that no setting from an earlier test carries over.
    for (const char* name : StandInVariables)
        qunsetenv(name);
    // The step delay is not in the list, so it is set to zero explicitly for each test.
    qputenv("TL_STANDIN_STEP_MS", "0");
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
}

void TestResultsDialog::cleanup()
{
    delete dir;
    dir = nullptr;
}

// Chooses the function, points its log folder at the given path, gives row 0 the port id "1:0:0:0"
// and ticks that row; each job test then works on row 0.
void TestResultsDialog::fillClearSmart(MainWindow& window, const QString& folder)
{
    chooseFunction(window, FunctionClearSmart);
    window.ui->ClearSmart_lineEditLogFolder->setText(folder);
    window.ui->tableWidget->item(0, ColumnPortId)->setText(QStringLiteral("1:0:0:0"));
    window.rowCheckBox(0)->setChecked(true);
}

QImage TestResultsDialog::iconImage(QStyle::StandardPixmap pixmap)
{
    // The icon comparisons hold only if the dialog draws the same standard icon at 50 by 50.
    return qApp->style()->standardIcon(pixmap).pixmap(50, 50).toImage();
}

QImage TestResultsDialog::shownIcon(ResultsDialog& dialog)
{
    return dialog.ui->icon->pixmap().toImage();
}

// Row 7 has no job. The answerer's one reply is still pending after the click, and no modal widget
// is active, so no dialog opened.
void TestResultsDialog::logButtonOfAJoblessRowOpensNothing()
{
    MainWindow window;
    window.show();
    ModalAnswerer answerer;
    answerer.thenReject();
    QPushButton* logButton = window.ui->tableWidget->cellWidget(7, ColumnLog)->findChild<QPushButton*>();
    logButton->click();
    QTest::qWait(100);
    QCOMPARE(answerer.pending(), 1);
    QVERIFY(!QApplication::activeModalWidget());
}

// Only a passed job hides the detail pane; the exit-code headline ends with a line feed after
// "failed.".
void TestResultsDialog::headline_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("detailsShown");

    QTest::newRow("passed") << "passed" << "Process completed successfully."
                            << int(QStyle::SP_MessageBoxInformation) << false;
    QTest::newRow("exit code 3") << "exit3" << "Process execution failed.\n"
                                 << int(QStyle::SP_MessageBoxCritical) << true;
    QTest::newRow("argument error") << "arguments"
                                    << "Process execution failed.\nThe specified folder '%1' for argument "
                                       "'Log Folder' cannot be found."
                                    << int(QStyle::SP_MessageBoxCritical) << true;
    QTest::newRow("terminated") << "terminated" << "Process terminated."
                                << int(QStyle::SP_MessageBoxWarning) << true;
}

void TestResultsDialog::headline()
{
    QFETCH(QString, outcome);
    QFETCH(QString, headline);
    QFETCH(int, icon);
    QFETCH(bool, detailsShown);

    MainWindow window;
    const QString missing = dir->filePath(QStringLiteral("missing"));
    // The "missing" subfolder is never created, so the job fails on its arguments and no process
    // is started, which is why no wait follows for that outcome.
    fillClearSmart(window, outcome == QLatin1String("arguments") ? missing : dir->path());
    if (outcome == QLatin1String("exit3"))
        qputenv("TL_STANDIN_EXIT_CODE", "3");
    if (outcome == QLatin1String("terminated"))
        qputenv("TL_STANDIN_RUN_MS", "60000");

    ProcessManager job(&window, 0);
    QSignalSpy completions(&job, &ProcessManager::CommandCompleted);
    job.startCommand(false);
    if (outcome == QLatin1String("terminated")) {
        // The job is terminated only once it has reached JobRunning.
        QTRY_COMPARE_WITH_TIMEOUT(job.jobState, int(ProcessManager::JobRunning), 30000);
        job.terminateCommand();
    } else if (outcome != QLatin1String("arguments")) {
        // Both the process and the job state must be finished before the dialog reads the job.
        QTRY_COMPARE_WITH_TIMEOUT(job.state(), QProcess::NotRunning, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(job.jobState, int(ProcessManager::JobFinished), 30000);
    }

    // The dialog is built after the job has ended and takes its headline, icon and pane from the
    // job's state at construction.
    ResultsDialog dialog(&window, &job);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Results"));
    QCOMPARE(dialog.ui->label->text(), headline.contains(QLatin1String("%1")) ? headline.arg(missing) : headline);
    QCOMPARE(shownIcon(dialog), iconImage(QStyle::StandardPixmap(icon)));
    QCOMPARE(dialog.ui->plainTextEdit->isHidden(), !detailsShown);
    // The whole output in one piece, less one trailing line feed.
    QCOMPARE(dialog.ui->plainTextEdit->toPlainText(), chopped(job.output));
    QVERIFY(dialog.ui->plainTextEdit->isReadOnly());
}

void TestResultsDialog::detailsButtonAndHeights()
{
    MainWindow window;
    fillClearSmart(window, dir->path());
    ProcessManager job(&window, 0);
    job.startCommand(false);
    QTRY_COMPARE_WITH_TIMEOUT(job.jobState, int(ProcessManager::JobFinished), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(job.state(), QProcess::NotRunning, 30000);

    ResultsDialog dialog(&window, &job);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.ui->btnShowDetails->text(), QStringLiteral("Show Details..."));
    QCOMPARE(dialog.minimumHeight(), 135);
    QCOMPARE(dialog.maximumHeight(), 135);
    // With the details hidden, the dialog's height is fixed at 135; QTRY waits for the shown
    // window to take that height.
    QTRY_COMPARE(dialog.height(), 135);

    QTest::mouseClick(dialog.ui->btnShowDetails, Qt::LeftButton);
    QVERIFY(dialog.ui->plainTextEdit->isVisible());
    QCOMPARE(dialog.ui->btnShowDetails->text(), QStringLiteral("Hide Details..."));
    QCOMPARE(dialog.minimumHeight(), 400);
    // Showing the details allows heights from 400 to 10000 and gives the pane a minimum height of
    // 75.
    QCOMPARE(dialog.maximumHeight(), 10000);
    QCOMPARE(dialog.ui->plainTextEdit->minimumHeight(), 75);
    QTRY_VERIFY(dialog.height() >= 400);

    QTest::mouseClick(dialog.ui->btnShowDetails, Qt::LeftButton);
    QVERIFY(!dialog.ui->plainTextEdit->isVisible());
    // Hiding the details again restores the fixed maximum of 135 and removes the pane's minimum.
    QCOMPARE(dialog.maximumHeight(), 135);
    QCOMPARE(dialog.ui->plainTextEdit->minimumHeight(), 0);

    QTest::mouseClick(dialog.ui->btnOK, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    // The OK button closes the dialog with the Rejected result.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TestResultsDialog::counter_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<float>("progress");
    QTest::addColumn<QString>("headline");
    // 1 for the start, 0.5 for the banner and for each progress line.
    QTest::newRow("100.5 gives 10") << 198 << 100.5f << "Processing...10%";
    QTest::newRow("89.5 gives 89") << 176 << 89.5f << "Processing...89%";
    QTest::newRow("90 gives 0") << 177 << 90.f << "Processing...0%";
}

void TestResultsDialog::counter()
{
    QFETCH(int, lines);
    QFETCH(float, progress);
    QFETCH(QString, headline);

    MainWindow window;
    fillClearSmart(window, dir->path());
    qputenv("TL_STANDIN_LINES", QByteArray::number(lines));
    // The long run keeps the job running while the dialog is built.
    qputenv("TL_STANDIN_RUN_MS", "60000");
    ProcessManager job(&window, 0);
    job.startCommand(false);
    // Waits until the job's progress reaches exactly the row's value.
    QTRY_COMPARE_WITH_TIMEOUT(job.progress, progress, 30000);

    ResultsDialog dialog(&window, &job);
    QCOMPARE(dialog.ui->label->text(), headline);
    // While the job runs, the dialog shows the question icon and the open pane at the expanded
    // minimum height.
    QCOMPARE(shownIcon(dialog), iconImage(QStyle::SP_MessageBoxQuestion));
    QVERIFY(!dialog.ui->plainTextEdit->isHidden());
    QCOMPARE(dialog.minimumHeight(), 400);

    // Connected as the log button connects it, the dialog follows the
    // terminate to its last report; the pane stays shown.
    QVERIFY(connect(&job, SIGNAL(CommandCompleted(ProcessManager*)), &dialog,
                    SLOT(process_CommandCompleted(ProcessManager*))));
    QVERIFY(connect(&job, SIGNAL(NewStatusMessage(ProcessManager*,QString)), &dialog,
                    SLOT(process_NewStatusMessage(ProcessManager*,QString))));
    job.terminateCommand();
    // Checked without waiting: the completion report reaches the dialog during terminateCommand
    // itself.
    QCOMPARE(dialog.ui->label->text(), QStringLiteral("Process terminated."));
    QCOMPARE(shownIcon(dialog), iconImage(QStyle::SP_MessageBoxWarning));
    QVERIFY(!dialog.ui->plainTextEdit->isHidden());
    QCOMPARE(dialog.minimumHeight(), 400);
    // The pane ends with the exit line reported for the terminated job.
    QVERIFY(dialog.ui->plainTextEdit->toPlainText().endsWith(QLatin1String("\n\nProcess exited with code 0")));
}

void TestResultsDialog::waitingJobShowsAsProcessing()
{
    MainWindow window;
    fillClearSmart(window, dir->path());
    ProcessManager job(&window, 0);
    ResultsDialog dialog(&window, &job);
    // A job that was never started shows as processing at 0%, with the pane open.
    QCOMPARE(dialog.ui->label->text(), QStringLiteral("Processing...0%"));
    QCOMPARE(shownIcon(dialog), iconImage(QStyle::SP_MessageBoxQuestion));
    QVERIFY(!dialog.ui->plainTextEdit->isHidden());
}

void TestResultsDialog::followsTheJobLive()
{
    MainWindow window;
    const auto endJobs = jobsEndedAtTheEnd(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    fillClearSmart(window, dir->path());
    // The tool writes paced lines at the given rate for 1.5 seconds.
    qputenv("TL_STANDIN_RATE", "40");
    qputenv("TL_STANDIN_DURATION_MS", "1500");
    window.ui->pushButtonStart->click();
    ProcessManager* job = window.jobs.value(0);
    QVERIFY(job);
    // The dialog is opened only once paced output has begun, so that it joins the job mid-run.
    QTRY_VERIFY_WITH_TIMEOUT(job->output.contains(QLatin1String("PACED")), 30000);

    ProgressLabel* status =
        qobject_cast<ProgressLabel*>(window.ui->tableWidget->cellWidget(0, ColumnCurrentTask));
    QList<int> paneBlocks;
    QStringList rowTexts;
    QString finalHeadline;
    bool finalDetailsShown = false;
    QString finalPane;
    QTimer sampler;
    ModalAnswerer answerer;
    // The callback runs when the log button's modal dialog opens, and starts sampling it.
    answerer.then([&](QWidget* widget) {
        QPointer<ResultsDialog> dialog = qobject_cast<ResultsDialog*>(widget);
        QVERIFY(dialog);
        QVERIFY(dialog->job == job);
        // The dialog is the connection's context, so ticks stop reaching this lambda once the
        // dialog is destroyed.
        connect(&sampler, &QTimer::timeout, dialog, [&, dialog]() {
            paneBlocks.append(dialog->ui->plainTextEdit->blockCount());
            // Only changes of the row's text are recorded, so rowTexts lists distinct successive
            // values.
            if (rowTexts.isEmpty() || rowTexts.last() != status->textLabel.text())
                rowTexts.append(status->textLabel.text());
            // Once the job and its process have both finished, the last values are recorded and OK
            // is clicked, which ends the modal loop.
            if (job->jobState == ProcessManager::JobFinished && job->state() == QProcess::NotRunning) {
                sampler.stop();
                finalHeadline = dialog->ui->label->text();
                finalDetailsShown = dialog->ui->plainTextEdit->isVisible();
                finalPane = dialog->ui->plainTextEdit->toPlainText();
                dialog->ui->btnOK->click();
            }
        });
        sampler.start(50);
    });
    QPushButton* logButton = window.ui->tableWidget->cellWidget(0, ColumnLog)->findChild<QPushButton*>();
    // The click blocks in the dialog's modal loop until the sampler clicks OK.
    logButton->click();

    // The answerer's callback must have run for the values below to mean anything.
    QVERIFY(answerer.finished());
    QCOMPARE(finalHeadline, QStringLiteral("Process completed successfully."));
    QVERIFY(finalDetailsShown);
    // The pane grew while open, and the row went on changing beside it.
    QVERIFY(paneBlocks.size() > 5);
    QVERIFY(paneBlocks.last() > paneBlocks.first());
    QVERIFY(rowTexts.size() >= 3);
    QCOMPARE(rowTexts.last(), QStringLiteral("PASSED"));
    // Every character of the output, in order; every paced line a paragraph.
    QString withoutBreaks = job->output;
    withoutBreaks.remove(QLatin1Char('\n'));
    QString paneWithoutBreaks = finalPane;
    paneWithoutBreaks.remove(QLatin1Char('\n'));
    // Removing the line feeds compares every character without regard to where the breaks fall.
    QCOMPARE(paneWithoutBreaks, withoutBreaks);
    const QStringList paragraphs = finalPane.split(QLatin1Char('\n'));
    for (const QString& line : job->output.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("PACED")))
            QVERIFY2(paragraphs.contains(line), qPrintable(line));
    }
    // Waits for the window to report the run as over before the test ends.
    QTRY_COMPARE_WITH_TIMEOUT(window.ui->pushButtonStart->text(), QStringLiteral("Start"), 30000);
}

void TestResultsDialog::messagesReachThePaneBeforeTheLoopTurns_data()
{
    QTest::addColumn<QStringList>("tool");
    // Each entry is a "NAME=value" assignment that is put into the environment before the job
    // starts.
    QTest::newRow("flood of short lines") << QStringList{ "TL_STANDIN_FLOOD_LINES=3000", "TL_STANDIN_LINE_BYTES=80" };
    QTest::newRow("flood of long lines") << QStringList{ "TL_STANDIN_FLOOD_LINES=400", "TL_STANDIN_LINE_BYTES=600" };
    QTest::newRow("paced lines") << QStringList{ "TL_STANDIN_RATE=200", "TL_STANDIN_DURATION_MS=300" };
    // Each message then ends in a carriage return, which the pane takes for
    // a paragraph's end of its own.
    QTest::newRow("flood of CR LF lines")
        << QStringList{ "TL_STANDIN_FLOOD_LINES=3000", "TL_STANDIN_LINE_BYTES=80", "TL_STANDIN_CRLF=1" };
}

// The dialog gathers the pieces of one read, yet every message must be in the
// pane, as its own paragraph, once the report that brought it has returned:
// checked after each read, after the start (as the one-after-another chain
// starts a job whose dialog is open) and at the completion.
void TestResultsDialog::messagesReachThePaneBeforeTheLoopTurns()
{
    QFETCH(QStringList, tool);
    // Each assignment is split at its first '=' only, so a value may itself contain '='.
    for (const QString& assignment : tool)
        qputenv(assignment.section(QLatin1Char('='), 0, 0).toLocal8Bit(),
                assignment.section(QLatin1Char('='), 1).toLocal8Bit());

    MainWindow window;
    fillClearSmart(window, dir->path());
    // The job is on the heap so that it can be deleted before the locals its connected lambdas
    // use.
    ProcessManager* job = new ProcessManager(&window, 0);
    ResultsDialog dialog(&window, job);
    QVERIFY(connect(job, SIGNAL(CommandCompleted(ProcessManager*)), &dialog,
                    SLOT(process_CommandCompleted(ProcessManager*))));
    QVERIFY(connect(job, SIGNAL(NewStatusMessage(ProcessManager*,QString)), &dialog,
                    SLOT(process_NewStatusMessage(ProcessManager*,QString))));
    dialog.show();

    // The pane as one append per message makes it.
    QPlainTextEdit onePerMessage;
    int messages = 0;
    connect(job, &ProcessManager::NewStatusMessage, this, [&](ProcessManager*, const QString& message) {
        // The trailing line feed is chopped because appendPlainText already starts a new
        // paragraph.
        onePerMessage.appendPlainText(chopped(message));
        ++messages;
    });
    QStringList mismatches;
    // Each mismatch records when it was seen and how many messages had arrived by then.
    auto check = [&](const char* when) {
        if (dialog.ui->plainTextEdit->toPlainText() != onePerMessage.toPlainText())
            mismatches.append(QStringLiteral("%1 (%2 messages)").arg(QLatin1String(when)).arg(messages));
    };
    int reads = 0;
    // Connected after the job's own reading slot, so this runs once the job
    // has reported every piece of the read.
    connect(job, &QProcess::readyReadStandardOutput, this, [&]() {
        ++reads;
        check("after a read");
    });
    connect(job, &ProcessManager::CommandCompleted, this, [&]() { check("at the completion"); });

    job->startCommand(false);
    // Messages reported during startCommand must already be in the pane when it returns.
    check("after the start");
    QTRY_VERIFY_WITH_TIMEOUT(job->jobState == ProcessManager::JobFinished && job->state() == QProcess::NotRunning,
                             30000);

    QVERIFY(reads > 0);
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(QStringLiteral(", "))));
    const QString pane = onePerMessage.toPlainText();
    // The reference pane ends with three line feeds before the exit line.
    QVERIFY(pane.endsWith(QLatin1String("\n\n\nProcess exited with code 0")));
    QCOMPARE(dialog.ui->plainTextEdit->toPlainText(), pane);
    QCOMPARE(dialog.ui->plainTextEdit->blockCount(), onePerMessage.blockCount());
    // Deleting the sender removes the lambda connections while onePerMessage, messages and
    // mismatches still exist.
    delete job;
}

// One unbroken line of the tool, 1 MiB long: opened on it, the pane holds no
// paragraph longer than the 511 characters in which such a line arrives
// while the dialog is open, and shows every character in order.
void TestResultsDialog::longLineIsShownInBoundedParagraphs()
{
    MainWindow window;
    fillClearSmart(window, dir->path());
    // One more than 1 << 20, so that the line measured from its prefix to its line feed is exactly
    // 1 << 20 characters.
    qputenv("TL_STANDIN_LONG_LINE", QByteArray::number((1 << 20) + 1));
    // A failing exit code opens the pane at construction, as the headline test shows.
    qputenv("TL_STANDIN_EXIT_CODE", "3");
    ProcessManager job(&window, 0);
    job.startCommand(false);
    QTRY_VERIFY_WITH_TIMEOUT(job.jobState == ProcessManager::JobFinished && job.state() == QProcess::NotRunning,
                             60000);
    const qsizetype line = job.output.indexOf(QLatin1String("[TL_Kestrel 1:0:0:0 LONG] - "));
    QVERIFY(line > 0);
    QCOMPARE(job.output.indexOf(QLatin1Char('\n'), line) - line, qsizetype(1 << 20));
    // A copy of the output, to show afterwards that building the dialog left the job's text
    // unchanged.
    const QString before = job.output;

    ResultsDialog dialog(&window, &job);
    QVERIFY(!dialog.ui->plainTextEdit->isHidden());
    // The longest paragraph is exactly 511 characters, so the long line was split and filled every
    // full piece.
    QCOMPARE(longestParagraph(dialog.ui->plainTextEdit->document()), qsizetype(511));
    const QString pane = dialog.ui->plainTextEdit->toPlainText();
    const QString expected = inParagraphsOf511(chopped(job.output));
    QVERIFY2(pane == expected, firstDifference(pane, expected).constData());
    // The block count is one more than the number of line feeds in the expected text.
    QCOMPARE(dialog.ui->plainTextEdit->blockCount(), expected.count(QLatin1Char('\n')) + 1);
    QVERIFY(pane.endsWith(QLatin1String("\n\n\nProcess exited with code 3")));
    // Only the pane breaks the line: the job keeps the tool's text as it came.
    QVERIFY(job.output == before);
}

KESTREL_TEST_MAIN(TestResultsDialog)
#include "tst_resultsdialog.moc"
