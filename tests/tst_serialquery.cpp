/*
 * Checks ProcessManager::querySerialNumber, which finds a drive's line in lsscsi's output by its
 * Port ID and takes the serial from what smartctl prints for that line's device node.
 * FakeDriveTools supplies fake lsscsi and smartctl with set answers. One FakeDriveTools is shared
 * by every test, and each test sets the answers it needs. The data-driven rows compare the serial
 * found and the arguments smartctl got. exactDrive reaches the lookup through makeLogFileName, and
 * operatorEnvironment through startCommand. The remaining tests check that shell syntax in a Port
 * ID or device node runs nothing, and how both commands are passed to `script`.
 */
#include "jobtesting.h"
#include "kestreltypes.h"
#include "mainwindow.h"
#include "processmanager.h"
#include "testmain.h"
#include "ui_mainwindow.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The serial-number lookup through `script`, `lsscsi` and `smartctl`, with
// fake drive utilities first on PATH and the real `script` and shell.
class TestSerialQuery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void lookup_data();
    void lookup();
    void exactDrive_data();
    void exactDrive();
    void operatorEnvironment_data();
    void operatorEnvironment();
    void portIdCannotRunCommands_data();
    void portIdCannotRunCommands();
    void deviceNodeCannotRunCommands();
    void commandsRunUnderScript();

private:
    // Made once in initTestCase; init clears its record of runs before every test function.
    std::unique_ptr<FakeDriveTools> tools;
    // Holds the marker files that the command tests look for; a shell that ran the injected
    // `touch` would leave one here.
    QTemporaryDir dir;
};

namespace {
// The bracketed address is the first word and the node is the last. The second line splits into
// seven words because its model has a blank.
const QByteArray TwoDrives = "[0:0:0:0]    disk    ATA      BOOTDISK         1.0   /dev/sda\n"
                             "[2:0:0:0]    disk    ATA      KS3840 SSD       1.0   /dev/sdb\n";
// Only the "Serial Number:" line counts; the other lines show that they are passed over.
const QByteArray SerialS100 = "Device Model:     KS3840 SSD\n"
                              "Serial Number:    S100\n"
                              "Firmware Version: 1.0.0.001\n";
}

void TestSerialQuery::initTestCase()
{
    QVERIFY(dir.isValid());
    tools.reset(new FakeDriveTools);
    QVERIFY(tools->isValid());
}

void TestSerialQuery::init()
{
    // Without this, smartctlArguments would still hold the previous row's call, and rows that
    // expect no smartctl run would fail.
    tools->forgetRuns();
}

void TestSerialQuery::lookup_data()
{
    QTest::addColumn<QByteArray>("lsscsiOutput");
    QTest::addColumn<QByteArray>("lsscsiError");
    QTest::addColumn<QByteArray>("smartctlOutput");
    QTest::addColumn<QString>("portId");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QStringList>("smartctlArguments");

    QTest::newRow("one matching drive") << TwoDrives << QByteArray() << SerialS100 << "2:0:0:0" << "S100"
                                        << QStringList{ "-i", "/dev/sdb" };
    // "1:0:0:0" is a substring of "11:0:0:0", so a fixed-string grep passes both lines; only the
    // exact bracketed address may count, giving /dev/sdb and not /dev/sdl.
    QTest::newRow("several lines hold the Port ID: only its own counts")
        << QByteArray("[1:0:0:0]    disk    ATA      KS3840 SSD       1.0   /dev/sdb\n"
                      "[11:0:0:0]   disk    ATA      KS3840 SSD       1.0   /dev/sdl\n")
        << QByteArray() << QByteArray("Serial Number:    S200\n") << "1:0:0:0" << "S200"
        << QStringList{ "-i", "/dev/sdb" };
    QTest::newRow("no matching line") << TwoDrives << QByteArray() << SerialS100 << "5:0:0:0" << "UnknownSN"
                                      << QStringList{};
    QTest::newRow("dots are no wildcards") << TwoDrives << QByteArray() << SerialS100 << "2.0.0.0" << "UnknownSN"
                                           << QStringList{};
    // This line has four words, so it is refused as a drive line even though its address matches.
    QTest::newRow("fewer than six words") << QByteArray("[3:0:0:0] disk /dev/sdc\n") << QByteArray() << SerialS100
                                          << "3:0:0:0" << "UnknownSN" << QStringList{};
    // The Port ID appears only inside lsscsi's error text, which must never be read as a drive
    // line.
    QTest::newRow("error text is no drive line")
        << QByteArray() << QByteArray("lsscsi: cannot open the folder /sys/bus/scsi/devices 2:0:0:0\n")
        << SerialS100 << "2:0:0:0" << "UnknownSN" << QStringList{};
    QTest::newRow("error text beside the drive line")
        << TwoDrives << QByteArray("lsscsi: cannot read /sys/class/scsi_host/host2/proc_name\n") << SerialS100
        << "2:0:0:0" << "S100" << QStringList{ "-i", "/dev/sdb" };
    QTest::newRow("drive prints no serial line")
        << TwoDrives << QByteArray() << QByteArray("Device Model:     KS3840 SSD\nFirmware Version: 1.0\n")
        << "2:0:0:0" << "UnknownSN" << QStringList{ "-i", "/dev/sdb" };
    // The line splits into "Serial", "Number:", "S300", …; the third word is the serial, and the
    // rest is dropped.
    QTest::newRow("third word of the serial line")
        << TwoDrives << QByteArray() << QByteArray("Serial Number:    S300 and more words\n") << "2:0:0:0"
        << "S300" << QStringList{ "-i", "/dev/sdb" };
    QTest::newRow("serial line too short")
        << TwoDrives << QByteArray() << QByteArray("Serial Number:\n") << "2:0:0:0" << "UnknownSN"
        << QStringList{ "-i", "/dev/sdb" };
    // `script` ends every line in a carriage return and a line feed.
    QTest::newRow("blanks after the label are no serial")
        << TwoDrives << QByteArray() << QByteArray("Serial Number:    \n") << "2:0:0:0" << "UnknownSN"
        << QStringList{ "-i", "/dev/sdb" };
    // The first matching line decides, so S200 is never reached.
    QTest::newRow("two serial lines: the first counts")
        << TwoDrives << QByteArray() << QByteArray("Serial Number:    S100\nSerial Number:    S200\n")
        << "2:0:0:0" << "S100" << QStringList{ "-i", "/dev/sdb" };
    // A first serial line without a third word gives UnknownSN; the search does not move on to the
    // second line.
    QTest::newRow("a short first serial line is the answer")
        << TwoDrives << QByteArray() << QByteArray("Serial Number:\nSerial Number:    S200\n") << "2:0:0:0"
        << "UnknownSN" << QStringList{ "-i", "/dev/sdb" };
    // Tabs, the escape sequence and the bell all split words here, so the third word is exactly
    // "S100".
    QTest::newRow("tabs and control characters part words")
        << TwoDrives << QByteArray() << QByteArray("Serial Number:\tS100\x1b[0m\x07\n") << "2:0:0:0" << "S100"
        << QStringList{ "-i", "/dev/sdb" };
}

void TestSerialQuery::lookup()
{
    QFETCH(QByteArray, lsscsiOutput);
    QFETCH(QByteArray, lsscsiError);
    QFETCH(QByteArray, smartctlOutput);
    QFETCH(QString, portId);
    QFETCH(QString, serial);
    QFETCH(QStringList, smartctlArguments);

    tools->setLsscsi(lsscsiOutput, lsscsiError);
    tools->setSmartctl(smartctlOutput);
    // The serial, or "UnknownSN" when any step finds nothing.
    QCOMPARE(ProcessManager::querySerialNumber(portId), serial);
    // Empty in the rows where no drive line matched, which proves smartctl was never started.
    QCOMPARE(tools->smartctlArguments(), smartctlArguments);
}

void TestSerialQuery::exactDrive_data()
{
    QTest::addColumn<QString>("portId");
    QTest::addColumn<QString>("serial");

    // With 27 drives or more, addresses and nodes contain one another: "1:0:0:0" lies inside
    // "11:0:0:0" and "21:0:0:0", and "/dev/sda" is a prefix of "/dev/sdaa".
    QTest::newRow("1:0:0:0 is not 11:0:0:0 or 21:0:0:0") << "1:0:0:0" << "S-ONE";
    QTest::newRow("11:0:0:0") << "11:0:0:0" << "S-ELEVEN";
    QTest::newRow("21:0:0:0") << "21:0:0:0" << "S-TWENTYONE";
    QTest::newRow("a fragment of an address") << "0:0:0" << "UnknownSN";
    QTest::newRow("an address without its last part") << "1:0:0" << "UnknownSN";
    // A device node given as the Port ID is matched against the node column, again only as a whole
    // word.
    QTest::newRow("device node /dev/sda is not /dev/sdaa") << "/dev/sda" << "S-ONE";
    QTest::newRow("device node /dev/sdaa") << "/dev/sdaa" << "S-ELEVEN";
    QTest::newRow("device node /dev/sdv") << "/dev/sdv" << "S-TWENTYONE";
    QTest::newRow("a fragment of a device node") << "/dev/sd" << "UnknownSN";
    // Plain lsscsi lists no generic nodes.
    QTest::newRow("a generic node") << "/dev/sg0" << "UnknownSN";
}

// A station with 27 drives or more has /dev/sda and /dev/sdaa, and addresses
// that contain one another: each Port ID names its own drive in the log name,
// or none. The lines are those of plain lsscsi, which the lookup runs.
void TestSerialQuery::exactDrive()
{
    QFETCH(QString, portId);
    QFETCH(QString, serial);

    tools->setLsscsi("[1:0:0:0]    disk    ATA      KS3840 SSD       1.0   /dev/sda\n"
                     "[11:0:0:0]   disk    ATA      KS3840 SSD       1.0   /dev/sdaa\n"
                     "[21:0:0:0]   disk    ATA      KS3840 SSD       1.0   /dev/sdv\n");
    // The default answer is empty, so any node without its own answer below gives no serial.
    tools->setSmartctl(QByteArray());
    tools->setSmartctlFor(QStringLiteral("/dev/sda"), "Serial Number:    S-ONE\n");
    tools->setSmartctlFor(QStringLiteral("/dev/sdaa"), "Serial Number:    S-ELEVEN\n");
    tools->setSmartctlFor(QStringLiteral("/dev/sdv"), "Serial Number:    S-TWENTYONE\n");

    MainWindow window;
    // The Port ID goes into row 4, the row that the job below is made for.
    setDriveRow(window, 4, portId);
    ProcessManager job(&window, 4);
    const QString name = job.makeLogFileName(QStringLiteral("/logs"), QStringLiteral("CLEAR_SMART"), true);
    // The name is quoted and begins with the folder and the serial, so UnknownSN shows in the name
    // when the Port ID matches nothing.
    QVERIFY2(name.startsWith(QStringLiteral("\"/logs/") + serial + QLatin1Char('_')), qPrintable(name));
}

void TestSerialQuery::operatorEnvironment_data()
{
    QTest::addColumn<QStringList>("environment");

    QTest::newRow("nologin as login shell") << QStringList{ "SHELL=/usr/sbin/nologin" };
    QTest::newRow("false as login shell") << QStringList{ "SHELL=/bin/false" };
    QTest::newRow("a locale the machine lacks, bash as shell")
        << QStringList{ "LC_ALL=ar_EG.UTF-8", "SHELL=/bin/bash" };
    // The fake smartctl answers in German where its locale says so, as a
    // translated one would; the test's own LC_ALL goes first.
    QTest::newRow("German") << QStringList{ "LC_ALL", "LANGUAGE=de", "LANG=de_DE.UTF-8", "SHELL=/bin/bash" };
}

// Stations run operator accounts in their own language, some without a login
// shell: the lookup finds the drive all the same, and the tool still gets
// the operator's environment.
void TestSerialQuery::operatorEnvironment()
{
    QFETCH(QStringList, environment);

    tools->useStandardDrives();
    QTemporaryDir logs;
    QVERIFY(logs.isValid());
    MainWindow window;
    chooseFunction(window, FunctionClearSmart);
    window.ui->ClearSmart_lineEditLogFolder->setText(logs.path());
    setDriveRow(window, 0, QStringLiteral("2:0:0:0"));

    ProcessManager job(&window, 0);
    // The operator's variables and the run-time setting are in force while startCommand runs.
    ScopedEnvironment operatorAccount(environment + QStringList{ "TL_STANDIN_RUN_MS=60000" });
    job.startCommand(false);
    QVERIFY2(job.logFileName.startsWith(QStringLiteral("\"%1/S100_").arg(logs.path())),
             qPrintable(job.logFileName));

    // The tool's environment can be read only once its process is running, which can take up to 30
    // seconds.
    QTRY_COMPARE_WITH_TIMEOUT(job.state(), QProcess::Running, 30000);
    const QStringList toolEnvironment = processEnvironment(job.processId());
    for (const QString& variable : environment) {
        // "NAME=value" entries must reach the tool unchanged; a bare name must match no "NAME="
        // entry.
        if (variable.contains(QLatin1Char('=')))
            QVERIFY2(toolEnvironment.contains(variable), qPrintable(variable));
        else
            QVERIFY2(toolEnvironment.filter(QRegularExpression(QLatin1Char('^') + variable + QLatin1Char('='))).isEmpty(),
                     qPrintable(variable));
    }
    // Ends the tool started above, which would otherwise keep running for the 60000 ms set above.
    job.terminateCommand();
}

void TestSerialQuery::portIdCannotRunCommands_data()
{
    QTest::addColumn<QString>("portId");
    // "{file}" is replaced by a path in dir before the lookup; any shell that ran the text would
    // create that file.
    QTest::newRow("single quotes around a command") << "'; touch {file}; '";
    QTest::newRow("double quotes breaking the split") << "\" -c \"touch {file} #";
    QTest::newRow("command substitution") << "$(touch {file})";
    QTest::newRow("backticks") << "`touch {file}`";
    QTest::newRow("pipe and semicolon") << "x | touch {file}; true";
    // After -e these are patterns, not options. "-v" would otherwise keep every non-matching line,
    // and "--regexp=." would keep every line.
    QTest::newRow("grep option") << "-v";
    QTest::newRow("grep option matching every line") << "--regexp=.";
}

void TestSerialQuery::portIdCannotRunCommands()
{
    QFETCH(QString, portId);
    const QString file = dir.filePath(QStringLiteral("pwned"));
    QFile::remove(file);
    tools->setLsscsi(TwoDrives);
    tools->setSmartctl(SerialS100);

    // Each of these Port IDs must match no drive line, so the lookup finds no serial.
    QCOMPARE(ProcessManager::querySerialNumber(portId.replace(QStringLiteral("{file}"), file)),
             QStringLiteral("UnknownSN"));
    QVERIFY(!QFile::exists(file));
    QCOMPARE(tools->smartctlArguments(), QStringList());
}

void TestSerialQuery::deviceNodeCannotRunCommands()
{
    const QString file = dir.filePath(QStringLiteral("pwned-by-node"));
    // The node column holds a semicolon, $(...), a stray quote and backticks; `${IFS}` keeps each
    // command a single word.
    const QString node = QStringLiteral("/dev/sdb;touch${IFS}%1;$(touch${IFS}%1)'`touch${IFS}%1`").arg(file);
    tools->setLsscsi("[2:0:0:0]    disk    ATA      KS3840 SSD       1.0   " + node.toLocal8Bit() + "\n");
    tools->setSmartctl(SerialS100);

    QCOMPARE(ProcessManager::querySerialNumber(QStringLiteral("2:0:0:0")), QStringLiteral("S100"));
    // smartctl gets the whole node as a single argument, unchanged.
    QCOMPARE(tools->smartctlArguments(), (QStringList{ "-i", node }));
    QVERIFY(!QFile::exists(file));
}

// Both commands run quietly under `script`, with the typescript thrown away.
void TestSerialQuery::commandsRunUnderScript()
{
    // The wrapper below logs each call's arguments, one per line and closed by "--", and then runs
    // the real `script` with them.
    const QString realScript = QStandardPaths::findExecutable(QStringLiteral("script"));
    QVERIFY(!realScript.isEmpty());
    const QString calls = tools->filePath(QStringLiteral("script.calls"));
    QFile::remove(calls);
    tools->addScript(QStringLiteral("script"),
                     "#!/bin/sh\n"
                     "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$(dirname \"$0\")/script.calls\"; done\n"
                     "echo -- >> \"$(dirname \"$0\")/script.calls\"\n"
                     "exec " + QFile::encodeName(realScript) + " \"$@\"\n");
    tools->setLsscsi(TwoDrives);
    tools->setSmartctl(SerialS100);

    const QString serial = ProcessManager::querySerialNumber(QStringLiteral("2:0:0:0"));
    // Removed right after the lookup, so the fake tools' folder holds no wrapper afterwards,
    // whatever the checks below find.
    QFile::remove(tools->filePath(QStringLiteral("script")));
    QCOMPARE(serial, QStringLiteral("S100"));

    QFile file(calls);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Each call discards its typescript to /dev/null. The Port ID and node are single-quoted, and
    // the patterns follow -F -e.
    QCOMPARE(QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{ "-q", "-c", "lsscsi | grep -F -e '2:0:0:0'", "/dev/null", "--",
                           "-q", "-c", "smartctl -i '/dev/sdb' | grep -F -e 'Serial Number:'", "/dev/null", "--" }));
}

KESTREL_TEST_MAIN(TestSerialQuery)
#include "tst_serialquery.moc"
