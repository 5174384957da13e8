#include <QProcess>
#include <QtTest>

// The program as the operator starts it: only an exact -VERSION in the first
// place answers with the version; anything else opens the window.
class TestEntryPoint : public QObject
{
    Q_OBJECT

private slots:
    void version_data();
    void version();
    void otherArgumentsStartTheWindow_data();
    void otherArgumentsStartTheWindow();

private:
    static QString program() { return QStringLiteral(KESTREL_BIN_DIR "/kestrel-dashboard"); }
};

void TestEntryPoint::version_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("alone") << QStringList{ "-VERSION" };
    QTest::newRow("later arguments ignored") << QStringList{ "-VERSION", "extra", "-VERSION" };
    QTest::newRow("after Qt's own options") << QStringList{ "-platform", "offscreen", "-VERSION" };
}

void TestEntryPoint::version()
{
    QFETCH(QStringList, arguments);
    QProcess process;
    process.start(program(), arguments);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), QByteArray("1.7.0.001\n"));
}

void TestEntryPoint::otherArgumentsStartTheWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList{};
    QTest::newRow("lower case") << QStringList{ "-version" };
    QTest::newRow("two dashes") << QStringList{ "--VERSION" };
    QTest::newRow("second place") << QStringList{ "run.xml", "-VERSION" };
}

void TestEntryPoint::otherArgumentsStartTheWindow()
{
    QFETCH(QStringList, arguments);
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program(), arguments);
    QVERIFY(process.waitForStarted(30000));
    // A window keeps running; the version answer would have ended at once.
    QVERIFY(!process.waitForFinished(3000));
    QCOMPARE(process.state(), QProcess::Running);
    QVERIFY(!process.readAllStandardOutput().contains("1.7.0.001"));
    process.kill();
    process.waitForFinished(30000);
}

QTEST_GUILESS_MAIN(TestEntryPoint)
#include "tst_entrypoint.moc"
