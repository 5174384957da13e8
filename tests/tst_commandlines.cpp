/*
 * Checks, for each function's builder, the exact command text it writes after the tool path and
 * the argument vector the tool is started with. builders_data supplies one row per case: the
 * function, the phase, the form fields, the drive row, any additional parameters, the expected
 * text, the expected arguments and any secrets. Paths in a row carry {dir}, {logs} and {host}
 * tokens that are expanded against the map filled in initTestCase. builders fills a fresh
 * MainWindow, starts a ProcessManager job with TL_STANDIN_ARGS_FILE naming a file for the
 * arguments, then compares the command text, the arguments read back, the masked start message and
 * the serial and WWN fields. setPinWithoutOperationBuildsNothing checks that SET_PIN builds no
 * text and no log name when no operation is chosen.
 */
#include "filechecks.h"
#include "jobtesting.h"
#include "kestreltypes.h"
#include "mainwindow.h"
#include "processmanager.h"
#include "testmain.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Every builder's argument text, character for character, and the argument
// vector that the tool receives when the job starts it.
class TestCommandLines : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before any row, and prepares the folders, files and tokens that every row's
    // fields point into.
    void initTestCase();
    // Runs before each row of each test.
    void init();
    // One row per builder case; the expected strings keep their tokens and are expanded only when
    // the row runs.
    void builders_data();
    // Builds one row's command and runs it to completion before comparing anything.
    void builders();
    // Two ways of reaching the PIN function with no operation picked.
    void setPinWithoutOperationBuildsNothing_data();
    // Calls the builder directly without starting any process.
    void setPinWithoutOperationBuildsNothing();

private:
    // Created and checked in initTestCase and kept for every row, since every row starts the tool.
    std::unique_ptr<FakeDriveTools> tools;
    // Holds the folders and files the rows name; QTemporaryDir removes it when the test object is
    // destroyed.
    QTemporaryDir dir;
    // Maps each token name without braces ("dir", "logs", "host") to its text; expandTokens and
    // applyFields replace "{name}" with it.
    QMap<QString, QString> tokens;
};

namespace {
// 64 hex characters, which pinAsShown splits into 32 pairs.
const char* const Pin = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";

// The PIN as its masked line edit returns it: byte pairs with blanks between.
QString pinAsShown()
{
    // Each step takes two characters starting at offset i, so i runs over 0, 2, …, 62.
    QStringList pairs;
    for (int i = 0; i < 64; i += 2)
        pairs << QString::fromLatin1(Pin + i, 2);
    // 32 pairs joined by 31 blanks give 95 characters, for example "00 11 22 …", the form the rows
    // expect inside -PIN="…".
    return pairs.join(QLatin1Char(' '));
}

QString logName(const QString& sn, const QString& port, const QString& function)
{
    return QStringLiteral("{logs}/%1_{host}_DATETIMESTAMP_%2_%3_RESULT.log").arg(sn, port, function);
}

// The log piece as it appears in the command text, with the whole path inside double quotes.
QString quotedLog(const QString& sn, const QString& port, const QString& function)
{
    // The quotes wrap only the path, after "LOG=", not the whole piece.
    return QStringLiteral("LOG=\"") + logName(sn, port, function) + QLatin1Char('"');
}

// The same piece as the tool receives it, with the quotes already removed.
QString argLog(const QString& sn, const QString& port, const QString& function)
{
    return QStringLiteral("LOG=") + logName(sn, port, function);
}

// Creates or truncates the file and fills it with size bytes of 'k'.
void writeFile(const QString& path, qint64 size)
{
    QFile file(path);
    // If the file cannot be opened, the test failure names the path.
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(QByteArray(int(size), 'k'));
}
}

// Every row depends on what is built here, so a failure here fails the whole test case.
void TestCommandLines::initTestCase()
{
    // The temporary folder must exist before any file is written into it.
    QVERIFY(dir.isValid());
    // Created before any window or job so it is in place when the first row starts the tool.
    tools.reset(new FakeDriveTools);
    QVERIFY(tools->isValid());
    tools->useStandardDrives();

    // Two folders have blanks and two have double quotes in their names, for the rows that check
    // quoting of paths and log folders.
    for (const char* folder : { "logs", "bundles", "with blank", "log folder", "q\"uote", "logs\"q" })
        QVERIFY(QDir(dir.path()).mkpath(QLatin1String(folder)));
    // The input files the rows name in their fields are all written here, each with a nonzero
    // size.
    writeFile(dir.filePath("pkg.mfp"), 4096);
    writeFile(dir.filePath("drive.driveconfig"), 100);
    writeFile(dir.filePath("identify.bin"), 512);
    writeFile(dir.filePath("eeprom.bin"), 256);
    writeFile(dir.filePath("tcg.prov"), 64);
    writeFile(dir.filePath("fw.ffp"), 1024);
    // Blanks in both the folder and the file names, used by the PROCESS_SSD row without optional
    // files.
    writeFile(dir.filePath("with blank/pkg one.mfp"), 4096);
    writeFile(dir.filePath("with blank/drive one.driveconfig"), 100);
    // A double quote in the folder name, and in the config's own name as well, used by the
    // DOWNLOAD_MFB quoting row.
    writeFile(dir.filePath("q\"uote/pkg.mfp"), 4096);
    writeFile(dir.filePath("q\"uote/drive \"one\".driveconfig"), 100);

    // The "dir" token expands to the temporary folder, so every "{dir}/…" in a row points inside
    // it.
    tokens.insert(QStringLiteral("dir"), dir.path());
    tokens.insert(QStringLiteral("logs"), dir.filePath("logs"));
    // The log and bundle names contain the local host name, so the expected strings use {host}
    // rather than a fixed value.
    tokens.insert(QStringLiteral("host"), QHostInfo::localHostName());
}

// Runs before each row, so the check covers every row of both tests.
void TestCommandLines::init()
{
    // A row fails if QProcess warns that it was destroyed while its process was running. This is
    // why builders waits for NotRunning before the job goes out of scope.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QProcess: Destroyed while process")));
}

// Rows are grouped by function; each group holds the cases where text and received arguments can
// differ.
void TestCommandLines::builders_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<bool>("unbundlePhase");
    // Maps a widget's object name to the value applyFields puts into it; string values may hold
    // tokens.
    QTest::addColumn<QVariantMap>("fields");
    QTest::addColumn<QStringList>("row"); // Port ID, Serial No., WWN
    QTest::addColumn<QString>("additional");
    // The command text expected after the tool path and a blank, with tokens unexpanded and
    // without the additional parameters.
    QTest::addColumn<QString>("arguments");
    // The arguments the tool reports receiving, one string each, after quotes are removed and
    // empty pieces have dropped out.
    QTest::addColumn<QStringList>("received");
    // Raw secret values that must appear only as asterisks in the start message.
    QTest::addColumn<QStringList>("hidden");

    // Serial No. and WWN cells left empty; the LOGS rows with these cells expect the name S100 in
    // their file names.
    const QStringList drive{ "2:0:0:0", "", "" };
    // A port for which the rows expect UnknownSN in place of a serial.
    const QStringList unknownDrive{ "9:0:0:0", "", "" };
    // Filled Serial No. and WWN cells, which PROCESS_SSD and PRODUCTIZE_SSD write into the
    // command.
    const QStringList numberedDrive{ "2:0:0:0", "SN0001", "5000C500A0B1C2D3" };
    const QString bundle = QStringLiteral("{dir}/bundles/drive_S100_{host}_2.0.0.0_LOG_BUNDLE.bin");

    // LOGS and its unbundle phase
    QTest::newRow("LOGS text only")
        << int(FunctionLogs) << false
        << QVariantMap{ { "Logs_radioButtonTextOnly", true }, { "Logs_lineEditDestinationFilename", "{dir}/bundles/drive.bin" }, { "Logs_lineEditLogFolder", "{logs}" }, { "checkBoxUnbundle", false } }
        << drive << QString()
        << "-LOGS 2:0:0:0 \"" + bundle + "\" -SAVE_TEXT " + quotedLog("S100", "2.0.0.0", "LOGS")
        << QStringList{ "-LOGS", "2:0:0:0", bundle, "-SAVE_TEXT", argLog("S100", "2.0.0.0", "LOGS") }
        << QStringList{};
    // The suffix match is case sensitive, so "drive.BIN" keeps ".BIN" and the whole bundle suffix
    // is added after it.
    QTest::newRow("LOGS text and binary, .BIN kept")
        << int(FunctionLogs) << false
        << QVariantMap{ { "Logs_radioButtonTextAndBinary", true }, { "Logs_lineEditDestinationFilename", "{dir}/bundles/drive.BIN" }, { "Logs_lineEditLogFolder", "{logs}" }, { "checkBoxUnbundle", false } }
        << drive << QString()
        << "-LOGS 2:0:0:0 \"{dir}/bundles/drive.BIN_S100_{host}_2.0.0.0_LOG_BUNDLE.bin\" -SAVE_ALL " + quotedLog("S100", "2.0.0.0", "LOGS")
        << QStringList{ "-LOGS", "2:0:0:0", "{dir}/bundles/drive.BIN_S100_{host}_2.0.0.0_LOG_BUNDLE.bin", "-SAVE_ALL", argLog("S100", "2.0.0.0", "LOGS") }
        << QStringList{};
    QTest::newRow("LOGS erase panic dumps, serial unknown")
        << int(FunctionLogs) << false
        << QVariantMap{ { "Logs_radioButtonErasePanicDumps", true }, { "Logs_lineEditDestinationFilename", "{dir}/bundles/drive.bin" }, { "Logs_lineEditLogFolder", "{logs}" }, { "checkBoxUnbundle", false } }
        << unknownDrive << QString()
        << "-LOGS 9:0:0:0 \"{dir}/bundles/drive_UnknownSN_{host}_9.0.0.0_LOG_BUNDLE.bin\" -ERASE_PANIC_DUMPS " + quotedLog("UnknownSN", "9.0.0.0", "LOGS")
        << QStringList{ "-LOGS", "9:0:0:0", "{dir}/bundles/drive_UnknownSN_{host}_9.0.0.0_LOG_BUNDLE.bin", "-ERASE_PANIC_DUMPS", argLog("UnknownSN", "9.0.0.0", "LOGS") }
        << QStringList{};
    // Blanks inside the quoted destination and log folder keep each path as a single received
    // argument.
    QTest::newRow("LOGS destination with blanks")
        << int(FunctionLogs) << false
        << QVariantMap{ { "Logs_radioButtonTextOnly", true }, { "Logs_lineEditDestinationFilename", "{dir}/log folder/drive one.bin" }, { "Logs_lineEditLogFolder", "{dir}/log folder" }, { "checkBoxUnbundle", false } }
        << drive << QString()
        << "-LOGS 2:0:0:0 \"{dir}/log folder/drive one_S100_{host}_2.0.0.0_LOG_BUNDLE.bin\" -SAVE_TEXT LOG=\"{dir}/log folder/S100_{host}_DATETIMESTAMP_2.0.0.0_LOGS_RESULT.log\""
        << QStringList{ "-LOGS", "2:0:0:0", "{dir}/log folder/drive one_S100_{host}_2.0.0.0_LOG_BUNDLE.bin", "-SAVE_TEXT", "LOG={dir}/log folder/S100_{host}_DATETIMESTAMP_2.0.0.0_LOGS_RESULT.log" }
        << QStringList{};
    // The blanks are not the drive's; its slashes stay out of the file names.
    QTest::newRow("LOGS of a device node with blanks at its ends")
        << int(FunctionLogs) << false
        << QVariantMap{ { "Logs_radioButtonTextOnly", true }, { "Logs_lineEditDestinationFilename", "{dir}/bundles/drive.bin" }, { "Logs_lineEditLogFolder", "{logs}" }, { "checkBoxUnbundle", false } }
        << QStringList{ " /dev/sdb\t", "", "" } << QString()
        << "-LOGS /dev/sdb \"{dir}/bundles/drive_S100_{host}_.dev.sdb_LOG_BUNDLE.bin\" -SAVE_TEXT " + quotedLog("S100", ".dev.sdb", "LOGS")
        << QStringList{ "-LOGS", "/dev/sdb", "{dir}/bundles/drive_S100_{host}_.dev.sdb_LOG_BUNDLE.bin", "-SAVE_TEXT", argLog("S100", ".dev.sdb", "LOGS") }
        << QStringList{};
    // The unbundle phase names the bundle and then its folder, which is the bundle path up to the
    // last separator.
    QTest::newRow("UNBUNDLE_LOGS")
        << int(FunctionLogs) << true
        << QVariantMap{ { "Logs_radioButtonTextOnly", true }, { "Logs_lineEditDestinationFilename", "{dir}/bundles/drive.bin" }, { "Logs_lineEditLogFolder", "{logs}" }, { "checkBoxUnbundle", false } }
        << drive << QString()
        << "-UNBUNDLE_LOGS \"" + bundle + "\" \"{dir}/bundles\" " + quotedLog("S100", "2.0.0.0", "UNBUNDLE_LOGS")
        << QStringList{ "-UNBUNDLE_LOGS", bundle, "{dir}/bundles", argLog("S100", "2.0.0.0", "UNBUNDLE_LOGS") }
        << QStringList{};
    // The folder of "/x…" is empty and is written as "", which reaches the tool as no argument at
    // all: received has three arguments after the option, not four.
    QTest::newRow("UNBUNDLE_LOGS from the root folder")
        << int(FunctionLogs) << true
        << QVariantMap{ { "Logs_radioButtonTextOnly", true }, { "Logs_lineEditDestinationFilename", "/x.bin" }, { "Logs_lineEditLogFolder", "{logs}" }, { "checkBoxUnbundle", false } }
        << drive << QString()
        << "-UNBUNDLE_LOGS \"/x_S100_{host}_2.0.0.0_LOG_BUNDLE.bin\" \"\" " + quotedLog("S100", "2.0.0.0", "UNBUNDLE_LOGS")
        << QStringList{ "-UNBUNDLE_LOGS", "/x_S100_{host}_2.0.0.0_LOG_BUNDLE.bin", argLog("S100", "2.0.0.0", "UNBUNDLE_LOGS") }
        << QStringList{};
    // A bare file name has no separator, so the folder becomes ".", which is sent.
    QTest::newRow("UNBUNDLE_LOGS without a folder")
        << int(FunctionLogs) << true
        << QVariantMap{ { "Logs_radioButtonTextOnly", true }, { "Logs_lineEditDestinationFilename", "x.bin" }, { "Logs_lineEditLogFolder", "{logs}" }, { "checkBoxUnbundle", false } }
        << drive << QString()
        << "-UNBUNDLE_LOGS \"x_S100_{host}_2.0.0.0_LOG_BUNDLE.bin\" \".\" " + quotedLog("S100", "2.0.0.0", "UNBUNDLE_LOGS")
        << QStringList{ "-UNBUNDLE_LOGS", "x_S100_{host}_2.0.0.0_LOG_BUNDLE.bin", ".", argLog("S100", "2.0.0.0", "UNBUNDLE_LOGS") }
        << QStringList{};
    // Backslashes count as separators, so the folder is cut at the last backslash and stays
    // "C:\bundles".
    QTest::newRow("UNBUNDLE_LOGS with backslashes")
        << int(FunctionLogs) << true
        << QVariantMap{ { "Logs_radioButtonTextOnly", true }, { "Logs_lineEditDestinationFilename", "C:\\bundles\\x.bin" }, { "Logs_lineEditLogFolder", "{logs}" }, { "checkBoxUnbundle", false } }
        << drive << QString()
        << "-UNBUNDLE_LOGS \"C:\\bundles\\x_S100_{host}_2.0.0.0_LOG_BUNDLE.bin\" \"C:\\bundles\" " + quotedLog("S100", "2.0.0.0", "UNBUNDLE_LOGS")
        << QStringList{ "-UNBUNDLE_LOGS", "C:\\bundles\\x_S100_{host}_2.0.0.0_LOG_BUNDLE.bin", "C:\\bundles", argLog("S100", "2.0.0.0", "UNBUNDLE_LOGS") }
        << QStringList{};
    // Both the bundle path and its folder keep their blanks inside the quotes.
    QTest::newRow("UNBUNDLE_LOGS destination with blanks")
        << int(FunctionLogs) << true
        << QVariantMap{ { "Logs_radioButtonTextOnly", true }, { "Logs_lineEditDestinationFilename", "{dir}/log folder/drive one.bin" }, { "Logs_lineEditLogFolder", "{logs}" }, { "checkBoxUnbundle", false } }
        << drive << QString()
        << "-UNBUNDLE_LOGS \"{dir}/log folder/drive one_S100_{host}_2.0.0.0_LOG_BUNDLE.bin\" \"{dir}/log folder\" " + quotedLog("S100", "2.0.0.0", "UNBUNDLE_LOGS")
        << QStringList{ "-UNBUNDLE_LOGS", "{dir}/log folder/drive one_S100_{host}_2.0.0.0_LOG_BUNDLE.bin", "{dir}/log folder", argLog("S100", "2.0.0.0", "UNBUNDLE_LOGS") }
        << QStringList{};

    // PROCESS_SSD and PRODUCTIZE_SSD name the log after the Serial No. cell
    QTest::newRow("PROCESS_SSD with every optional file")
        << int(FunctionProcessSSD) << false
        << QVariantMap{ { "ProcessSSD_lineEditMFPPackage", "{dir}/pkg.mfp" }, { "ProcessSSD_lineEditDriveConfig", "{dir}/drive.driveconfig" }, { "ProcessSSD_lineEditIdentifyData", "{dir}/identify.bin" }, { "ProcessSSD_lineEditEEPROM", "{dir}/eeprom.bin" }, { "ProcessSSD_lineEditTCGFile", "{dir}/tcg.prov" }, { "ProcessSSD_lineEditLogFolder", "{logs}" } }
        << numberedDrive << QString()
        << "-PROCESS_SSD 2:0:0:0 \"{dir}/pkg.mfp\" \"{dir}/drive.driveconfig\" SN0001 5000C500A0B1C2D3 CID=\"{dir}/identify.bin\" " + quotedLog("SN0001", "2.0.0.0", "PROCESS_SSD") + " -EEPROM=\"{dir}/eeprom.bin\" -TCG_OPAL=\"{dir}/tcg.prov\""
        << QStringList{ "-PROCESS_SSD", "2:0:0:0", "{dir}/pkg.mfp", "{dir}/drive.driveconfig", "SN0001", "5000C500A0B1C2D3", "CID={dir}/identify.bin", argLog("SN0001", "2.0.0.0", "PROCESS_SSD"), "-EEPROM={dir}/eeprom.bin", "-TCG_OPAL={dir}/tcg.prov" }
        << QStringList{};
    // An empty optional piece still leaves its blank behind: two blanks before LOG and two
    // trailing ones, none of which becomes an argument.
    QTest::newRow("PROCESS_SSD without optional files")
        << int(FunctionProcessSSD) << false
        << QVariantMap{ { "ProcessSSD_lineEditMFPPackage", "{dir}/with blank/pkg one.mfp" }, { "ProcessSSD_lineEditDriveConfig", "{dir}/with blank/drive one.driveconfig" }, { "ProcessSSD_lineEditLogFolder", "{logs}" } }
        << numberedDrive << QString()
        << "-PROCESS_SSD 2:0:0:0 \"{dir}/with blank/pkg one.mfp\" \"{dir}/with blank/drive one.driveconfig\" SN0001 5000C500A0B1C2D3  " + quotedLog("SN0001", "2.0.0.0", "PROCESS_SSD") + "  "
        << QStringList{ "-PROCESS_SSD", "2:0:0:0", "{dir}/with blank/pkg one.mfp", "{dir}/with blank/drive one.driveconfig", "SN0001", "5000C500A0B1C2D3", argLog("SN0001", "2.0.0.0", "PROCESS_SSD") }
        << QStringList{};
    // The unlock key is written quoted and is listed in hidden, so builders requires it masked in
    // the start message.
    QTest::newRow("PRODUCTIZE_SSD with identify data and unlock key")
        << int(FunctionProductizeSSD) << false
        << QVariantMap{ { "ProductizeSSD_lineEditMFPPackage", "{dir}/pkg.mfp" }, { "ProductizeSSD_lineEditDriveConfig", "{dir}/drive.driveconfig" }, { "ProductizeSSD_lineEditDiagUnlockKey", "K3y 0f Drive" }, { "ProductizeSSD_lineEditIdentifyData", "{dir}/identify.bin" }, { "ProductizeSSD_lineEditLogFolder", "{logs}" } }
        << numberedDrive << QString()
        << "-PRODUCTIZE_SSD 2:0:0:0 \"{dir}/pkg.mfp\" \"{dir}/drive.driveconfig\" SN0001 5000C500A0B1C2D3 \"K3y 0f Drive\" CID=\"{dir}/identify.bin\" " + quotedLog("SN0001", "2.0.0.0", "PRODUCTIZE_SSD")
        << QStringList{ "-PRODUCTIZE_SSD", "2:0:0:0", "{dir}/pkg.mfp", "{dir}/drive.driveconfig", "SN0001", "5000C500A0B1C2D3", "K3y 0f Drive", "CID={dir}/identify.bin", argLog("SN0001", "2.0.0.0", "PRODUCTIZE_SSD") }
        << QStringList{ "K3y 0f Drive" };
    // An empty key is still written as "" in the text but is not received as an argument, and
    // nothing is hidden.
    QTest::newRow("PRODUCTIZE_SSD with empty unlock key, no identify data")
        << int(FunctionProductizeSSD) << false
        << QVariantMap{ { "ProductizeSSD_lineEditMFPPackage", "{dir}/pkg.mfp" }, { "ProductizeSSD_lineEditDriveConfig", "{dir}/drive.driveconfig" }, { "ProductizeSSD_lineEditLogFolder", "{logs}" } }
        << numberedDrive << QString()
        << "-PRODUCTIZE_SSD 2:0:0:0 \"{dir}/pkg.mfp\" \"{dir}/drive.driveconfig\" SN0001 5000C500A0B1C2D3 \"\"  " + quotedLog("SN0001", "2.0.0.0", "PRODUCTIZE_SSD")
        << QStringList{ "-PRODUCTIZE_SSD", "2:0:0:0", "{dir}/pkg.mfp", "{dir}/drive.driveconfig", "SN0001", "5000C500A0B1C2D3", argLog("SN0001", "2.0.0.0", "PRODUCTIZE_SSD") }
        << QStringList{};

    // A double quote inside a path or a text reaches the tool whole and
    // unchanged: written three times inside the quotes.
    QTest::newRow("DOWNLOAD_MFB with double quotes in the paths and the log folder")
        << int(FunctionDownloadMFB) << false
        << QVariantMap{ { "DownloadMFB_lineEditMFPPackage", "{dir}/q\"uote/pkg.mfp" }, { "DownloadMFB_lineEditDriveConfig", "{dir}/q\"uote/drive \"one\".driveconfig" }, { "DownloadMFB_lineEditLogFolder", "{dir}/logs\"q" } }
        << drive << QString()
        << "-DOWNLOAD_MFB 2:0:0:0 \"{dir}/q\"\"\"uote/pkg.mfp\" \"{dir}/q\"\"\"uote/drive \"\"\"one\"\"\".driveconfig\" LOG=\"{dir}/logs\"\"\"q/S100_{host}_DATETIMESTAMP_2.0.0.0_DOWNLOAD_MFB_RESULT.log\""
        << QStringList{ "-DOWNLOAD_MFB", "2:0:0:0", "{dir}/q\"uote/pkg.mfp", "{dir}/q\"uote/drive \"one\".driveconfig", "LOG={dir}/logs\"q/S100_{host}_DATETIMESTAMP_2.0.0.0_DOWNLOAD_MFB_RESULT.log" }
        << QStringList{};
    // The raw key goes into hidden; builders triples its quote to find the key in the text, then
    // masks all six characters.
    QTest::newRow("PRODUCTIZE_SSD with a double quote in the unlock key")
        << int(FunctionProductizeSSD) << false
        << QVariantMap{ { "ProductizeSSD_lineEditMFPPackage", "{dir}/pkg.mfp" }, { "ProductizeSSD_lineEditDriveConfig", "{dir}/drive.driveconfig" }, { "ProductizeSSD_lineEditDiagUnlockKey", "K\"ey 1" }, { "ProductizeSSD_lineEditLogFolder", "{logs}" } }
        << numberedDrive << QString()
        << "-PRODUCTIZE_SSD 2:0:0:0 \"{dir}/pkg.mfp\" \"{dir}/drive.driveconfig\" SN0001 5000C500A0B1C2D3 \"K\"\"\"ey 1\"  " + quotedLog("SN0001", "2.0.0.0", "PRODUCTIZE_SSD")
        << QStringList{ "-PRODUCTIZE_SSD", "2:0:0:0", "{dir}/pkg.mfp", "{dir}/drive.driveconfig", "SN0001", "5000C500A0B1C2D3", "K\"ey 1", argLog("SN0001", "2.0.0.0", "PRODUCTIZE_SSD") }
        << QStringList{ "K\"ey 1" };
    // Example: 1"2 3" becomes "1"""2 3"""" — each quote is tripled, and the last tripled quote
    // runs straight into the closing quote, giving four in a row.
    QTest::newRow("MST Start with a double quote in the parameter sets")
        << int(FunctionMST) << false
        << QVariantMap{ { "MST_comboBoxOperation", "Start" }, { "MST_lineEditParameteSets", "1\"2 3\"" }, { "MST_lineEditLogFolder", "{logs}" } }
        << drive << QString()
        << "-MST 2:0:0:0 -START=\"1\"\"\"2 3\"\"\"\" " + quotedLog("S100", "2.0.0.0", "MST")
        << QStringList{ "-MST", "2:0:0:0", "-START=1\"2 3\"", argLog("S100", "2.0.0.0", "MST") }
        << QStringList{};
    // Both the bundle path and the folder cut from it triple the quotes they contain.
    QTest::newRow("UNBUNDLE_LOGS with a double quote in the destination")
        << int(FunctionLogs) << true
        << QVariantMap{ { "Logs_radioButtonTextOnly", true }, { "Logs_lineEditDestinationFilename", "{dir}/q\"uote/dr\"ive.bin" }, { "Logs_lineEditLogFolder", "{logs}" }, { "checkBoxUnbundle", false } }
        << drive << QString()
        << "-UNBUNDLE_LOGS \"{dir}/q\"\"\"uote/dr\"\"\"ive_S100_{host}_2.0.0.0_LOG_BUNDLE.bin\" \"{dir}/q\"\"\"uote\" " + quotedLog("S100", "2.0.0.0", "UNBUNDLE_LOGS")
        << QStringList{ "-UNBUNDLE_LOGS", "{dir}/q\"uote/dr\"ive_S100_{host}_2.0.0.0_LOG_BUNDLE.bin", "{dir}/q\"uote", argLog("S100", "2.0.0.0", "UNBUNDLE_LOGS") }
        << QStringList{};

    // The functions without optional pieces
    QTest::newRow("FW_UPDATE")
        << int(FunctionFWUpdate) << false
        << QVariantMap{ { "FWUPdate_lineEditTarvexFilename", "{dir}/fw.ffp" }, { "FWUPdate_lineEditLogFolder", "{logs}" } }
        << drive << QString()
        << "-FW_UPDATE 2:0:0:0 \"{dir}/fw.ffp\" " + quotedLog("S100", "2.0.0.0", "FW_UPDATE")
        << QStringList{ "-FW_UPDATE", "2:0:0:0", "{dir}/fw.ffp", argLog("S100", "2.0.0.0", "FW_UPDATE") }
        << QStringList{};
    // The plain case, to set against the quoting row for the same function.
    QTest::newRow("DOWNLOAD_MFB")
        << int(FunctionDownloadMFB) << false
        << QVariantMap{ { "DownloadMFB_lineEditMFPPackage", "{dir}/pkg.mfp" }, { "DownloadMFB_lineEditDriveConfig", "{dir}/drive.driveconfig" }, { "DownloadMFB_lineEditLogFolder", "{logs}" } }
        << drive << QString()
        << "-DOWNLOAD_MFB 2:0:0:0 \"{dir}/pkg.mfp\" \"{dir}/drive.driveconfig\" " + quotedLog("S100", "2.0.0.0", "DOWNLOAD_MFB")
        << QStringList{ "-DOWNLOAD_MFB", "2:0:0:0", "{dir}/pkg.mfp", "{dir}/drive.driveconfig", argLog("S100", "2.0.0.0", "DOWNLOAD_MFB") }
        << QStringList{};
    // The block number is written without quotes.
    QTest::newRow("FLASH_TEST")
        << int(FunctionFlashTest) << false
        << QVariantMap{ { "FlashTest_lineEditMFPPackage", "{dir}/pkg.mfp" }, { "FlashTest_lineEditDriveConfig", "{dir}/drive.driveconfig" }, { "FlashTest_lineEditBlockNo", "17" }, { "FlashTest_lineEditLogFolder", "{logs}" } }
        << drive << QString()
        << "-FLASH_TEST 2:0:0:0 \"{dir}/pkg.mfp\" \"{dir}/drive.driveconfig\" 17 " + quotedLog("S100", "2.0.0.0", "FLASH_TEST")
        << QStringList{ "-FLASH_TEST", "2:0:0:0", "{dir}/pkg.mfp", "{dir}/drive.driveconfig", "17", argLog("S100", "2.0.0.0", "FLASH_TEST") }
        << QStringList{};
    // The mode word comes before the config path.
    QTest::newRow("SECURE_ERASE enhanced")
        << int(FunctionSecureErase) << false
        << QVariantMap{ { "SecureErase_radioButtonModeEnhanced", true }, { "SecureErase_lineEditDriveConfig", "{dir}/drive.driveconfig" }, { "SecureErase_lineEditLogFolder", "{logs}" } }
        << drive << QString()
        << "-SECURE_ERASE 2:0:0:0 -ENHANCED \"{dir}/drive.driveconfig\" " + quotedLog("S100", "2.0.0.0", "SECURE_ERASE")
        << QStringList{ "-SECURE_ERASE", "2:0:0:0", "-ENHANCED", "{dir}/drive.driveconfig", argLog("S100", "2.0.0.0", "SECURE_ERASE") }
        << QStringList{};
    // Without a config the path is written as "", which drops out of the received arguments.
    QTest::newRow("SECURE_ERASE normal without drive config")
        << int(FunctionSecureErase) << false
        << QVariantMap{ { "SecureErase_radioButtonModeNormal", true }, { "SecureErase_lineEditLogFolder", "{logs}" } }
        << drive << QString()
        << "-SECURE_ERASE 2:0:0:0 -NORMAL \"\" " + quotedLog("S100", "2.0.0.0", "SECURE_ERASE")
        << QStringList{ "-SECURE_ERASE", "2:0:0:0", "-NORMAL", argLog("S100", "2.0.0.0", "SECURE_ERASE") }
        << QStringList{};
    // The shortest form: only the port and the log piece.
    QTest::newRow("CLEAR_SMART")
        << int(FunctionClearSmart) << false
        << QVariantMap{ { "ClearSmart_lineEditLogFolder", "{logs}" } }
        << drive << QString()
        << "-CLEAR_SMART 2:0:0:0 " + quotedLog("S100", "2.0.0.0", "CLEAR_SMART")
        << QStringList{ "-CLEAR_SMART", "2:0:0:0", argLog("S100", "2.0.0.0", "CLEAR_SMART") }
        << QStringList{};
    // The additional parameters are not part of the arguments column. builders appends them after
    // a blank, and the tool receives them after the log piece, split at blanks, with the double
    // blank giving no empty argument and the quoted part kept whole.
    QTest::newRow("CLEAR_SMART with additional parameters")
        << int(FunctionClearSmart) << false
        << QVariantMap{ { "ClearSmart_lineEditLogFolder", "{logs}" } }
        << drive << QStringLiteral("-VERBOSE  \"-NOTE=two words\"")
        << "-CLEAR_SMART 2:0:0:0 " + quotedLog("S100", "2.0.0.0", "CLEAR_SMART")
        << QStringList{ "-CLEAR_SMART", "2:0:0:0", argLog("S100", "2.0.0.0", "CLEAR_SMART"), "-VERBOSE", "-NOTE=two words" }
        << QStringList{};
    // Each mode radio gives its own option word.
    QTest::newRow("DISPLAY_CDU raw")
        << int(FunctionDisplayCdu) << false
        << QVariantMap{ { "DisplayCdu_radioButtonModeRaw", true }, { "DisplayCdu_lineEditLogFolder", "{logs}" } }
        << drive << QString()
        << "-DISPLAY_CDU 2:0:0:0 -RAW " + quotedLog("S100", "2.0.0.0", "DISPLAY_CDU")
        << QStringList{ "-DISPLAY_CDU", "2:0:0:0", "-RAW", argLog("S100", "2.0.0.0", "DISPLAY_CDU") }
        << QStringList{};
    QTest::newRow("DISPLAY_CDU translated")
        << int(FunctionDisplayCdu) << false
        << QVariantMap{ { "DisplayCdu_radioButtonModeTranslated", true }, { "DisplayCdu_lineEditLogFolder", "{logs}" } }
        << drive << QString()
        << "-DISPLAY_CDU 2:0:0:0 -TRANSLATED " + quotedLog("S100", "2.0.0.0", "DISPLAY_CDU")
        << QStringList{ "-DISPLAY_CDU", "2:0:0:0", "-TRANSLATED", argLog("S100", "2.0.0.0", "DISPLAY_CDU") }
        << QStringList{};
    // Takes no input file, only the port and the log piece.
    QTest::newRow("READ_FLASH_ID")
        << int(FunctionReadFlashID) << false
        << QVariantMap{ { "ReadFlashID_lineEditLogFolder", "{logs}" } }
        << drive << QString()
        << "-READ_FLASH_ID 2:0:0:0 " + quotedLog("S100", "2.0.0.0", "READ_FLASH_ID")
        << QStringList{ "-READ_FLASH_ID", "2:0:0:0", argLog("S100", "2.0.0.0", "READ_FLASH_ID") }
        << QStringList{};
    // The function is FunctionTCGProvision but the option word and the log name are both TCG_OPAL.
    QTest::newRow("TCG_OPAL")
        << int(FunctionTCGProvision) << false
        << QVariantMap{ { "TCGProvision_lineEditTCGFileName", "{dir}/tcg.prov" }, { "TCGProvision_lineEditLogFolder", "{logs}" } }
        << drive << QString()
        << "-TCG_OPAL 2:0:0:0 \"{dir}/tcg.prov\" " + quotedLog("S100", "2.0.0.0", "TCG_OPAL")
        << QStringList{ "-TCG_OPAL", "2:0:0:0", "{dir}/tcg.prov", argLog("S100", "2.0.0.0", "TCG_OPAL") }
        << QStringList{};

    // MST builds its operation word from the combo box
    QTest::newRow("MST Start")
        << int(FunctionMST) << false
        << QVariantMap{ { "MST_comboBoxOperation", "Start" }, { "MST_lineEditParameteSets", "1,2 3" }, { "MST_lineEditLogFolder", "{logs}" } }
        << drive << QString()
        << "-MST 2:0:0:0 -START=\"1,2 3\" " + quotedLog("S100", "2.0.0.0", "MST")
        << QStringList{ "-MST", "2:0:0:0", "-START=1,2 3", argLog("S100", "2.0.0.0", "MST") }
        << QStringList{};
    // The combo text is written upper case with underscores for blanks, then "=" and the quoted
    // parameter sets.
    QTest::newRow("MST Start Immediate")
        << int(FunctionMST) << false
        << QVariantMap{ { "MST_comboBoxOperation", "Start Immediate" }, { "MST_lineEditParameteSets", "4" }, { "MST_lineEditLogFolder", "{logs}" } }
        << drive << QString()
        << "-MST 2:0:0:0 -START_IMMEDIATE=\"4\" " + quotedLog("S100", "2.0.0.0", "MST")
        << QStringList{ "-MST", "2:0:0:0", "-START_IMMEDIATE=4", argLog("S100", "2.0.0.0", "MST") }
        << QStringList{};
    // The parameter sets field holds "4", but this operation writes no "=" piece.
    QTest::newRow("MST Get Detailed Status")
        << int(FunctionMST) << false
        << QVariantMap{ { "MST_comboBoxOperation", "Get Detailed Status" }, { "MST_lineEditParameteSets", "4" }, { "MST_lineEditLogFolder", "{logs}" } }
        << drive << QString()
        << "-MST 2:0:0:0 -GET_DETAILED_STATUS " + quotedLog("S100", "2.0.0.0", "MST")
        << QStringList{ "-MST", "2:0:0:0", "-GET_DETAILED_STATUS", argLog("S100", "2.0.0.0", "MST") }
        << QStringList{};
    // With no combo text the option is a bare "-", which is still sent as an argument.
    QTest::newRow("MST without an operation")
        << int(FunctionMST) << false
        << QVariantMap{ { "MST_lineEditLogFolder", "{logs}" } }
        << drive << QString()
        << "-MST 2:0:0:0 - " + quotedLog("S100", "2.0.0.0", "MST")
        << QStringList{ "-MST", "2:0:0:0", "-", argLog("S100", "2.0.0.0", "MST") }
        << QStringList{};

    // PSID PIN/Random Data
    const QString pin = pinAsShown();
    // The option word is SET_PSID_PIN, but the log is named SET_PIN. The PIN goes out in its
    // 95-character shown form and is hidden in the start message.
    QTest::newRow("SET_PIN verify")
        << int(FunctionSetPSIDPin) << false
        << QVariantMap{ { "PIN_radioButtonSetPIN", true }, { "PIN_lineEditPINHexData", Pin }, { "PIN_radioButtonPINVerify", true }, { "PIN_lineEditLogFolder", "{logs}" } }
        << drive << QString()
        << "-SET_PSID_PIN 2:0:0:0 -PIN=\"" + pin + "\" -FUNCTION=\"Verify\" " + quotedLog("S100", "2.0.0.0", "SET_PIN")
        << QStringList{ "-SET_PSID_PIN", "2:0:0:0", "-PIN=" + pin, "-FUNCTION=Verify", argLog("S100", "2.0.0.0", "SET_PIN") }
        << QStringList{ pin };
    // Differs from the verify row only in the -FUNCTION value.
    QTest::newRow("SET_PIN generate")
        << int(FunctionSetPSIDPin) << false
        << QVariantMap{ { "PIN_radioButtonSetPIN", true }, { "PIN_lineEditPINHexData", Pin }, { "PIN_radioButtonPINGenerate", true }, { "PIN_lineEditLogFolder", "{logs}" } }
        << drive << QString()
        << "-SET_PSID_PIN 2:0:0:0 -PIN=\"" + pin + "\" -FUNCTION=\"Generate\" " + quotedLog("S100", "2.0.0.0", "SET_PIN")
        << QStringList{ "-SET_PSID_PIN", "2:0:0:0", "-PIN=" + pin, "-FUNCTION=Generate", argLog("S100", "2.0.0.0", "SET_PIN") }
        << QStringList{ pin };
    // With neither a file nor a format chosen, there is no -FILE_NAME piece, which leaves a double
    // blank, and the block count is 1.
    QTest::newRow("random data without file or format")
        << int(FunctionSetPSIDPin) << false
        << QVariantMap{ { "PIN_radioButtonRandomData", true }, { "PIN_lineEditLogFolder", "{logs}" } }
        << drive << QString()
        << "-GENERATE_RANDOM_DATA 2:0:0:0  -OUTPUT_FORMAT=\"XXX\" -BLOCK_COUNT=\"1\" " + quotedLog("S100", "2.0.0.0", "SET_PIN")
        << QStringList{ "-GENERATE_RANDOM_DATA", "2:0:0:0", "-OUTPUT_FORMAT=XXX", "-BLOCK_COUNT=1", argLog("S100", "2.0.0.0", "SET_PIN") }
        << QStringList{};
    // The blank in the file name stays inside the quotes; the checked console box adds
    // -DISPLAY_CLI before the log piece.
    QTest::newRow("random data to a hex file, shown on the console")
        << int(FunctionSetPSIDPin) << false
        << QVariantMap{ { "PIN_radioButtonRandomData", true }, { "PIN_lineEditOutputFile", "{dir}/random out.txt" }, { "PIN_radioButtonOutputFormat_Hex", true }, { "PIN_spinBoxBlockCount", 6 }, { "PIN_checkBoxDisplayCLI", true }, { "PIN_lineEditLogFolder", "{logs}" } }
        << drive << QString()
        << "-GENERATE_RANDOM_DATA 2:0:0:0 -FILE_NAME=\"{dir}/random out.txt\"  -OUTPUT_FORMAT=\"Hex\" -BLOCK_COUNT=\"6\" -DISPLAY_CLI " + quotedLog("S100", "2.0.0.0", "SET_PIN")
        << QStringList{ "-GENERATE_RANDOM_DATA", "2:0:0:0", "-FILE_NAME={dir}/random out.txt", "-OUTPUT_FORMAT=Hex", "-BLOCK_COUNT=6", "-DISPLAY_CLI", argLog("S100", "2.0.0.0", "SET_PIN") }
        << QStringList{};
    // The Raw radio is written as "Binary".
    QTest::newRow("random data to a raw file")
        << int(FunctionSetPSIDPin) << false
        << QVariantMap{ { "PIN_radioButtonRandomData", true }, { "PIN_lineEditOutputFile", "{dir}/random.bin" }, { "PIN_radioButtonOutputFormat_Raw", true }, { "PIN_spinBoxBlockCount", 3 }, { "PIN_lineEditLogFolder", "{logs}" } }
        << drive << QString()
        << "-GENERATE_RANDOM_DATA 2:0:0:0 -FILE_NAME=\"{dir}/random.bin\"  -OUTPUT_FORMAT=\"Binary\" -BLOCK_COUNT=\"3\" " + quotedLog("S100", "2.0.0.0", "SET_PIN")
        << QStringList{ "-GENERATE_RANDOM_DATA", "2:0:0:0", "-FILE_NAME={dir}/random.bin", "-OUTPUT_FORMAT=Binary", "-BLOCK_COUNT=3", argLog("S100", "2.0.0.0", "SET_PIN") }
        << QStringList{};
}

// Each row gets a fresh window and job, so no state carries over from the previous row.
void TestCommandLines::builders()
{
    QFETCH(int, function);
    QFETCH(bool, unbundlePhase);
    QFETCH(QVariantMap, fields);
    QFETCH(QStringList, row);
    QFETCH(QString, additional);
    QFETCH(QString, arguments);
    QFETCH(QStringList, received);
    QFETCH(QStringList, hidden);

    MainWindow window;
    // The function has to be chosen before the fields are applied.
    chooseFunction(window, function);
    // applyFields expands the tokens in the field values; the row goes on only if it reports
    // nothing back.
    QCOMPARE(applyFields(window, fields, tokens), QStringList());
    // Only row 0 of the drive table is filled, and the job below is built for that row.
    setDriveRow(window, 0, row.at(0), row.at(1), row.at(2));
    // The drive row is checked before the job is built.
    window.rowCheckBox(0)->setChecked(true);
    // Set directly on the window; the additional parameters are not one of the form fields.
    window.advancedSettings.additionalParameters = additional;

    // Held in a unique_ptr so that it is destroyed only at the end, after the process has stopped.
    std::unique_ptr<ProcessManager> job(new ProcessManager(&window, 0));
    // Collects the job's completions and its messages in order; messages.value(0) is the start
    // message.
    JobRecorder recorder(job.get());
    const QString argumentsFile = dir.filePath(QStringLiteral("received"));
    // Removes any file from an earlier row, so that stale arguments cannot match.
    QFile::remove(argumentsFile);
    {
        // The variables are set only for the scope of startCommand, so they reach this job's
        // process and are cleared before the next row.
        ScopedEnvironment env({ QStringLiteral("TL_STANDIN_ARGS_FILE=") + argumentsFile,
                                QStringLiteral("TL_STANDIN_LINES=0") });
        // The flag picks the unbundle phase of LOGS; the other rows pass false.
        job->startCommand(unbundlePhase);
    }
    const QString expected = expandTokens(arguments, tokens);
    // The tool path, a blank, the expected text, another blank and the additional text; when there
    // is no additional text, the line still ends in a blank.
    QCOMPARE(job->commandLine, ProcessManager::toolPath() + QLatin1Char(' ') + expected + QLatin1Char(' ') + additional);
    // Waits up to 30 seconds for exactly one completion.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.completions.size(), 1, 30000);
    // The process must have stopped, or destroying the job would trigger the warning that init
    // turns into a failure.
    QTRY_COMPARE(job->state(), QProcess::NotRunning);

    QStringList expectedReceived;
    for (const QString& argument : received)
        expectedReceived << expandTokens(argument, tokens);
    // The file's contents must match the received column with its tokens expanded, entry by entry
    // and in order.
    QCOMPARE(readArgumentsFile(argumentsFile), expectedReceived);

    // The start message shows secrets as one asterisk per character.
    QString shown = job->commandLine;
    for (const QString& secret : hidden) {
        // The form the secret takes inside the quotes of the text, with each quote tripled; for
        // example K"ey 1 becomes K"""ey 1.
        const QString written = QString(secret).replace(QLatin1String("\""), QLatin1String("\"\"\""));
        // A secret that never reached the text would make the masking checks below pass without
        // testing anything.
        QVERIFY(job->commandLine.contains(written));
        // Replaces the quoted secret with one asterisk per character of the raw secret, so K"ey 1
        // becomes "******".
        shown.replace(QLatin1Char('"') + written + QLatin1Char('"'),
                      QLatin1Char('"') + QString(secret.size(), QLatin1Char('*')) + QLatin1Char('"'));
        // The job's collected output must not contain the secret in its written form.
        QVERIFY(!job->output.contains(written));
    }
    // The first message is the start message, shown exactly and with every secret masked.
    QCOMPARE(recorder.messages.value(0), QStringLiteral("Starting command:[") + shown + QStringLiteral("]...\n\n"));

    // The job keeps the Serial No. cell as it stands, so it is empty for the LOGS rows even though
    // their file names read S100.
    QCOMPARE(job->serialNumber, row.at(1));
    // The WWN is kept only for functions that use serial and WWN; for the others it must be empty.
    if (functionUsesSnWwn(function))
        QCOMPARE(job->wwn, row.at(2));
    else
        QCOMPARE(job->wwn, QString());
}

// One row picks the Set PIN radio alone; the other applies no fields at all.
void TestCommandLines::setPinWithoutOperationBuildsNothing_data()
{
    QTest::addColumn<QVariantMap>("fields");
    QTest::newRow("Set PIN without an operation") << QVariantMap{ { "PIN_radioButtonSetPIN", true } };
    QTest::newRow("no instruction") << QVariantMap{};
}

// The job is built but never started, so no process exists for init's warning check to catch.
void TestCommandLines::setPinWithoutOperationBuildsNothing()
{
    QFETCH(QVariantMap, fields);
    MainWindow window;
    chooseFunction(window, FunctionSetPSIDPin);
    // No token map is passed and the result is not checked, since these fields contain no tokens.
    applyFields(window, fields);
    // Sets the log folder directly so an empty log name cannot be put down to a missing folder.
    window.ui->PIN_lineEditLogFolder->setText(dir.filePath(QStringLiteral("logs")));
    setDriveRow(window, 0, QStringLiteral("2:0:0:0"));
    ProcessManager job(&window, 0);
    // With no operation chosen, the builder returns an empty string.
    QCOMPARE(job.SET_PIN(), QString());
    // No log file name is set either, so an empty build leaves no log name behind.
    QCOMPARE(job.logFileName, QString());
}

// Supplies main for this test class; the moc include below is needed because a Q_OBJECT class is
// declared in this .cpp file.
KESTREL_TEST_MAIN(TestCommandLines)
#include "tst_commandlines.moc"
