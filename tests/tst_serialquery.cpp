#include "jobtesting.h"
#include "processmanager.h"

#include <QDir>
#include <QFile>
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
    void portIdCannotRunCommands_data();
    void portIdCannotRunCommands();
    void deviceNodeCannotRunCommands();
    void commandsRunUnderScript();

private:
    std::unique_ptr<FakeDriveTools> tools;
    QTemporaryDir dir;
};

namespace {
const QByteArray TwoDrives = "[0:0:0:0]    disk    ATA      BOOTDISK         1.0   /dev/sda\n"
                             "[2:0:0:0]    disk    ATA      KS3840 SSD       1.0   /dev/sdb\n";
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
    QTest::newRow("several matching lines: the last one counts")
        << QByteArray("[1:0:0:0]    disk    ATA      KS3840 SSD       1.0   /dev/sdb\n"
                      "[11:0:0:0]   disk    ATA      KS3840 SSD       1.0   /dev/sdl\n")
        << QByteArray() << QByteArray("Serial Number:    S200\n") << "1:0:0:0" << "S200"
        << QStringList{ "-i", "/dev/sdl" };
    QTest::newRow("no matching line") << TwoDrives << QByteArray() << SerialS100 << "5:0:0:0" << "UnknownSN"
                                      << QStringList{};
    QTest::newRow("dots are no wildcards") << TwoDrives << QByteArray() << SerialS100 << "2.0.0.0" << "UnknownSN"
                                           << QStringList{};
    QTest::newRow("fewer than six words") << QByteArray("[3:0:0:0] disk /dev/sdc\n") << QByteArray() << SerialS100
                                          << "3:0:0:0" << "UnknownSN" << QStringList{};
    QTest::newRow("error text gives its last word as the device")
        << QByteArray() << QByteArray("lsscsi: cannot open the folder /sys/bus/scsi/devices\n") << SerialS100
        << "2:0:0:0" << "S100" << QStringList{ "-i", "/sys/bus/scsi/devices" };
    QTest::newRow("drive prints no serial line")
        << TwoDrives << QByteArray() << QByteArray("Device Model:     KS3840 SSD\nFirmware Version: 1.0\n")
        << "2:0:0:0" << "UnknownSN" << QStringList{ "-i", "/dev/sdb" };
    QTest::newRow("third word of the serial line")
        << TwoDrives << QByteArray() << QByteArray("Serial Number:    S300 and more words\n") << "2:0:0:0"
        << "S300" << QStringList{ "-i", "/dev/sdb" };
    QTest::newRow("serial line too short")
        << TwoDrives << QByteArray() << QByteArray("Serial Number:\n") << "2:0:0:0" << "UnknownSN"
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
    QCOMPARE(ProcessManager::querySerialNumber(portId), serial);
    QCOMPARE(tools->smartctlArguments(), smartctlArguments);
}

void TestSerialQuery::portIdCannotRunCommands_data()
{
    QTest::addColumn<QString>("portId");
    QTest::newRow("single quotes around a command") << "'; touch {file}; '";
    QTest::newRow("double quotes breaking the split") << "\" -c \"touch {file} #";
    QTest::newRow("command substitution") << "$(touch {file})";
    QTest::newRow("backticks") << "`touch {file}`";
    QTest::newRow("pipe and semicolon") << "x | touch {file}; true";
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

    QCOMPARE(ProcessManager::querySerialNumber(portId.replace(QStringLiteral("{file}"), file)),
             QStringLiteral("UnknownSN"));
    QVERIFY(!QFile::exists(file));
    QCOMPARE(tools->smartctlArguments(), QStringList());
}

void TestSerialQuery::deviceNodeCannotRunCommands()
{
    const QString file = dir.filePath(QStringLiteral("pwned-by-node"));
    const QString node = QStringLiteral("/dev/sdb;touch${IFS}%1;$(touch${IFS}%1)'`touch${IFS}%1`").arg(file);
    tools->setLsscsi("[2:0:0:0]    disk    ATA      KS3840 SSD       1.0   " + node.toLocal8Bit() + "\n");
    tools->setSmartctl(SerialS100);

    QCOMPARE(ProcessManager::querySerialNumber(QStringLiteral("2:0:0:0")), QStringLiteral("S100"));
    QCOMPARE(tools->smartctlArguments(), (QStringList{ "-i", node }));
    QVERIFY(!QFile::exists(file));
}

// Both commands run quietly under `script`, with the typescript thrown away.
void TestSerialQuery::commandsRunUnderScript()
{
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
    QFile::remove(tools->filePath(QStringLiteral("script")));
    QCOMPARE(serial, QStringLiteral("S100"));

    QFile file(calls);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{ "-q", "-c", "lsscsi | grep -F -e '2:0:0:0'", "/dev/null", "--",
                           "-q", "-c", "smartctl -i '/dev/sdb' | grep -F -e 'Serial Number:'", "/dev/null", "--" }));
}

QTEST_GUILESS_MAIN(TestSerialQuery)
#include "tst_serialquery.moc"
