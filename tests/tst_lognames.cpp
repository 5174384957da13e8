#include "jobtesting.h"
#include "kestreltypes.h"
#include "mainwindow.h"
#include "processmanager.h"
#include "progresslabel.h"
#include "standinguard.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

// The log path a builder hands to the tool, and the name it gets when the
// tool has ended.
class TestLogNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void makeLogFileName_data();
    void makeLogFileName();
    void finalLogFileName_data();
    void finalLogFileName();
    void stampFollowsSystemLocale_data();
    void stampFollowsSystemLocale();
    void realRunNamesItsLog_data();
    void realRunNamesItsLog();
    void oddSerialNumbers_data();
    void oddSerialNumbers();

private:
    // Created once in initTestCase and shared by every test; a case that changes what its smartctl
    // answers must put the standard drives back before it ends, as oddSerialNumbers does with a
    // scope guard.
    std::unique_ptr<FakeDriveTools> tools;
    // The local host name, which every built log name carries right after the serial; the data
    // rows write it as {host} and the tests fill it in, so the rows hold no machine-specific text.
    QString host;
};

namespace {
// Fixed end times, so the stamp can be checked exactly: TuesdayMorning gives Tuesday's short name,
// then 03.05.2024_07.08.09, that is month, day and year, then 24-hour time; NewYearsEve falls on a
// Sunday and tests the last second of a year.
const QDateTime TuesdayMorning(QDate(2024, 3, 5), QTime(7, 8, 9));
const QDateTime NewYearsEve(QDate(2023, 12, 31), QTime(23, 59, 59));
}

void TestLogNames::initTestCase()
{
    // useStandardDrives sets the drive answers every case starts from; a failing QVERIFY here
    // skips every test, since none can run without the fake tools.
    tools.reset(new FakeDriveTools);
    QVERIFY(tools->isValid());
    tools->useStandardDrives();
    host = QHostInfo::localHostName();
}

void TestLogNames::makeLogFileName_data()
{
    // Each row gives the log folder, the Port ID and Serial No. cell of the drive row, the
    // function name, whether to look the serial up on the drive, and the quoted name expected
    // back.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("portId");
    QTest::addColumn<QString>("serialCell");
    QTest::addColumn<QString>("functionName");
    QTest::addColumn<bool>("querySerial");
    QTest::addColumn<QString>("expected");

    QTest::newRow("looked-up serial")
        << "/logs" << "2:0:0:0" << "CELL9" << "FW_UPDATE" << true
        << "\"/logs/S100_{host}_DATETIMESTAMP_2.0.0.0_FW_UPDATE_RESULT.log\"";
    QTest::newRow("Serial No. cell, no lookup")
        << "/logs" << "2:0:0:0" << "CELL9" << "PROCESS_SSD" << false
        << "\"/logs/CELL9_{host}_DATETIMESTAMP_2.0.0.0_PROCESS_SSD_RESULT.log\"";
    // Port 7:0:0:0 has no fake drive, so the lookup finds nothing and UnknownSN takes the serial's
    // place.
    QTest::newRow("drive not found")
        << "/logs" << "7:0:0:0" << "CELL9" << "MST" << true
        << "\"/logs/UnknownSN_{host}_DATETIMESTAMP_7.0.0.0_MST_RESULT.log\"";
    // Only the part after ProcessManager:: reaches the name, so this row gives the same name as a
    // plain CLEAR_SMART.
    QTest::newRow("class-qualified function name")
        << "/logs" << "2:0:0:0" << "" << "ProcessManager::CLEAR_SMART" << true
        << "\"/logs/S100_{host}_DATETIMESTAMP_2.0.0.0_CLEAR_SMART_RESULT.log\"";
    QTest::newRow("device node as Port ID: its slashes become dots")
        << "/logs" << "/dev/sdb" << "" << "READ_FLASH_ID" << true
        << "\"/logs/S100_{host}_DATETIMESTAMP_.dev.sdb_READ_FLASH_ID_RESULT.log\"";
    QTest::newRow("blanks at the ends of the Port ID")
        << "/logs" << " 2:0:0:0\t" << "" << "CLEAR_SMART" << true
        << "\"/logs/S100_{host}_DATETIMESTAMP_2.0.0.0_CLEAR_SMART_RESULT.log\"";
    // Folder and serial go into the name as literal text: the %1 and %2 in them come through
    // unchanged instead of being filled with other values.
    QTest::newRow("percent sign and digit in the folder")
        << "/logs/%1run" << "2:0:0:0" << "%2" << "PRODUCTIZE_SSD" << false
        << "\"/logs/%1run/%2_{host}_DATETIMESTAMP_2.0.0.0_PRODUCTIZE_SSD_RESULT.log\"";
    // The folder is joined with one slash whatever it holds: an empty folder leaves the log at the
    // root, and a folder ending in a slash yields a double slash.
    QTest::newRow("empty folder")
        << "" << "2:0:0:0" << "SN1" << "PROCESS_SSD" << false
        << "\"/SN1_{host}_DATETIMESTAMP_2.0.0.0_PROCESS_SSD_RESULT.log\"";
    QTest::newRow("folder ending in a slash")
        << "/logs/" << "2:0:0:0" << "SN1" << "PROCESS_SSD" << false
        << "\"/logs//SN1_{host}_DATETIMESTAMP_2.0.0.0_PROCESS_SSD_RESULT.log\"";
}

void TestLogNames::makeLogFileName()
{
    QFETCH(QString, folder);
    QFETCH(QString, portId);
    QFETCH(QString, serialCell);
    QFETCH(QString, functionName);
    QFETCH(bool, querySerial);
    QFETCH(QString, expected);

    // Row 3 of a fresh window supplies the Port ID and the serial cell, and the job is built for
    // that row.
    MainWindow window;
    setDriveRow(window, 3, portId, serialCell);
    ProcessManager job(&window, 3);
    // Clears the fake tools' record of calls left by earlier rows, so the smartctl check at the
    // end sees only this row's lookup.
    tools->forgetRuns();

    const QString name = job.makeLogFileName(folder, functionName, querySerial);
    const QString expanded = expandTokens(expected, { { QStringLiteral("host"), host } });
    QCOMPARE(name, expanded);
    // The built name is also stored on the job, where the rename after the run starts from.
    QCOMPARE(job.logFileName, expanded);
    // serialNumber keeps the cell's text even when the name carries the looked-up serial: in the
    // first row the name says S100 while serialNumber stays CELL9.
    QCOMPARE(job.serialNumber, serialCell);
    // Only a lookup that found the drive asks it for its serial number.
    QCOMPARE(!tools->smartctlArguments().isEmpty(), querySerial && name.contains(QLatin1String("S100")));
}

void TestLogNames::finalLogFileName_data()
{
    QTest::addColumn<QString>("logFileName");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QDateTime>("endTime");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("expected");

    // dayName counts Monday as 1, so 2 is Tuesday and 7 is Sunday; the system locale is used
    // because that is how the code under test names the day, which stampFollowsSystemLocale checks
    // on its own.
    const QString tuesday = QLocale::system().dayName(2, QLocale::ShortFormat);
    const QString sunday = QLocale::system().dayName(7, QLocale::ShortFormat);
    const QString quoted = QStringLiteral("\"/logs/S100_station4_DATETIMESTAMP_2.0.0.0_FW_UPDATE_RESULT.log\"");

    // Worked example: the quotes around the built name are dropped, DATETIMESTAMP becomes the day
    // name and 03.05.2024_07.08.09, and RESULT becomes PASSED, or FAILED when failed is true.
    QTest::newRow("passed") << quoted << "/logs" << TuesdayMorning << false
                            << "/logs/S100_station4_" + tuesday + "_03.05.2024_07.08.09_2.0.0.0_FW_UPDATE_PASSED.log";
    QTest::newRow("failed") << quoted << "/logs" << NewYearsEve << true
                            << "/logs/S100_station4_" + sunday + "_12.31.2023_23.59.59_2.0.0.0_FW_UPDATE_FAILED.log";
    // A name without the surrounding quotes is renamed the same way.
    QTest::newRow("without quotes") << "/logs/a_DATETIMESTAMP_RESULT.log" << "/logs" << TuesdayMorning << false
                                    << "/logs/a_" + tuesday + "_03.05.2024_07.08.09_PASSED.log";
    // Only the file name after the folder is rewritten: RESULT and DATETIMESTAMP inside the
    // folder, which is given separately, stay as they are even though the name's folder part
    // contains them.
    QTest::newRow("RESULT in the folder") << "\"/data/RESULTS/x_RESULT.log\"" << "/data/RESULTS" << TuesdayMorning
                                          << false << "/data/RESULTS/x_PASSED.log";
    QTest::newRow("DATETIMESTAMP in the folder") << "\"/DATETIMESTAMP/x_RESULT.log\"" << "/DATETIMESTAMP"
                                                 << TuesdayMorning << true << "/DATETIMESTAMP/x_FAILED.log";
    // The double slash left by a folder with a trailing slash is kept in the final name.
    QTest::newRow("folder ending in a slash") << "\"/RESULT//x_RESULT.log\"" << "/RESULT/" << TuesdayMorning
                                              << false << "/RESULT//x_PASSED.log";
    QTest::newRow("device node as Port ID")
        << "\"/logs/S100_h_DATETIMESTAMP_.dev.sdb_READ_FLASH_ID_RESULT.log\"" << "/logs" << TuesdayMorning
        << false << "/logs/S100_h_" + tuesday + "_03.05.2024_07.08.09_.dev.sdb_READ_FLASH_ID_PASSED.log";
    // Lower-case placeholders are not matched, so the name comes back only without its quotes, and
    // failed leaves no trace.
    QTest::newRow("placeholders are case-sensitive") << "\"/logs/result_datetimestamp.log\"" << "/logs"
                                                     << TuesdayMorning << true << "/logs/result_datetimestamp.log";
}

void TestLogNames::finalLogFileName()
{
    QFETCH(QString, logFileName);
    QFETCH(QString, folder);
    QFETCH(QDateTime, endTime);
    QFETCH(bool, failed);
    QFETCH(QString, expected);
    QCOMPARE(ProcessManager::finalLogFileName(logFileName, folder, endTime, failed), expected);
}

void TestLogNames::stampFollowsSystemLocale_data()
{
    // localeName is put into the child's LC_ALL and LANG; locale is built here only to work out
    // the day name expected from the child.
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QLocale>("locale");

    // The Arabic and Persian locales are not installed here; Qt reads them
    // all the same, with their own digits.
    QTest::newRow("German") << "de_DE.UTF-8" << QLocale(QLocale::German, QLocale::Germany);
    // Arabic and Persian write numbers with their own digits, so these rows fail if the stamp's
    // date and time are formatted in the locale rather than only its day name.
    QTest::newRow("Arabic") << "ar_EG.UTF-8" << QLocale(QLocale::Arabic, QLocale::Egypt);
    QTest::newRow("Persian") << "fa_IR.UTF-8" << QLocale(QLocale::Persian, QLocale::Iran);
}

// Qt formats dates in the C locale unless asked otherwise; the stamp's day
// name must follow the workstation's language, its numbers never.
void TestLogNames::stampFollowsSystemLocale()
{
    QFETCH(QString, localeName);
    QFETCH(QLocale, locale);

    // The locale is taken from the process environment, so the check runs this same binary again
    // with --final-name under the row's LC_ALL and LANG, and compares what it prints.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), localeName);
    environment.insert(QStringLiteral("LANG"), localeName);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--final-name") });
    // Waits up to 60 seconds; a child that hangs, crashes or exits with another code fails the
    // row.
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);

    const QString day = locale.dayName(2, QLocale::ShortFormat);
    // Guards the test itself: if the locale's short Tuesday were the English Tue, a stamp that
    // ignored the locale would pass unnoticed.
    QVERIFY(day != QLatin1String("Tue"));
    // The child prints UTF-8 followed by a newline, so the output is decoded as UTF-8 and the
    // newline is part of the expected text.
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()),
             QStringLiteral("/logs/x_%1_03.05.2024_07.08.09_PASSED.log\n").arg(day));
}

void TestLogNames::realRunNamesItsLog_data()
{
    // folderName is the log folder's name inside a temporary folder; port is how the Port ID
    // appears in the final name.
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<QString>("portId");
    QTest::addColumn<QString>("port");

    // The folder's own name keeps its placeholder words; the log in it gets
    // the stamp and the result.
    QTest::newRow("placeholder words in the folder") << "RESULTS of DATETIMESTAMP" << "2:0:0:0" << "2.0.0.0";
    // Written with slashes, the log would lie in folders that do not exist.
    QTest::newRow("device node as Port ID") << "logs" << "/dev/sdb" << ".dev.sdb";
    // Blanks around the Port ID are trimmed before the colons become dots, giving 2.0.0.0.
    QTest::newRow("blanks at the ends of the Port ID") << "logs" << "  2:0:0:0 " << "2.0.0.0";
    // The tool gets the quote tripled inside the quoted name and writes the
    // log under the name with one; the rename must look for that one.
    QTest::newRow("double quote in the folder") << "the \"night\" logs" << "2:0:0:0" << "2.0.0.0";
}

// The tool writes the log under the name it is given, and the job renames it
// when the tool has ended: both must work in the log folder itself.
void TestLogNames::realRunNamesItsLog()
{
    QFETCH(QString, folderName);
    QFETCH(QString, portId);
    QFETCH(QString, port);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder's name comes from the row, so placeholder words and a double quote sit in a real
    // path that both the tool and the rename use.
    const QString folder = dir.filePath(folderName);
    QVERIFY(QDir().mkpath(folder));

    MainWindow window;
    chooseFunction(window, FunctionClearSmart);
    window.ui->ClearSmart_lineEditLogFolder->setText(folder);
    // Row 0 gets only a Port ID; the serial comes from the fake drive lookup, which is why the
    // final name starts with S100.
    setDriveRow(window, 0, portId);
    std::unique_ptr<ProcessManager> job(new ProcessManager(&window, 0));
    // Records the job's completions; the test waits for exactly one.
    JobRecorder recorder(job.get());
    {
        // The variable is set only while startCommand launches the tool, so the tool inherits it
        // and later tests start with the environment as it was.
        ScopedEnvironment env({ QStringLiteral("TL_STANDIN_LINES=0") });
        job->startCommand(false);
    }
    // Waits up to 30 seconds for the completion, then for the process to stop fully, before the
    // log on disk is inspected.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.completions.size(), 1, 30000);
    QTRY_COMPARE(job->state(), QProcess::NotRunning);

    // Expected final name: folder, S100, host, a day name without underscores, the date as
    // MM.dd.yyyy, the time as HH.mm.ss, the port and CLEAR_SMART_PASSED; folder, host and port are
    // escaped because they can hold dots, blanks or quotes.
    const QRegularExpression finalName(
        QStringLiteral("^%1/S100_%2_[^_]+_\\d\\d\\.\\d\\d\\.\\d{4}_\\d\\d\\.\\d\\d\\.\\d\\d_%3_CLEAR_SMART_PASSED\\.log$")
            .arg(QRegularExpression::escape(folder), QRegularExpression::escape(host),
                 QRegularExpression::escape(port)));
    QVERIFY2(finalName.match(job->logFileName).hasMatch(), qPrintable(job->logFileName));
    QVERIFY(QFile::exists(job->logFileName));
    // Exactly one file remains in the folder, under the final name, so no file is left under the
    // RESULT name the tool wrote.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{ QFileInfo(job->logFileName).fileName() });
    // The rename reports its failure in the job's output, so this warning must be absent as well.
    QVERIFY(!job->output.contains(QLatin1String("WARNING: Could not rename file")));
    QCOMPARE(recorder.completions, QStringList{ "0||0|3" });
}

void TestLogNames::oddSerialNumbers_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<QByteArray>("answered"); // what the drive reports, for the lookup
    QTest::addColumn<QString>("typed");       // the Serial No. cell
    // inName is the serial as it must start the log's file name, before the host.
    QTest::addColumn<QString>("inName");

    // A drive may answer anything: its serial number never leads the log
    // out of its folder, into one that does not exist, or out of sight.
    QTest::newRow("answered ../ESC") << int(FunctionClearSmart) << QByteArray("../ESC") << QString() << "___ESC";
    QTest::newRow("answered with a slash") << int(FunctionClearSmart) << QByteArray("AB/CD") << QString() << "AB.CD";
    QTest::newRow("answered with a backslash") << int(FunctionReadFlashID) << QByteArray("AB\\CD") << QString()
                                               << "AB.CD";
    QTest::newRow("answered with a double quote") << int(FunctionClearSmart) << QByteArray("S\"N1") << QString()
                                                  << "S.N1";
    QTest::newRow("answered a dot") << int(FunctionClearSmart) << QByteArray(".") << QString() << "_";
    QTest::newRow("answered two dots") << int(FunctionClearSmart) << QByteArray("..") << QString() << "__";
    QTest::newRow("answered a hidden name") << int(FunctionClearSmart) << QByteArray(".S100") << QString() << "_S100";
    // The control sequences leave nothing behind, so only S100 remains in the name.
    QTest::newRow("answered in terminal colours")
        << int(FunctionClearSmart) << QByteArray("\x1b[1mS100\x1b[0m\x1b]0;title\x07") << QString() << "S100";
    // For LOGS the cleaned serial also goes into the bundle's file name, which is checked at the
    // end of the test.
    QTest::newRow("LOGS bundle of a drive answering ../ESC")
        << int(FunctionLogs) << QByteArray("../ESC") << QString() << "___ESC";
    // The typed rows pick functions that take the serial from the cell: the drive still answers
    // S100, yet the name must carry the cleaned typed text.
    QTest::newRow("typed with a slash") << int(FunctionProcessSSD) << QByteArray("S100") << "AB/CD" << "AB.CD";
    QTest::newRow("typed two dots and a slash") << int(FunctionProductizeSSD) << QByteArray("S100") << "../x"
                                                << "___x";
    QTest::newRow("typed with a backslash") << int(FunctionProcessSSD) << QByteArray("S100") << "SN\\01"
                                            << "SN.01";
}

// Through the window as an operator starts it: the drive's log is renamed in
// the log folder, its row tells the truth, and the tool gets exactly its
// arguments.
void TestLogNames::oddSerialNumbers()
{
    QFETCH(int, function);
    QFETCH(QByteArray, answered);
    QFETCH(QString, typed);
    QFETCH(QString, inName);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // logs receives the tool's log and bundles receives the LOGS bundle; the test later requires
    // the temporary folder to hold nothing else besides the package and the arguments file.
    const QString logs = dir.filePath(QStringLiteral("logs"));
    const QString bundles = dir.filePath(QStringLiteral("bundles"));
    QVERIFY(QDir().mkpath(logs));
    QVERIFY(QDir().mkpath(bundles));
    // A seven-byte package file, so the fields that want a package and a drive configuration name
    // a file that exists.
    QFile package(dir.filePath(QStringLiteral("pkg.mfp")));
    QVERIFY(package.open(QIODevice::WriteOnly) && package.write("package") == 7);
    package.close();
    // Filled into the {dir} and {logs} tokens of the field values below.
    const QMap<QString, QString> tokens{ { QStringLiteral("dir"), dir.path() },
                                         { QStringLiteral("logs"), logs } };

    // The fake drive answers smartctl with one Serial Number line holding the row's raw bytes; the
    // scope guard restores the standard answers even when a check fails midway.
    tools->setSmartctl("Serial Number:    " + answered + "\r\n");
    const auto standardDrives = qScopeGuard([this]() { tools->useStandardDrives(); });

    MainWindow window;
    chooseFunction(window, function);
    QVariantMap fields;
    // The number of arguments the tool must receive for each function with just these fields
    // filled; the first argument is the function name after one leading character, and the last is
    // the LOG= path.
    int expectedArguments = 0;
    switch (function) {
    case FunctionLogs:
        fields = { { "Logs_radioButtonTextOnly", true }, { "Logs_lineEditDestinationFilename", "{dir}/bundles/drive.bin" },
                   { "Logs_lineEditLogFolder", "{logs}" }, { "checkBoxUnbundle", false } };
        expectedArguments = 5;
        break;
    case FunctionProcessSSD:
        fields = { { "ProcessSSD_lineEditMFPPackage", "{dir}/pkg.mfp" }, { "ProcessSSD_lineEditDriveConfig", "{dir}/pkg.mfp" },
                   { "ProcessSSD_lineEditLogFolder", "{logs}" } };
        expectedArguments = 7;
        break;
    case FunctionProductizeSSD:
        fields = { { "ProductizeSSD_lineEditMFPPackage", "{dir}/pkg.mfp" }, { "ProductizeSSD_lineEditDriveConfig", "{dir}/pkg.mfp" },
                   { "ProductizeSSD_lineEditDiagUnlockKey", "key" }, { "ProductizeSSD_lineEditLogFolder", "{logs}" } };
        expectedArguments = 8;
        break;
    case FunctionClearSmart:
        fields = { { "ClearSmart_lineEditLogFolder", "{logs}" } };
        expectedArguments = 3;
        break;
    case FunctionReadFlashID:
        fields = { { "ReadFlashID_lineEditLogFolder", "{logs}" } };
        expectedArguments = 3;
        break;
    }
    QCOMPARE(applyFields(window, fields, tokens), QStringList());
    // Row 0 gets port 2:0:0:0, the typed serial (empty for the answered rows) and a WWN; its check
    // box selects it for Start.
    setDriveRow(window, 0, QStringLiteral("2:0:0:0"), typed, QStringLiteral("5000C500A0B1C2D3"));
    window.rowCheckBox(0)->setChecked(true);

    const QString argumentsFile = dir.filePath(QStringLiteral("received"));
    {
        ScopedEnvironment env({ QStringLiteral("TL_STANDIN_ARGS_FILE=") + argumentsFile,
                                QStringLiteral("TL_STANDIN_LINES=0") });
        // Both variables are set only while Start launches the tool; the file named in
        // TL_STANDIN_ARGS_FILE is read back below as the arguments the tool received.
        window.ui->pushButtonStart->click();
    }
    // The window keeps its jobs for good; the test does not.
    const auto endJobs = jobsEndedAtTheEnd(window);
    // The Start button reads Start again once the run is over; only then is the job taken from the
    // window.
    QTRY_COMPARE_WITH_TIMEOUT(window.ui->pushButtonStart->text(), QStringLiteral("Start"), 30000);
    ProcessManager* job = window.jobs.value(0);
    QVERIFY(job);
    QTRY_COMPARE(job->state(), QProcess::NotRunning);

    const auto* cell = qobject_cast<ProgressLabel*>(window.ui->tableWidget->cellWidget(0, ColumnCurrentTask));
    QCOMPARE(cell->textLabel.text(), QStringLiteral("PASSED"));
    QVERIFY2(!job->output.contains(QLatin1String("WARNING: Could not rename file")), qPrintable(job->output));
    const QStringList received = readArgumentsFile(argumentsFile);
    QCOMPARE(received.size(), expectedArguments);

    // The log, renamed, in the log folder and nowhere else.
    const QString functionName = received.first().mid(1);
    // An absolutePath equal to logs shows that no dot or slash in the serial moved the log into
    // another folder.
    QCOMPARE(QFileInfo(job->logFileName).absolutePath(), logs);
    // The file name starts with the cleaned serial and the host, each followed by an underscore.
    QVERIFY2(QFileInfo(job->logFileName).fileName().startsWith(inName + QLatin1Char('_') + host + QLatin1Char('_')),
             qPrintable(job->logFileName));
    QVERIFY(job->logFileName.endsWith(QStringLiteral("_2.0.0.0_%1_PASSED.log").arg(functionName)));
    // Hidden files are listed as well, so a name starting with a dot could not hide; the renamed
    // log must be the folder's only file.
    QCOMPARE(QDir(logs).entryList(QDir::Files | QDir::Hidden), QStringList{ QFileInfo(job->logFileName).fileName() });
    // The tool was handed the unrenamed path: cleaned serial, host, DATETIMESTAMP, port, function
    // and RESULT, placed in the log folder.
    QCOMPARE(received.last(), QStringLiteral("LOG=") + logs + QLatin1Char('/') + inName + QLatin1Char('_') + host
                                  + QStringLiteral("_DATETIMESTAMP_2.0.0.0_") + functionName
                                  + QStringLiteral("_RESULT.log"));
    // Nothing was created besides the four entries the test itself made.
    const QStringList outside = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(outside, QStringList({ "bundles", "logs", "pkg.mfp", "received" }));
    if (function == FunctionLogs) {
        const QString bundle = QStringLiteral("drive_%1_%2_2.0.0.0_LOG_BUNDLE.bin").arg(inName, host);
        QCOMPARE(received.at(2), bundles + QLatin1Char('/') + bundle);
        QCOMPARE(QDir(bundles).entryList(QDir::Files | QDir::Hidden), QStringList{ bundle });
    }
    // A typed serial reaches the tool unchanged as its fifth argument; only the file name uses the
    // cleaned form.
    if (!typed.isEmpty())
        QCOMPARE(received.at(4), typed);
}

int main(int argc, char** argv)
{
    // Child mode for stampFollowsSystemLocale: it builds only a QCoreApplication and no window,
    // prints one final name for TuesdayMorning, and exits with 0.
    if (argc == 2 && qstrcmp(argv[1], "--final-name") == 0) {
        QCoreApplication app(argc, argv);
        const QString name = ProcessManager::finalLogFileName(
            QStringLiteral("\"/logs/x_DATETIMESTAMP_RESULT.log\""), QStringLiteral("/logs"), TuesdayMorning, false);
        std::printf("%s\n", name.toUtf8().constData());
        return 0;
    }
    QApplication app(argc, argv);
    if (!toolIsTheStandIn())
        return 1;
    TestLogNames test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lognames.moc"
