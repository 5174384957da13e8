/*
 * Runs one ProcessManager job from start to end and checks what it leaves behind. Each test fills
 * a MainWindow's fields, starts the job under environment variables that steer the tool it runs,
 * and then checks the job's messages and completion reports (gathered by a JobRecorder), its
 * output, exit code and state, and the name and content of its log in a temporary folder. init and
 * cleanup give every test a fresh log folder, and init makes a "QProcess: Destroyed while process"
 * warning fail the test. Some tests run a copy of this program with --run-one-job. In that case
 * main hands off to runOneJob, which runs a single job and prints a RESULT: line of JSON for the
 * parent to parse.
 */
#include "jobtesting.h"
#include "kestreltypes.h"
#include "mainwindow.h"
#include "processmanager.h"
#include "standinguard.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

// The life of one drive job with the real stand-in tool: what it reports,
// how it ends, what becomes of its log file, and how it is terminated.
class TestProcessManager : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before any test, so the tools object and the host name are shared by every test.
    void initTestCase();
    void init();
    void cleanup();
    void toolRunsToItsEnd_data();
    void toolRunsToItsEnd();
    void argumentErrorStartsNothing();
    void noFunctionChosen();
    void logNotWritten_data();
    void logNotWritten();
    void logsPhases_data();
    void logsPhases();
    void terminateRunningTool();
    void terminateJobNeverStarted();
    void terminateDuringFirstLogsPhase();
    void startWhileToolRuns();
    void deleteJobWhileToolRuns();
    void toolGroupEnds_data();
    void toolGroupEnds();
    void toolLocation_data();
    void toolLocation();
    void toolReadsNoTerminal();

private:
    // Picks CLEAR_SMART, points its log folder at this test's temporary folder, and puts drive
    // 2:0:0:0 in row 0; clearSmartArguments is the argument text the job must build from exactly
    // these fields.
    void prepareClearSmart(MainWindow& window);
    QString clearSmartArguments() const;
    QStringList logFiles() const;

    // Created in initTestCase and kept for the whole run; every job started here relies on it.
    std::unique_ptr<FakeDriveTools> tools;
    // Replaced in init and dropped in cleanup, so each test starts with an empty folder and no
    // test sees another's log files.
    std::unique_ptr<QTemporaryDir> logs;
    // The local host name, which appears in every log and bundle name the tests expect.
    QString host;
};

namespace {
// %1 is the log folder, %2 the host and %3 the result word; after the host comes a field with no
// underscore, then a date and a time in fixed digit groups.
const char* const PassedOrFailedName =
    "^%1/S100_%2_[^_]+_\\d\\d\\.\\d\\d\\.\\d{4}_\\d\\d\\.\\d\\d\\.\\d\\d_2\\.0\\.0\\.0_CLEAR_SMART_%3\\.log$";

QString finalNamePattern(const QString& folder, const QString& host, const QString& result)
{
    // Folder and host are escaped because they may contain regex metacharacters; a "." in a host
    // name or temporary path would otherwise match any character. The result word goes in
    // unescaped, since callers pass only PASSED or FAILED.
    return QString::fromLatin1(PassedOrFailedName)
        .arg(QRegularExpression::escape(folder), QRegularExpression::escape(host), result);
}

QString readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty string, so a later contains() check on it
    // fails for any non-empty text.
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// "<tool pid> <child pid>" as the stand-in writes it.
QList<qint64> readPids(const QString& path)
{
    QList<qint64> pids;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return pids;
    const QByteArray data = file.readAll();
    // Only a file that ends in a newline counts as complete. A write still in progress gives an
    // empty list, so a caller polling for two pids keeps waiting instead of reading half a number.
    if (!data.endsWith('\n'))
        return pids;
    // trimmed drops the newline before the split on single spaces, so "123 456\n" gives {123,
    // 456}.
    for (const QByteArray& word : data.trimmed().split(' '))
        pids.append(word.toLongLong());
    return pids;
}

// Polls the condition, handling events for up to 20 ms and then sleeping 5 ms on each round, so
// the job's signals keep arriving while it waits. runOneJob runs outside QTest::qExec and waits
// with this instead of the QTRY macros.
bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // The condition is tested before the timer, so a condition that is already true returns
        // true even when the timeout is 0.
        if (timer.hasExpired(timeoutMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(5);
    }
    return true;
}
}

void TestProcessManager::initTestCase()
{
    tools.reset(new FakeDriveTools);
    QVERIFY(tools->isValid());
    tools->useStandardDrives();
    host = QHostInfo::localHostName();
    // Every job a test starts runs the program at toolPath, so it must exist before the first
    // test.
    QVERIFY(QFile::exists(ProcessManager::toolPath()));
}

void TestProcessManager::init()
{
    // Makes any matching warning fail the test, which catches a job whose QProcess is destroyed
    // while its tool still runs.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QProcess: Destroyed while process")));
    logs.reset(new QTemporaryDir);
    QVERIFY(logs->isValid());
}

void TestProcessManager::cleanup()
{
    logs.reset();
}

void TestProcessManager::prepareClearSmart(MainWindow& window)
{
    chooseFunction(window, FunctionClearSmart);
    window.ui->ClearSmart_lineEditLogFolder->setText(logs->path());
    setDriveRow(window, 0, QStringLiteral("2:0:0:0"));
}

QString TestProcessManager::clearSmartArguments() const
{
    // The LOG value between the double quotes is the path the tool first writes to; tests take it
    // back out with section() on '"'. The final log name replaces the placeholder words with a
    // date and a result.
    return QStringLiteral("-CLEAR_SMART 2:0:0:0 LOG=\"%1/S100_%2_DATETIMESTAMP_2.0.0.0_CLEAR_SMART_RESULT.log\"")
        .arg(logs->path(), host);
}

QStringList TestProcessManager::logFiles() const
{
    // Only .log files, sorted by name, so comparing against a fixed list does not depend on the
    // order the directory lists them in.
    return QDir(logs->path()).entryList({ QStringLiteral("*.log") }, QDir::Files, QDir::Name);
}

// Per row: the environment for the tool, the size of each output piece after the start and exit
// lines, the completion reports in order, the exit code, whether the final log name says PASSED,
// and whether a log file remains.
void TestProcessManager::toolRunsToItsEnd_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QList<int>>("pieceSizes");
    QTest::addColumn<QStringList>("completions");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<bool>("logWritten");

    // The stand-in's banner line comes first; "lines" counts the progress
    // lines after it.
    QTest::newRow("three lines, exit 0")
        << QStringList{ "TL_STANDIN_LINES=2" } << QList<int>{ 75, 48, 57 } << QStringList{ "0||0|3" } << 0 << true
        << true;
    QTest::newRow("exit code 3")
        << QStringList{ "TL_STANDIN_LINES=2", "TL_STANDIN_EXIT_CODE=3" } << QList<int>{ 75, 48, 57 }
        << QStringList{ "0||3|3" } << 3 << false << true;
    QTest::newRow("crash")
        << QStringList{ "TL_STANDIN_LINES=2", "TL_STANDIN_CRASH=1" } << QList<int>{ 75, 48, 57 }
        << QStringList{ "4|CRASHED|0|1", "4|CRASHED|0|3" } << 0 << false << true;
    // The 600-character line arrives as two pieces, 511 and 89 characters, which add up to 600;
    // the job must pass each piece on as it comes.
    QTest::newRow("600-byte line in two pieces")
        << QStringList{ "TL_STANDIN_LINES=0", "TL_STANDIN_LONG_LINE=600" } << QList<int>{ 75, 511, 89 }
        << QStringList{ "0||0|3" } << 0 << true << true;
    QTest::newRow("no log file to rename")
        << QStringList{ "TL_STANDIN_LINES=0", "TL_STANDIN_NO_LOG=1" } << QList<int>{ 75 } << QStringList{ "0||0|3" }
        << 0 << true << false;
}

void TestProcessManager::toolRunsToItsEnd()
{
    QFETCH(QStringList, environment);
    QFETCH(QList<int>, pieceSizes);
    QFETCH(QStringList, completions);
    QFETCH(int, exitCode);
    QFETCH(bool, passed);
    QFETCH(bool, logWritten);

    MainWindow window;
    prepareClearSmart(window);
    std::unique_ptr<ProcessManager> job(new ProcessManager(&window, 0));
    JobRecorder recorder(job.get());
    {
        // The braces end the ScopedEnvironment just after startCommand, so the variables are in
        // place when the tool is started.
        ScopedEnvironment env(environment);
        job->startCommand(false);
    }
    const QString started = QStringLiteral("Starting command:[") + ProcessManager::toolPath() + QLatin1Char(' ')
                            + clearSmartArguments() + QStringLiteral(" ]...\n\n");
    // The start line is the first message, sent before any tool output.
    QCOMPARE(recorder.messages.value(0), started);
    // Waits up to 30 s for as many completions as the row expects, then for the process to stop,
    // so a row that expects two completions, such as the crash, counts both before comparing them.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.completions.size(), completions.size(), 30000);
    QTRY_COMPARE(job->state(), QProcess::NotRunning);
    QCOMPARE(recorder.completions, completions);
    QCOMPARE(job->toolExitCode, exitCode);

    // Works on a copy: the start line and the exit line are taken off, leaving only the tool's
    // pieces and any rename warning.
    QStringList messages = recorder.messages;
    QCOMPARE(messages.takeFirst(), started);
    QCOMPARE(messages.takeLast(), QStringLiteral("\n\nProcess exited with code %1").arg(exitCode));

    const QRegularExpression finalName(
        finalNamePattern(logs->path(), host, passed ? QStringLiteral("PASSED") : QStringLiteral("FAILED")));
    QVERIFY2(finalName.match(job->logFileName).hasMatch(), qPrintable(job->logFileName));
    // With no log written, the rename fails; the warning names the LOG path from the arguments and
    // the final name, and no log file is left in the folder.
    if (!logWritten) {
        const QString oldPath = clearSmartArguments().section(QLatin1Char('"'), 1, 1);
        QCOMPARE(messages.takeLast(), QStringLiteral("\n\nWARNING: Could not rename file\n  [%1]\nto\n  [%2]")
                                          .arg(oldPath, job->logFileName));
        QVERIFY(logFiles().isEmpty());
    } else {
        QCOMPARE(logFiles(), QStringList{ QFileInfo(job->logFileName).fileName() });
    }

    // What is left are the tool's own pieces, each counted.
    QList<int> sizes;
    for (const QString& piece : messages)
        sizes << piece.size();
    QCOMPARE(sizes, pieceSizes);
    QVERIFY(messages.first().startsWith(QLatin1String("TL_Kestrel manufacturing tool")));
    QVERIFY(messages.last().endsWith(QLatin1Char('\n')));
    if (logWritten) {
        // The stand-in logs everything it prints after its banner.
        const QString afterBanner = messages.mid(1).join(QString());
        QVERIFY(readFile(job->logFileName).contains(afterBanner));
    }
    // Progress is 1 plus 0.5 for each piece: three pieces give 2.5, and the single banner of the
    // no-log row gives 1.5.
    QCOMPARE(job->progress, 1.0f + 0.5f * float(pieceSizes.size()));
    // The job's output holds every message in order, with the start and exit lines included.
    QCOMPARE(job->output, recorder.messages.join(QString()));
    QCOMPARE(job->jobState, int(ProcessManager::JobFinished));
    QCOMPARE(job->serialNumber, QString());
}

// A log folder that does not exist is rejected before any process starts: one message, one
// completion carrying that message, and neither a command line nor a log name.
void TestProcessManager::argumentErrorStartsNothing()
{
    MainWindow window;
    prepareClearSmart(window);
    const QString missing = logs->filePath(QStringLiteral("gone"));
    window.ui->ClearSmart_lineEditLogFolder->setText(missing);
    std::unique_ptr<ProcessManager> job(new ProcessManager(&window, 0));
    JobRecorder recorder(job.get());
    job->startCommand(false);

    const QString message =
        QStringLiteral("The specified folder '%1' for argument 'Log Folder' cannot be found.").arg(missing);
    QCOMPARE(job->output, message);
    QCOMPARE(recorder.messages, QStringList{ message });
    QCOMPARE(recorder.completions, QStringList{ QStringLiteral("1|%1|0|3").arg(message) });
    QCOMPARE(job->commandLine, QString());
    QCOMPARE(job->logFileName, QString());
    QCOMPARE(job->state(), QProcess::NotRunning);
}

// With no function chosen (-1), only the additional parameters reach the tool, and the arguments
// file the tool writes shows it got exactly one argument, -HELP.
void TestProcessManager::noFunctionChosen()
{
    MainWindow window;
    chooseFunction(window, -1);
    window.advancedSettings.additionalParameters = QStringLiteral("-HELP");
    std::unique_ptr<ProcessManager> job(new ProcessManager(&window, 0));
    JobRecorder recorder(job.get());
    const QString argumentsFile = logs->filePath(QStringLiteral("args"));
    {
        ScopedEnvironment env({ QStringLiteral("TL_STANDIN_ARGS_FILE=") + argumentsFile });
        job->startCommand(false);
    }
    QCOMPARE(job->commandLine, ProcessManager::toolPath() + QStringLiteral("  -HELP"));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.completions.size(), 1, 30000);
    QCOMPARE(readArgumentsFile(argumentsFile), QStringList{ "-HELP" });
    // No builder ran, so there is no log name to rename.
    QVERIFY(recorder.messages.contains(QStringLiteral("\n\nWARNING: Could not rename file\n  []\nto\n  []")));
    QCOMPARE(recorder.completions, QStringList{ "0||0|3" });
}

void TestProcessManager::logNotWritten_data()
{
    QTest::addColumn<QString>("linkTarget");
    QTest::addColumn<QString>("reason");

    // "{logs}" is replaced with this test's folder. The first link points into a folder that does
    // not exist, so opening fails; the second points at /dev/full, where writing fails for lack of
    // space.
    QTest::newRow("log cannot be opened") << "{logs}/gone/drive.log" << "No such file or directory";
    QTest::newRow("log on a full disk") << "/dev/full" << "No space left on device";
}

// A run whose log was never written must not pass: the stand-in fails it
// and says why. The log's name is a link to where the writing fails.
void TestProcessManager::logNotWritten()
{
    QFETCH(QString, linkTarget);
    QFETCH(QString, reason);

    MainWindow window;
    prepareClearSmart(window);
    const QString logPath = clearSmartArguments().section(QLatin1Char('"'), 1, 1);
    // The link sits at the exact path the tool will write to, so the tool's writes go to the
    // link's target.
    QVERIFY(QFile::link(QString(linkTarget).replace(QLatin1String("{logs}"), logs->path()), logPath));
    std::unique_ptr<ProcessManager> job(new ProcessManager(&window, 0));
    JobRecorder recorder(job.get());
    job->startCommand(false);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.completions.size(), 1, 30000);
    QTRY_COMPARE(job->state(), QProcess::NotRunning);

    QCOMPARE(recorder.completions, QStringList{ "0||2|3" });
    const QString line =
        QStringLiteral("[TL_Kestrel 2:0:0:0 LOG] - Cannot write log file %1: %2\n").arg(logPath, reason);
    QVERIFY2(recorder.messages.contains(line), qPrintable(job->output));
    // Even a log that was never written is given a final name, and that name must say FAILED.
    const QRegularExpression finalName(finalNamePattern(logs->path(), host, QStringLiteral("FAILED")));
    QVERIFY2(finalName.match(job->logFileName).hasMatch(), qPrintable(job->logFileName));
}

// logEnds lists, in the folder's name order, the ending each phase's log must carry; exitCodes
// holds the exit code of each phase, the collection first and the unbundle step last.
void TestProcessManager::logsPhases_data()
{
    QTest::addColumn<bool>("unbundle");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("completions");
    QTest::addColumn<QStringList>("logEnds");
    QTest::addColumn<QList<int>>("exitCodes");

    QTest::newRow("unbundle ticked")
        << true << QStringList{} << QStringList{ "0||0|3", "0||0|3" } << QStringList{ "LOGS_PASSED", "UNBUNDLE_LOGS_PASSED" }
        << QList<int>{ 0, 0 };
    QTest::newRow("unbundle not ticked")
        << false << QStringList{} << QStringList{ "0||0|3" } << QStringList{ "LOGS_PASSED" } << QList<int>{ 0 };
    // The unbundle step has no port, so the outcome reaches the collection alone.
    QTest::newRow("collection exits 3")
        << true << QStringList{ "TL_STANDIN_ONLY_PORTS=2:0:0:0", "TL_STANDIN_EXIT_CODE=3" }
        << QStringList{ "0||3|3", "0||3|3" } << QStringList{ "LOGS_FAILED", "UNBUNDLE_LOGS_PASSED" }
        << QList<int>{ 3, 0 };
    QTest::newRow("collection crashes")
        << true << QStringList{ "TL_STANDIN_ONLY_PORTS=2:0:0:0", "TL_STANDIN_CRASH=1" }
        << QStringList{ "4|CRASHED|0|1", "4|CRASHED|0|3", "4|CRASHED|0|3" }
        << QStringList{ "LOGS_FAILED", "UNBUNDLE_LOGS_PASSED" } << QList<int>{ 0, 0 };
    QTest::newRow("unbundle exits 5")
        << true << QStringList{ "TL_STANDIN_ONLY_PORTS=-", "TL_STANDIN_EXIT_CODE=5" }
        << QStringList{ "0||0|3", "0||5|3" } << QStringList{ "LOGS_PASSED", "UNBUNDLE_LOGS_FAILED" }
        << QList<int>{ 0, 5 };
}

// Each phase's log is named by that phase's own end, while the job's result
// after its last completion tells how the whole run went.
void TestProcessManager::logsPhases()
{
    QFETCH(bool, unbundle);
    QFETCH(QStringList, environment);
    QFETCH(QStringList, completions);
    QFETCH(QStringList, logEnds);
    QFETCH(QList<int>, exitCodes);

    MainWindow window;
    chooseFunction(window, FunctionLogs);
    const QString destination = logs->filePath(QStringLiteral("bundles/drive.bin"));
    QVERIFY(QDir().mkpath(logs->filePath(QStringLiteral("bundles"))));
    const QString logFolder = logs->filePath(QStringLiteral("logs"));
    QVERIFY(QDir().mkpath(logFolder));
    window.ui->Logs_radioButtonTextOnly->setChecked(true);
    window.ui->Logs_lineEditDestinationFilename->setText(destination);
    window.ui->Logs_lineEditLogFolder->setText(logFolder);
    window.ui->checkBoxUnbundle->setChecked(unbundle);
    setDriveRow(window, 0, QStringLiteral("2:0:0:0"));

    std::unique_ptr<ProcessManager> job(new ProcessManager(&window, 0));
    JobRecorder recorder(job.get());
    {
        // TL_STANDIN_LINES=1 comes before each row's own variables. The waits happen inside the
        // scope because the second phase starts only after the first completes, and it must see
        // the same variables.
        ScopedEnvironment env(QStringList{ QStringLiteral("TL_STANDIN_LINES=1") } + environment);
        job->startCommand(false);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.completions.size(), completions.size(), 30000);
        QTRY_COMPARE(job->state(), QProcess::NotRunning);
    }
    // A short pause before comparing, so that a stray completion arriving after the last expected
    // one shows up in the count.
    QTest::qWait(100);
    QCOMPARE(recorder.completions, completions);
    QCOMPARE(job->unbundleStarted, unbundle);

    const QString bundle =
        logs->filePath(QStringLiteral("bundles/drive_S100_%1_2.0.0.0_LOG_BUNDLE.bin").arg(host));
    QVERIFY(QFile::exists(bundle));
    const QStringList logNames = QDir(logFolder).entryList(QDir::Files, QDir::Name);
    QCOMPARE(logNames.size(), logEnds.size());
    // Relies on the folder's name order matching the order of the phases.
    for (int phase = 0; phase < logEnds.size(); ++phase) {
        QVERIFY2(logNames.at(phase).endsWith(QStringLiteral("_2.0.0.0_%1.log").arg(logEnds.at(phase))),
                 qPrintable(logNames.join(QLatin1Char(' '))));
    }

    const QString logsStart = QStringLiteral("Starting command:[") + ProcessManager::toolPath() + QStringLiteral(" -LOGS 2:0:0:0 \"")
                              + bundle + QStringLiteral("\" -SAVE_TEXT LOG=\"");
    QVERIFY(recorder.messages.first().startsWith(logsStart));
    // Each phase reports its own exit code.
    const auto exitMessage = [](int code) { return QStringLiteral("\n\nProcess exited with code %1").arg(code); };
    // With a single phase, the whole output belongs to that phase: it begins with the LOGS start
    // line and holds exactly one exit message.
    if (!unbundle) {
        QVERIFY(job->commandLine.contains(QLatin1String(" -LOGS ")));
        QCOMPARE(recorder.messages.count(exitMessage(0)), 1);
        QVERIFY(job->output.startsWith(logsStart));
        return;
    }

    const QString unbundleArguments = QStringLiteral("-UNBUNDLE_LOGS \"%1\" \"%2\" LOG=")
                                          .arg(bundle, logs->filePath(QStringLiteral("bundles")));
    QVERIFY2(job->commandLine.startsWith(ProcessManager::toolPath() + QLatin1Char(' ') + unbundleArguments),
             qPrintable(job->commandLine));
    // The first phase completes while the second is starting: both
    // completions see the second command line, and the output of the second
    // phase holds the first one's exit message right after its own start.
    QCOMPARE(recorder.commandLines.mid(recorder.commandLines.size() - 2),
             (QStringList{ job->commandLine, job->commandLine }));
    // Finds the second phase's start message; it must come after index 0, where the first phase's
    // start line is.
    int secondStart = -1;
    for (int i = 0; i < recorder.messages.size() && secondStart < 0; ++i) {
        if (recorder.messages.at(i).startsWith(QLatin1String("Starting command:["))
            && recorder.messages.at(i).contains(QLatin1String(" -UNBUNDLE_LOGS ")))
            secondStart = i;
    }
    QVERIFY(secondStart > 0);
    QCOMPARE(recorder.messages.value(secondStart + 1), exitMessage(exitCodes.first()));
    QCOMPARE(recorder.messages.last(), exitMessage(exitCodes.last()));
    QVERIFY(job->output.startsWith(recorder.messages.at(secondStart) + exitMessage(exitCodes.first())));
    // Output equals every message from the second start onward, so the output was cleared when the
    // second phase began.
    QCOMPARE(job->output, recorder.messages.mid(secondStart).join(QString()));
}

void TestProcessManager::terminateRunningTool()
{
    MainWindow window;
    prepareClearSmart(window);
    std::unique_ptr<ProcessManager> job(new ProcessManager(&window, 0));
    JobRecorder recorder(job.get());
    {
        ScopedEnvironment env({ QStringLiteral("TL_STANDIN_LINES=1"), QStringLiteral("TL_STANDIN_RUN_MS=60000") });
        job->startCommand(false);
    }
    // Waits for the one progress line, so Terminate reaches a tool that is running rather than one
    // still starting.
    QTRY_VERIFY_WITH_TIMEOUT(job->output.contains(QLatin1String("(1/1)\n")), 30000);
    QCOMPARE(job->jobState, int(ProcessManager::JobRunning));

    QElapsedTimer timer;
    timer.start();
    // The tool would run for 60 s; terminateCommand must return with it stopped well inside 20 s.
    job->terminateCommand();
    QVERIFY(timer.elapsed() < 20000);
    QCOMPARE(job->state(), QProcess::NotRunning);
    // A terminated run gives these three completions in this order, and its log is still renamed,
    // as FAILED.
    QCOMPARE(recorder.completions, (QStringList{ "4|CRASHED|0|1", "4|CRASHED|0|3", "2|Terminated|0|2" }));
    QCOMPARE(recorder.messages.last(), QStringLiteral("\n\nProcess exited with code 0"));
    const QRegularExpression finalName(finalNamePattern(logs->path(), host, QStringLiteral("FAILED")));
    QVERIFY2(finalName.match(job->logFileName).hasMatch(), qPrintable(job->logFileName));
    QCOMPARE(logFiles(), QStringList{ QFileInfo(job->logFileName).fileName() });
}

void TestProcessManager::terminateJobNeverStarted()
{
    MainWindow window;
    prepareClearSmart(window);
    std::unique_ptr<ProcessManager> job(new ProcessManager(&window, 0));
    JobRecorder recorder(job.get());
    // Terminate on a job that never started still reports one terminated completion, but sends no
    // message and leaves output, command line and progress empty.
    job->terminateCommand();
    QCOMPARE(recorder.completions, QStringList{ "2|Terminated|0|2" });
    QVERIFY(recorder.messages.isEmpty());
    QCOMPARE(job->output, QString());
    QCOMPARE(job->commandLine, QString());
    QCOMPARE(job->progress, 0.0f);
}

// Terminate during the LOGS phase must not start the unbundle phase, even though unbundle is
// ticked.
void TestProcessManager::terminateDuringFirstLogsPhase()
{
    MainWindow window;
    chooseFunction(window, FunctionLogs);
    window.ui->Logs_radioButtonErasePanicDumps->setChecked(true);
    window.ui->Logs_lineEditDestinationFilename->setText(logs->filePath(QStringLiteral("drive.bin")));
    window.ui->Logs_lineEditLogFolder->setText(logs->path());
    window.ui->checkBoxUnbundle->setChecked(true);
    setDriveRow(window, 0, QStringLiteral("2:0:0:0"));

    std::unique_ptr<ProcessManager> job(new ProcessManager(&window, 0));
    JobRecorder recorder(job.get());
    {
        ScopedEnvironment env({ QStringLiteral("TL_STANDIN_LINES=1"), QStringLiteral("TL_STANDIN_RUN_MS=60000") });
        job->startCommand(false);
        QTRY_VERIFY_WITH_TIMEOUT(job->output.contains(QLatin1String("(1/1)\n")), 30000);
        job->terminateCommand();
    }
    QCOMPARE(recorder.completions, (QStringList{ "4|CRASHED|0|1", "4|CRASHED|0|3", "2|Terminated|0|2" }));
    QCOMPARE(job->state(), QProcess::NotRunning);
    QVERIFY(!job->unbundleStarted);
    QVERIFY(job->commandLine.contains(QLatin1String(" -LOGS 2:0:0:0 ")));
    QVERIFY(!job->output.contains(QLatin1String("UNBUNDLE")));
    // Waits 200 ms, then checks that no second phase added a late completion.
    QTest::qWait(200);
    QCOMPARE(recorder.completions.size(), 3);
    const QStringList names = logFiles();
    QCOMPARE(names.size(), 1);
    QVERIFY2(names.first().endsWith(QLatin1String("_2.0.0.0_LOGS_FAILED.log")), qPrintable(names.first()));
}

// A second start while the tool runs: QProcess warns and keeps the first process (same pid, still
// running), while the job clears its output, sends a fresh start line and reports no completion.
void TestProcessManager::startWhileToolRuns()
{
    MainWindow window;
    prepareClearSmart(window);
    std::unique_ptr<ProcessManager> job(new ProcessManager(&window, 0));
    JobRecorder recorder(job.get());
    ScopedEnvironment env({ QStringLiteral("TL_STANDIN_LINES=1"), QStringLiteral("TL_STANDIN_RUN_MS=60000") });
    job->startCommand(false);
    QTRY_VERIFY_WITH_TIMEOUT(job->output.contains(QLatin1String("(1/1)\n")), 30000);
    const qint64 pid = job->processId();

    QTest::ignoreMessage(QtWarningMsg, "QProcess::start: Process is already running");
    job->startCommand(false);
    // Emptied at the second start: its start message alone, nothing of the
    // first run's output.
    const QString restarted = QStringLiteral("Starting command:[") + ProcessManager::toolPath() + QLatin1Char(' ')
                              + clearSmartArguments() + QStringLiteral(" ]...\n\n");
    QCOMPARE(job->output, restarted);
    QCOMPARE(recorder.messages.last(), restarted);
    QCOMPARE(job->state(), QProcess::Running);
    QCOMPARE(job->processId(), pid);
    QVERIFY(recorder.completions.isEmpty());

    job->terminateCommand();
    QCOMPARE(job->state(), QProcess::NotRunning);
    // Terminate then gives the same three completions as for a single run.
    QCOMPARE(recorder.completions.size(), 3);
}

// A job deleted while its tool runs takes the tool with it and says nothing
// more: none of its slots and none of its listeners run from its destructor.
void TestProcessManager::deleteJobWhileToolRuns()
{
    MainWindow window;
    prepareClearSmart(window);
    // A raw pointer, so the test can delete the job at a moment of its choosing.
    ProcessManager* job = new ProcessManager(&window, 0);
    JobRecorder recorder(job);
    int reportsAfterDelete = 0;
    bool deleting = false;
    // Each listener adds 1 only once deleting is true, so any report sent from the destructor is
    // counted.
    connect(job, &ProcessManager::CommandCompleted, this, [&]() { reportsAfterDelete += deleting; });
    connect(job, &ProcessManager::NewStatusMessage, this, [&]() { reportsAfterDelete += deleting; });
    connect(job, &QProcess::finished, this, [&]() { reportsAfterDelete += deleting; });
    {
        ScopedEnvironment env({ QStringLiteral("TL_STANDIN_LINES=1"), QStringLiteral("TL_STANDIN_RUN_MS=60000") });
        job->startCommand(false);
    }
    QTRY_VERIFY_WITH_TIMEOUT(job->output.contains(QLatin1String("(1/1)\n")), 30000);
    const qint64 pid = job->processId();
    QVERIFY(pid > 0);
    const int messages = recorder.messages.size();

    deleting = true;
    delete job;
    // Checked right after the delete and again 100 ms later, which also catches queued signals.
    QCOMPARE(reportsAfterDelete, 0);
    QCOMPARE(recorder.messages.size(), messages);
    QVERIFY(recorder.completions.isEmpty());
    // Killed and reaped: not even a zombie is left.
    QVERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)));
    QTest::qWait(100);
    QCOMPARE(reportsAfterDelete, 0);
}

void TestProcessManager::toolGroupEnds_data()
{
    QTest::addColumn<QString>("childMode");
    QTest::addColumn<QString>("end");

    // childMode is handed to the tool through the environment; end chooses what stops the tool:
    // terminateCommand, deleting the job, or the tool finishing on its own.
    QTest::newRow("Terminate of a tool whose child does the work") << "wait" << "terminate";
    QTest::newRow("job deleted while a tool and its child run") << "wait" << "delete";
    QTest::newRow("tool that ends and leaves a child behind") << "leave" << "tool's end";
}

// The maker's tool may hand the drive's work to a child process. Whatever
// ends the tool, nothing it started may go on working on the drive.
void TestProcessManager::toolGroupEnds()
{
    QFETCH(QString, childMode);
    QFETCH(QString, end);

    MainWindow window;
    prepareClearSmart(window);
    std::unique_ptr<ProcessManager> job(new ProcessManager(&window, 0));
    JobRecorder recorder(job.get());
    const QString pidsFile = logs->filePath(QStringLiteral("pids"));
    {
        ScopedEnvironment env({ QStringLiteral("TL_STANDIN_LINES=1"), QStringLiteral("TL_STANDIN_RUN_MS=60000"),
                                QStringLiteral("TL_STANDIN_CHILD=") + childMode,
                                QStringLiteral("TL_STANDIN_PIDS_FILE=") + pidsFile });
        job->startCommand(false);
    }
    QList<qint64> pids;
    // Polls the pids file until it holds both numbers; readPids stays empty until the line is
    // complete.
    QTRY_VERIFY_WITH_TIMEOUT((pids = readPids(pidsFile)).size() == 2, 30000);
    const qint64 child = pids.at(1);

    if (end == QLatin1String("tool's end")) {
        QTRY_COMPARE_WITH_TIMEOUT(recorder.completions, QStringList{ "0||0|3" }, 30000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(job->output.contains(QLatin1String("(1/1)\n")), 30000);
        QVERIFY(isProcessAlive(child));
        if (end == QLatin1String("terminate")) {
            job->terminateCommand();
            QCOMPARE(job->resultCode, int(ProcessManager::ResultTerminated));
        } else {
            // Deletes the job while its tool and the child still run.
            job.reset();
        }
    }
    // Both the tool and its child must be gone within 5 s, whatever ended the tool.
    for (qint64 pid : pids)
        QTRY_VERIFY2_WITH_TIMEOUT(!isProcessAlive(pid), qPrintable(QStringLiteral("%1 still runs").arg(pid)), 5000);
}

void TestProcessManager::toolLocation_data()
{
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<bool>("toolPresent");
    QTest::addColumn<QStringList>("completions");

    // Folder names with a blank or a double quote check how the tool path is quoted on the command
    // line.
    QTest::newRow("tool missing") << QStringLiteral("no-tool") << false << QStringList{ "3|FAILED TO START|0|0" };
    QTest::newRow("blank in the program's folder")
        << QStringLiteral("with blank") << true << QStringList{ "0||0|3" };
    QTest::newRow("double quote in the program's folder")
        << QStringLiteral("quote\"d") << true << QStringList{ "0||0|3" };
}

// Runs a copy of this program from another folder, where it starts one job
// and prints what became of it.
void TestProcessManager::toolLocation()
{
    QFETCH(QString, folderName);
    QFETCH(bool, toolPresent);
    QFETCH(QStringList, completions);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString folder = base.filePath(folderName);
    QVERIFY(QDir().mkpath(folder));
    // The copy keeps the original's permissions so it can be run. The test expects the copy's
    // toolPath to be the tool link in its own folder.
    const QString copy = folder + QStringLiteral("/tst_processmanager");
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    QVERIFY(QFile::setPermissions(copy, QFile::permissions(QCoreApplication::applicationFilePath())));
    // Without this link the copy finds no tool, and the job reports that it failed to start.
    if (toolPresent)
        QVERIFY(QFile::link(ProcessManager::toolPath(), folder + QStringLiteral("/TL_Kestrel")));

    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(copy, { QStringLiteral("--run-one-job"), logs->path() });
    QVERIFY2(child.waitForFinished(120000), "the copy did not finish");
    const QByteArray errors = child.readAllStandardError();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, errors.constData());
    QByteArray result;
    // The last RESULT: line wins; mid(7) removes the seven-character "RESULT:" prefix.
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("RESULT:"))
            result = line.mid(7);
    }
    const QJsonObject report = QJsonDocument::fromJson(result).object();
    QVERIFY2(!report.isEmpty(), errors.constData());

    const QString tool = folder + QStringLiteral("/TL_Kestrel");
    // A path with a blank or a quote is shown in double quotes, with each " inside it tripled:
    // quote"d gives "…/quote"""d/TL_Kestrel".
    const QString shownTool = folderName.contains(QLatin1Char(' ')) || folderName.contains(QLatin1Char('"'))
        ? QLatin1Char('"') + QString(tool).replace(QLatin1String("\""), QLatin1String("\"\"\"")) + QLatin1Char('"')
        : tool;
    QCOMPARE(report.value("toolPath").toString(), tool);
    // The command line ends in a space after the arguments.
    QCOMPARE(report.value("commandLine").toString(), shownTool + QLatin1Char(' ') + clearSmartArguments() + QLatin1Char(' '));
    QCOMPARE(report.value("completions").toVariant().toStringList(), completions);
    // No blank before "]" here: the reported command line already ends in a space, which gives the
    // same "… ]" the in-process tests build.
    const QString started = QStringLiteral("Starting command:[") + report.value("commandLine").toString()
                            + QStringLiteral("]...\n\n");
    const QString output = report.value("output").toString();
    if (toolPresent) {
        QVERIFY(output.startsWith(started));
        QVERIFY(output.endsWith(QLatin1String("\n\nProcess exited with code 0")));
        QCOMPARE(logFiles().size(), 1);
    } else {
        QCOMPARE(output, started + QStringLiteral("FAILED TO START\nPlease make sure TL_Kestrel is in the path."));
        QVERIFY(logFiles().isEmpty());
    }
}

// Started from a terminal, a tool that reads it must neither take the
// operator's keys nor be stopped in the background until Terminate: it gets
// an error at once. The job runs in this program, started again under
// `script`, which gives it a terminal of its own.
void TestProcessManager::toolReadsNoTerminal()
{
    QProcess terminal;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // SHELL is set because script runs its -c command through $SHELL.
    environment.insert(QStringLiteral("TL_STANDIN_READ_TERMINAL"), QStringLiteral("1"));
    environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    terminal.setProcessEnvironment(environment);
    // Quoting keeps paths with blanks or quotes whole when the shell reads the command.
    const QString command = ProcessManager::shellQuoted(QCoreApplication::applicationFilePath())
                            + QStringLiteral(" --run-one-job ") + ProcessManager::shellQuoted(logs->path());
    // -q drops script's own messages, -e returns the command's exit code, and /dev/null discards
    // the typescript.
    terminal.start(QStringLiteral("script"), { QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-c"),
                                               command, QStringLiteral("/dev/null") });
    QVERIFY2(terminal.waitForFinished(120000), "the job under script did not finish");
    const QByteArray shown = terminal.readAllStandardOutput();
    QByteArray result;
    for (const QByteArray& line : shown.split('\n')) {
        if (line.startsWith("RESULT:"))
            result = line.mid(7).trimmed();
    }
    const QJsonObject report = QJsonDocument::fromJson(result).object();
    QVERIFY2(!report.isEmpty(), shown.constData());
    // Under -e, exit code 0 means the copy itself exited 0, so its job ended within runOneJob's
    // wait.
    QCOMPARE(terminal.exitCode(), 0);
    QCOMPARE(report.value("completions").toVariant().toStringList(), QStringList{ "0||5|3" });
    QVERIFY2(report.value("output").toString().contains(
                 QLatin1String("[TL_Kestrel 2:0:0:0 TERMINAL] - No terminal to read from")),
             shown.constData());
}

// The child side of toolLocation: one CLEAR_SMART job on 2:0:0:0 with its
// log in the given folder.
static int runOneJob(int argc, char** argv)
{
    // Builds its own QApplication, since main returns before making one in this mode.
    QApplication app(argc, argv);
    int result = 0;
    {
        MainWindow window;
        chooseFunction(window, FunctionClearSmart);
        window.ui->ClearSmart_lineEditLogFolder->setText(QString::fromLocal8Bit(argv[2]));
        setDriveRow(window, 0, QStringLiteral("2:0:0:0"));
        // Deleted after the report is printed and before the window goes out of scope.
        ProcessManager* job = new ProcessManager(&window, 0);
        JobRecorder recorder(job);
        {
            ScopedEnvironment env({ QStringLiteral("TL_STANDIN_LINES=1") });
            job->startCommand(false);
        }
        // Waits for a completion and for the process to stop; on timeout the exit code 1 makes the
        // parent's exit code check fail.
        const bool ended = waitFor([&] { return !recorder.completions.isEmpty() && job->state() == QProcess::NotRunning; }, 60000);
        if (!ended)
            result = 1;
        QJsonObject report;
        report.insert("toolPath", ProcessManager::toolPath());
        report.insert("commandLine", job->commandLine);
        report.insert("output", job->output);
        report.insert("completions", QJsonArray::fromStringList(recorder.completions));
        // The prefix lets the parent pick this line out of everything else written to standard
        // output.
        printf("RESULT:%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
        delete job;
    }
    return result;
}

int main(int argc, char** argv)
{
    // Exactly three arguments, program, flag and log folder, select the single-job mode; argv[2]
    // becomes the job's log folder.
    if (argc == 3 && qstrcmp(argv[1], "--run-one-job") == 0)
        return runOneJob(argc, argv);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    // Exits with code 1 before any test runs if toolIsTheStandIn returns false.
    if (!toolIsTheStandIn())
        return 1;
    TestProcessManager test;
    // Records this source's location for QFINDTESTDATA.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_processmanager.moc"
