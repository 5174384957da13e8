#include "testmain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// Where TL_Kestrel comes from: the build puts its stand-in beside the program
// only where no other tool stands, and an installation takes the dashboard
// alone, so that the maker's tool placed beside it is never replaced. The
// tests, in turn, run nothing while any other tool stands there.
class TestToolPlacement : public QObject
{
    Q_OBJECT

private slots:
    void buildStep_data();
    void buildStep();
    void installTakesOnlyTheDashboard();
    void generators_data();
    void generators();
    void guardedTestRuns_data();
    void guardedTestRuns();
    void everyTestWaitsForTheGuard();
    void directRunsRefuse_data();
    void directRunsRefuse();

private:
    // Both refusal texts keep a %1 placeholder; callers fill it with the tool path through arg
    // before matching it against a program's output.
    static QString foreignToolRefusal();
    static QString olderStandInRefusal();
    static QByteArray run(const QString& program, const QStringList& arguments, int* exitCode);
    static QByteArray readFile(const QString& path);
    static bool writeFile(const QString& path, const QByteArray& data);
    static bool placeTool(const QString& kind, const QString& path, const QByteArray& maker);
    static bool placeRecordingTool(const QTemporaryDir& dir, const QString& kind, QString* toolPath,
                                   QString* record);
};

// Returns a fixed marker instead of an empty array when the file cannot be opened, so failure
// messages still print something and a missing file does not compare equal to the tool contents
// these tests write.
QByteArray TestToolPlacement::readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool TestToolPlacement::writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size()
           && file.setPermissions(file.permissions() | QFile::ExeOwner);
}

// Puts at path what a row names: nothing, this build's stand-in, an older one,
// the maker's tool (the given script), a link to it or to an older stand-in.
bool TestToolPlacement::placeTool(const QString& kind, const QString& path, const QByteArray& maker)
{
    const QByteArray standIn = readFile(QStringLiteral(KESTREL_STANDIN));
    const QByteArray older = standIn + "older";
    if (kind == QLatin1String("stand-in"))
        return writeFile(path, standIn);
    if (kind == QLatin1String("older stand-in"))
        return writeFile(path, older);
    if (kind == QLatin1String("maker's tool"))
        return writeFile(path, maker);
    if (kind == QLatin1String("link") || kind == QLatin1String("link to an older stand-in")) {
        const QString target = QFileInfo(path).dir().filePath(QStringLiteral("elsewhere/TL_Kestrel"));
        return QDir().mkpath(QFileInfo(target).path())
               && writeFile(target, kind == QLatin1String("link") ? maker : older) && QFile::link(target, path);
    }
    // An unknown kind returns false, so a misspelt row fails the QVERIFY around placement; the
    // kind nothing writes no file and succeeds.
    return kind == QLatin1String("nothing");
}

// dir/bin/TL_Kestrel of the given kind, where the maker's tool is a script
// that notes every run in dir/runs.
bool TestToolPlacement::placeRecordingTool(const QTemporaryDir& dir, const QString& kind, QString* toolPath,
                                           QString* record)
{
    // The tool sits in a bin subfolder so that directRunsRefuse can put a program beside it as in
    // the build's bin. The script's >> creates runs on its first start, so that file exists
    // exactly when the tool was started at least once; kinds that do not use the maker's script
    // never write it.
    const QString bin = dir.filePath(QStringLiteral("bin"));
    *toolPath = bin + QStringLiteral("/TL_Kestrel");
    *record = dir.filePath(QStringLiteral("runs"));
    // toolPath and record are filled before the validity check, so they hold paths even when the
    // folder could not be made.
    return dir.isValid() && QDir().mkpath(bin)
           && placeTool(kind, *toolPath, "#!/bin/sh\necho \"$@\" >> '" + record->toLocal8Bit() + "'\n");
}

QString TestToolPlacement::foreignToolRefusal()
{
    return QStringLiteral("Not starting any tool: %1 is not the stand-in built from this tree, and may be the maker's "
                          "tool, which works on real drives. Build into another folder, or move that tool beside the "
                          "installed dashboard (README, \"The manufacturing tool\").");
}

QString TestToolPlacement::olderStandInRefusal()
{
    return QStringLiteral("Not starting any tool: %1 is a stand-in of an earlier build, not the one built from this "
                          "tree. Rebuild: the target TL_Kestrel replaces it.");
}

// Runs a program to its end; the exit code is -1 where it did not end normally.
QByteArray TestToolPlacement::run(const QString& program, const QStringList& arguments, int* exitCode)
{
    QProcess process;
    // Merging the channels makes the returned bytes hold both stdout and stderr, which the tests
    // print on failure and search for refusal texts.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Not finishing within 120000 ms, ending abnormally or failing to start all give -1, which
    // fails every check that wants 0.
    process.start(program, arguments);
    *exitCode = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
                    ? process.exitCode()
                    : -1;
    return process.readAll();
}

void TestToolPlacement::buildStep_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("nothing there") << "nothing" << true;
    QTest::newRow("stand-in of an earlier build") << "older stand-in" << true;
    QTest::newRow("maker's tool") << "maker's tool" << false;
    QTest::newRow("link to the maker's tool") << "link" << false;
}

// The step the build runs, with its own arguments, against a folder of the test's.
void TestToolPlacement::buildStep()
{
    QFETCH(QString, before);
    QFETCH(bool, replaced);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tool = dir.filePath(QStringLiteral("TL_Kestrel"));
    const QByteArray maker("#!/bin/sh\necho \"manufacturing tool\"\n");
    const QByteArray standIn = readFile(QStringLiteral(KESTREL_STANDIN));
    QVERIFY(standIn.size() > 1000);
    QVERIFY(placeTool(before, tool, maker));

    int exitCode = 0;
    const QByteArray said =
        run(QStringLiteral(KESTREL_CMAKE_COMMAND),
            { QStringLiteral("-DSTANDIN=" KESTREL_STANDIN), QStringLiteral("-DDESTINATION=") + tool,
              QStringLiteral("-P"), QStringLiteral(KESTREL_PLACE_STANDIN_SCRIPT) },
            &exitCode);
    // Keeping the maker's tool is still a success: the step must exit 0 in every row.
    QVERIFY2(exitCode == 0, said.constData());

    if (replaced) {
        QVERIFY(readFile(tool) == standIn);
        QVERIFY(QFileInfo(tool).isExecutable());
    } else {
        QVERIFY(readFile(tool) == maker);
        // A kept link must stay a link, and a kept plain file must not become one.
        QCOMPARE(QFileInfo(tool).isSymLink(), before == QLatin1String("link"));
        QVERIFY2(said.contains("Keeping " + tool.toLocal8Bit() + ", which is not the stand-in tool"),
                 said.constData());
    }
    // Only TL_Kestrel may remain in the folder, so the step leaves no temporary or backup file
    // beside it; the link rows' target lies in the elsewhere subfolder, which a Files listing
    // leaves out, while System also lists dangling links.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System), QStringList{ "TL_Kestrel" });
}

void TestToolPlacement::generators_data()
{
    QTest::addColumn<QString>("generator");
    QTest::newRow("Makefiles") << "Unix Makefiles";
    QTest::newRow("Ninja") << "Ninja";
}

// The whole project's build graph with each generator, and the placement in
// it: the stand-in reaches bin/ and a clean leaves it there.
void TestToolPlacement::generators()
{
    QFETCH(QString, generator);

    // A fresh build folder for each generator, removed by QTemporaryDir at the end of the row.
    QTemporaryDir build;
    QVERIFY(build.isValid());
    int exitCode = 0;
    // Configures the whole source tree with the compiler this suite was built with, then builds
    // only the TL_Kestrel target.
    QByteArray said = run(QStringLiteral(KESTREL_CMAKE_COMMAND),
                          { QStringLiteral("-G"), generator, QStringLiteral("-S"), QStringLiteral(KESTREL_SOURCE_DIR),
                            QStringLiteral("-B"), build.path(), QStringLiteral("-DCMAKE_BUILD_TYPE=Debug"),
                            QStringLiteral("-DCMAKE_CXX_COMPILER=" KESTREL_CXX_COMPILER) },
                          &exitCode);
    QVERIFY2(exitCode == 0, said.constData());
    said = run(QStringLiteral(KESTREL_CMAKE_COMMAND),
               { QStringLiteral("--build"), build.path(), QStringLiteral("--target"), QStringLiteral("TL_Kestrel") },
               &exitCode);
    QVERIFY2(exitCode == 0, said.constData());

    const QString tool = build.filePath(QStringLiteral("bin/TL_Kestrel"));
    const QString standIn = build.filePath(QStringLiteral("tools/tl_kestrel/kestrel-standin"));
    const QByteArray placed = readFile(tool);
    QVERIFY(placed.contains("TL_Kestrel test stand-in: accepts the manufacturing tool's command lines"));
    QVERIFY(placed == readFile(standIn));
    QVERIFY(QFileInfo(tool).isExecutable());

    said = run(QStringLiteral(KESTREL_CMAKE_COMMAND),
               { QStringLiteral("--build"), build.path(), QStringLiteral("--target"), QStringLiteral("clean") },
               &exitCode);
    QVERIFY2(exitCode == 0, said.constData());
    QVERIFY2(!QFile::exists(standIn), said.constData());
    QVERIFY(readFile(tool) == placed);
}

void TestToolPlacement::installTakesOnlyTheDashboard()
{
    // Installs the build that runs this test into an empty prefix and lists every file below it,
    // with System so that dangling links are counted too; the dashboard binary must be the only
    // one.
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    int exitCode = 0;
    const QByteArray said = run(QStringLiteral(KESTREL_CMAKE_COMMAND),
                                { QStringLiteral("--install"), QStringLiteral(KESTREL_BUILD_DIR),
                                  QStringLiteral("--prefix"), prefix.path() },
                                &exitCode);
    QVERIFY2(exitCode == 0, said.constData());

    QStringList installed;
    QDirIterator it(prefix.path(), QDir::Files | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        installed.append(QDir(prefix.path()).relativeFilePath(it.next()));
    QCOMPARE(installed, QStringList{ "bin/kestrel-dashboard" });
    QVERIFY(QFileInfo(prefix.filePath(QStringLiteral("bin/kestrel-dashboard"))).isExecutable());
}

void TestToolPlacement::guardedTestRuns_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("refusal"); // empty where the tool may run
    QTest::newRow("this tree's stand-in") << "stand-in" << QString();
    QTest::newRow("stand-in of an earlier build") << "older stand-in" << olderStandInRefusal();
    QTest::newRow("maker's tool") << "maker's tool" << foreignToolRefusal();
    QTest::newRow("link to the maker's tool") << "link" << foreignToolRefusal();
    // A rebuild keeps the link, so it is not the cure here.
    QTest::newRow("link to a stand-in of an earlier build") << "link to an older stand-in" << foreignToolRefusal();
    // A missing tool has its own message, also with a %1 for the path.
    QTest::newRow("nothing") << "nothing" << QStringLiteral("%1 is missing: build the target TL_Kestrel first.");
}

// A scratch CTest project wired as tests/CMakeLists.txt is: the guard and one
// test that starts the tool with a SECURE_ERASE command line. The maker's tool
// here is a script that records every run.
void TestToolPlacement::guardedTestRuns()
{
    QFETCH(QString, tool);
    QFETCH(QString, refusal);

    QTemporaryDir dir;
    QString toolPath;
    QString record;
    QVERIFY(placeRecordingTool(dir, tool, &toolPath, &record));
    const QString log = dir.filePath(QStringLiteral("erase.log"));

    const QString project = QStringLiteral(
        "cmake_minimum_required(VERSION 3.16)\n"
        "project(Guarded NONE)\n"
        "enable_testing()\n"
        "include(\"" KESTREL_STANDIN_GUARD_MODULE "\")\n"
        "kestrel_add_standin_guard(\"" KESTREL_STANDIN "\" \"%1\")\n"
        "add_test(NAME erase COMMAND \"%1\" -SECURE_ERASE 0:0:0:0 -NORMAL drive.driveconfig \"LOG=%2\")\n"
        "set_tests_properties(erase PROPERTIES ENVIRONMENT TL_STANDIN=1)\n"
        "kestrel_require_standin(erase)\n").arg(toolPath, log);
    // Source goes to src and the build to build, both in the same temporary folder as the tool and
    // its record.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("src"))));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("src/CMakeLists.txt")), project.toUtf8()));
    int exitCode = 0;
    QByteArray said = run(QStringLiteral(KESTREL_CMAKE_COMMAND),
                          { QStringLiteral("-S"), dir.filePath(QStringLiteral("src")), QStringLiteral("-B"),
                            dir.filePath(QStringLiteral("build")) },
                          &exitCode);
    QVERIFY2(exitCode == 0, said.constData());
    // --output-on-failure makes the guard's refusal text appear in the output searched below.
    said = run(QStringLiteral(KESTREL_CTEST_COMMAND),
               { QStringLiteral("--output-on-failure"), QStringLiteral("--test-dir"),
                 dir.filePath(QStringLiteral("build")) },
               &exitCode);

    // In the allowed row, the log named by LOG= must exist after CTest passes, which shows that
    // the erase test ran the tool.
    if (refusal.isEmpty()) {
        QVERIFY2(exitCode == 0, said.constData());
        QVERIFY2(QFile::exists(log), said.constData());
    } else {
        // A refused run must fail CTest, leave neither the record nor the log, print the refusal
        // exactly once and list the erase test as Not Run, which is how CTest reports a test whose
        // required fixture setup failed.
        QVERIFY2(exitCode != 0, said.constData());
        QVERIFY2(!QFile::exists(record) && !QFile::exists(log), readFile(record).constData());
        QVERIFY2(said.count(refusal.arg(toolPath).toLocal8Bit()) == 1, said.constData());
        // Matches CTest's result line: the test name, a row of dots, optional spaces and ***Not
        // Run.
        const QRegularExpression notRun(QStringLiteral("erase \\.+ *\\*\\*\\*Not Run"));
        QVERIFY2(QString::fromLocal8Bit(said).contains(notRun), said.constData());
    }
}

// Every test of this build, this one included, waits for the guard, which
// checks the tool that the program and the tests start.
void TestToolPlacement::everyTestWaitsForTheGuard()
{
    int exitCode = 0;
    // Lists the tests of the build running this one as JSON without running them;
    // --show-only=json-v1 gives a tests array whose properties are name/value objects, flattened
    // here into a map per test.
    const QByteArray said = run(QStringLiteral(KESTREL_CTEST_COMMAND),
                                { QStringLiteral("--show-only=json-v1"), QStringLiteral("--test-dir"),
                                  QStringLiteral(KESTREL_BUILD_DIR) },
                                &exitCode);
    QVERIFY2(exitCode == 0, said.constData());
    const QString guard = QStringLiteral(KESTREL_STANDIN_FIXTURE);
    QStringList names;
    QStringList unguarded;
    for (const QJsonValue& value : QJsonDocument::fromJson(said)[QLatin1String("tests")].toArray()) {
        const QString name = value[QLatin1String("name")].toString();
        QVariantMap properties;
        for (const QJsonValue& entry : value[QLatin1String("properties")].toArray())
            properties.insert(entry[QLatin1String("name")].toString(), entry[QLatin1String("value")].toVariant());
        names.append(name);
        if (name == guard) {
            QCOMPARE(value[QLatin1String("command")].toVariant().toStringList(),
                     QStringList({ QStringLiteral(KESTREL_CHECK_STANDIN), QStringLiteral(KESTREL_STANDIN),
                                   QStringLiteral(KESTREL_BIN_DIR "/TL_Kestrel") }));
            QCOMPARE(properties.value(QStringLiteral("FIXTURES_SETUP")).toStringList(), QStringList(guard));
        } else if (!properties.value(QStringLiteral("FIXTURES_REQUIRED")).toStringList().contains(guard)) {
            unguarded.append(name);
        }
    }
    // Finding tst_toolplacement shows that the listing came from the build that contains this
    // test.
    QVERIFY2(names.contains(guard) && names.contains(QStringLiteral("tst_toolplacement")),
             qPrintable(names.join(QLatin1Char(' '))));
    QCOMPARE(unguarded, QStringList());
}

void TestToolPlacement::directRunsRefuse_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("refusal");
    // KESTREL_TEST_PROGRAMS is split on single spaces; each program and the benchmark, where
    // built, get a row beside the maker's tool.
    QStringList programs = QStringLiteral(KESTREL_TEST_PROGRAMS).split(QLatin1Char(' '));
#ifdef KESTREL_BENCH_PROGRAM
    programs.append(QStringLiteral(KESTREL_BENCH_PROGRAM));
#endif
    for (const QString& program : programs)
        QTest::addRow("%s beside the maker's tool", qPrintable(program)) << program << "maker's tool"
                                                                         << foreignToolRefusal();
    QTest::newRow("tst_runcycle beside an older stand-in") << "tst_runcycle" << "older stand-in"
                                                           << olderStandInRefusal();
#ifdef KESTREL_BENCH_PROGRAM
    QTest::newRow(KESTREL_BENCH_PROGRAM " beside an older stand-in") << KESTREL_BENCH_PROGRAM << "older stand-in"
                                                                     << olderStandInRefusal();
#endif
}

// A test program or the benchmark run by itself, from a folder laid out as
// bin/ is, beside a tool that records every run: it refuses before its first
// test and starts nothing.
void TestToolPlacement::directRunsRefuse()
{
    QFETCH(QString, program);
    QFETCH(QString, tool);
    QFETCH(QString, refusal);

    QTemporaryDir dir;
    QString toolPath;
    QString record;
    QVERIFY(placeRecordingTool(dir, tool, &toolPath, &record));
    // The program goes into the same bin folder as the recording tool, so the refusal it prints
    // must name that tool's path.
    const QString bin = QFileInfo(toolPath).path();
    // A hard link where it can be: the sanitizer builds' programs are large.
    const QString built = QStringLiteral(KESTREL_BIN_DIR "/") + program;
    const QString copy = bin + QLatin1Char('/') + program;
    QVERIFY2(QFile::exists(built), qPrintable(built + " is missing: build everything first"));
    // Where the hard link fails, for example because the temporary folder is on another file
    // system, the program is copied instead.
    if (::link(QFile::encodeName(built).constData(), QFile::encodeName(copy).constData()) != 0)
        QVERIFY(QFile::copy(built, copy));

    // The benchmark's shortest run, should it not refuse.
    QStringList arguments;
    // Only names without the tst_ prefix get the benchmark's arguments.
    if (!program.startsWith(QLatin1String("tst_")))
        arguments = QStringList{ "--repetitions", "1", "--only", "start" };
    QProcess process;
    process.start(copy, arguments);
    const bool ended = process.waitForFinished(120000);
    // A run that does not end is killed and waited for before the checks, and ended being false
    // then fails the check below.
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    // The refusal is expected on stderr; stdout must stay empty, so nothing of a test run was
    // printed before the refusal.
    const QByteArray said = process.readAllStandardError();
    QVERIFY2(ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() != 0, said.constData());
    QVERIFY2(said.contains(refusal.arg(toolPath).toLocal8Bit()), said.constData());
    QVERIFY2(!QFile::exists(record), readFile(record).constData());
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
}

KESTREL_TEST_MAIN(TestToolPlacement)
#include "tst_toolplacement.moc"
