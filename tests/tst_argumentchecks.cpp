/*
 * Table-driven tests of ProcessManager::checkArguments, one pair of slots per function page. Each
 * _data method lists field values keyed by widget object name, drive rows to tick, and the exact
 * expected message, where "{dir}" is expanded to a temporary folder. runCheck builds a fresh
 * MainWindow, chooses the function and applies the fields, which must report nothing. It then
 * ticks the rows, runs an optional set-up and compares the message. initTestCase makes the files
 * whose existence and size the checks look at. Many rows break two fields at once; the expected
 * message then shows which check comes first.
 */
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
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// The checks of each function's page over real files and folders, with the
// exact message of the first check that fails.
class TestArgumentChecks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void logs_data();
    // Each slot names its function; QTest pairs it with the _data slot of the same name.
    void logs() { runCheck(FunctionLogs); }
    void processSsd_data();
    void processSsd() { runCheck(FunctionProcessSSD); }
    void productizeSsd_data();
    void productizeSsd() { runCheck(FunctionProductizeSSD); }
    void fwUpdate_data();
    void fwUpdate() { runCheck(FunctionFWUpdate); }
    void mst_data();
    void mst() { runCheck(FunctionMST); }
    void downloadMfb_data();
    void downloadMfb() { runCheck(FunctionDownloadMFB); }
    void flashTest_data();
    void flashTest() { runCheck(FunctionFlashTest); }
    void secureErase_data();
    void secureErase() { runCheck(FunctionSecureErase); }
    void clearSmart_data();
    void clearSmart() { runCheck(FunctionClearSmart); }
    void displayCdu_data();
    void displayCdu() { runCheck(FunctionDisplayCdu); }
    void readFlashId_data();
    void readFlashId() { runCheck(FunctionReadFlashID); }
    void tcgOpal_data();
    void tcgOpal() { runCheck(FunctionTCGProvision); }
    void psidPin_data();
    // Written out, unlike its neighbours, because its rows carry an extra column for a set-up
    // step.
    void psidPin();
    void noFunctionChosen();

private:
    void addColumns();
    void runCheck(int function, const std::function<void(MainWindow&)>& setUp = nullptr);

    // Made once and shared by every row of every test, so rows must not change its files.
    QTemporaryDir dir;
    // Holds "dir" mapped to the temporary folder; expandTokens uses it on both field values and
    // expected messages.
    QMap<QString, QString> tokens;
};

namespace {
QString missingFile(const QString& path, const QString& argument)
{
    // Expected texts must match the check's wording exactly, quotes included; an empty path shows
    // as ''.
    return QStringLiteral("The specified file '%1' for argument '%2' cannot be found.").arg(path, argument);
}

QString missingFolder(const QString& path, const QString& argument = QStringLiteral("Log Folder"))
{
    // Defaults to the 'Log Folder' argument, the name every page's folder check reports here.
    return QStringLiteral("The specified folder '%1' for argument '%2' cannot be found.").arg(path, argument);
}

QString wrongSize(const QString& path, int size)
{
    // Only Identify Data has a size rule in these rows: 512 bytes exactly.
    return QStringLiteral("The specified file '%1' for argument 'Identify Data' has wrong size %2 (expected 512).")
        .arg(path)
        .arg(size);
}

// The fields with some of them replaced.
QVariantMap changed(QVariantMap fields, const QVariantMap& changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        fields.insert(it.key(), it.value());
    return fields;
}

QString hexPairs(int pairs)
{
    // Pair i is i mod 256 in two upper-case hex digits; for example, hexPairs(3) gives "000102"
    // and hexPairs(32) gives 64 digits.
    QStringList list;
    for (int i = 0; i < pairs; ++i)
        list << QStringLiteral("%1").arg(i % 256, 2, 16, QLatin1Char('0')).toUpper();
    return list.join(QString());
}
}

void TestArgumentChecks::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("logs")));
    // Contents are repeated 'k' bytes; only the sizes matter. id511, id512 and id513 sit on either
    // side of the 512-byte rule.
    const QList<QPair<const char*, int>> files{ { "pkg.mfp", 2048 },  { "drive.driveconfig", 100 },
                                                { "id511.bin", 511 }, { "id512.bin", 512 },
                                                { "id513.bin", 513 }, { "eeprom.bin", 256 },
                                                { "tcg.prov", 64 },   { "fw.ffp", 1024 },
                                                { "locked.mfp", 10 } };
    for (const auto& file : files) {
        QFile f(dir.filePath(QLatin1String(file.first)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(file.second, 'k'));
    }
    // Existence is all that counts: a file nobody may read passes.
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("locked.mfp")), QFileDevice::Permissions()));
    // broken.mfp becomes a link to gone.mfp, which is never made, so the link itself exists but
    // points at nothing.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone.mfp")), dir.filePath(QStringLiteral("broken.mfp"))));
    tokens.insert(QStringLiteral("dir"), dir.path());
}

void TestArgumentChecks::addColumns()
{
    QTest::addColumn<QVariantMap>("fields");
    // Row indexes in the drive table whose check boxes get ticked.
    QTest::addColumn<QList<int>>("ticked");
    QTest::addColumn<QString>("expected");
}

void TestArgumentChecks::runCheck(int function, const std::function<void(MainWindow&)>& setUp)
{
    QFETCH(QVariantMap, fields);
    QFETCH(QList<int>, ticked);
    QFETCH(QString, expected);

    MainWindow window;
    chooseFunction(window, function);
    // applyFields must report no problem with any of the fields it was given.
    QCOMPARE(applyFields(window, fields, tokens), QStringList());
    for (int row : ticked)
        window.rowCheckBox(row)->setChecked(true);
    if (setUp)
        setUp(window);
    // The expected text gets the same token expansion, so "{dir}" in it matches the real path in
    // the message.
    QCOMPARE(ProcessManager::checkArguments(&window), expandTokens(expected, tokens));
}

void TestArgumentChecks::logs_data()
{
    addColumns();
    // The fields that pass the Logs checks; the rows below vary it.
    const QVariantMap complete{ { "Logs_radioButtonErasePanicDumps", true },
                                { "Logs_lineEditDestinationFilename", "{dir}/bundle.bin" },
                                { "Logs_lineEditLogFolder", "{dir}/logs" } };
    QTest::newRow("nothing chosen")
        << QVariantMap{} << QList<int>{}
        << "Please select one of 'Text Only', 'Text and Binary' or 'Erase Panic Dumps'for the Log Type.";
    QTest::newRow("no destination") << QVariantMap{ { "Logs_radioButtonTextOnly", true } } << QList<int>{}
                                    << "Please enter a destination filename.";
    // An empty log folder is reported through the folder message with an empty path.
    QTest::newRow("empty log folder")
        << QVariantMap{ { "Logs_radioButtonTextAndBinary", true }, { "Logs_lineEditDestinationFilename", "x.bin" } }
        << QList<int>{} << missingFolder(QString());
    QVariantMap fileAsFolder = complete;
    fileAsFolder.insert("Logs_lineEditLogFolder", "{dir}/pkg.mfp");
    // A path to a regular file fails the folder check.
    QTest::newRow("a file as log folder") << fileAsFolder << QList<int>{} << missingFolder("{dir}/pkg.mfp");
    QVariantMap missing = complete;
    missing.insert("Logs_lineEditLogFolder", "{dir}/nowhere");
    QTest::newRow("missing log folder") << missing << QList<int>{} << missingFolder("{dir}/nowhere");
    QTest::newRow("complete") << complete << QList<int>{} << QString();
    // With the log type unchosen and the folder missing, the log type message wins, so that check
    // runs first.
    QTest::newRow("log type before log folder")
        << changed(complete, { { "Logs_radioButtonErasePanicDumps", false }, { "Logs_lineEditLogFolder", "{dir}/nowhere" } })
        << QList<int>{}
        << "Please select one of 'Text Only', 'Text and Binary' or 'Erase Panic Dumps'for the Log Type.";
}

void TestArgumentChecks::processSsd_data()
{
    addColumns();
    const QVariantMap complete{ { "ProcessSSD_lineEditMFPPackage", "{dir}/pkg.mfp" },
                                { "ProcessSSD_lineEditDriveConfig", "{dir}/drive.driveconfig" },
                                { "ProcessSSD_lineEditLogFolder", "{dir}/logs" } };
    // Copies complete and sets one field, so each row breaks one thing at a time.
    auto with = [&complete](const char* name, const QString& value) {
        QVariantMap fields = complete;
        fields.insert(QLatin1String(name), value);
        return fields;
    };
    // With nothing filled in, the package is the first check that fails.
    QTest::newRow("nothing given") << QVariantMap{} << QList<int>{} << missingFile(QString(), "MFP Package");
    QTest::newRow("missing package") << with("ProcessSSD_lineEditMFPPackage", "{dir}/gone.mfp") << QList<int>{}
                                     << missingFile("{dir}/gone.mfp", "MFP Package");
    // A link to a missing file counts as missing, so the check follows the link.
    QTest::newRow("broken link as package") << with("ProcessSSD_lineEditMFPPackage", "{dir}/broken.mfp")
                                            << QList<int>{} << missingFile("{dir}/broken.mfp", "MFP Package");
    // A folder passes the package check, so only existence is tested, not the kind of entry.
    QTest::newRow("folder as package passes") << with("ProcessSSD_lineEditMFPPackage", "{dir}/logs") << QList<int>{}
                                              << QString();
    QTest::newRow("unreadable package passes") << with("ProcessSSD_lineEditMFPPackage", "{dir}/locked.mfp")
                                               << QList<int>{} << QString();
    QTest::newRow("missing drive config") << with("ProcessSSD_lineEditDriveConfig", "{dir}/gone.driveconfig")
                                          << QList<int>{} << missingFile("{dir}/gone.driveconfig", "Drive Config");
    // complete gives no Identify Data and passes, so this file is checked only when a path is
    // given.
    QTest::newRow("missing identify data") << with("ProcessSSD_lineEditIdentifyData", "{dir}/gone.bin")
                                           << QList<int>{} << missingFile("{dir}/gone.bin", "Identify Data");
    QTest::newRow("identify data of 511 bytes") << with("ProcessSSD_lineEditIdentifyData", "{dir}/id511.bin")
                                                << QList<int>{} << wrongSize("{dir}/id511.bin", 511);
    QTest::newRow("identify data of 513 bytes") << with("ProcessSSD_lineEditIdentifyData", "{dir}/id513.bin")
                                                << QList<int>{} << wrongSize("{dir}/id513.bin", 513);
    QTest::newRow("identify data of 512 bytes") << with("ProcessSSD_lineEditIdentifyData", "{dir}/id512.bin")
                                                << QList<int>{} << QString();
    QTest::newRow("missing EEPROM file") << with("ProcessSSD_lineEditEEPROM", "{dir}/gone.eeprom") << QList<int>{}
                                         << missingFile("{dir}/gone.eeprom", "EEPROM Update");
    QTest::newRow("missing TCG file") << with("ProcessSSD_lineEditTCGFile", "{dir}/gone.prov") << QList<int>{}
                                      << missingFile("{dir}/gone.prov", "TCG File");
    // Each optional file present and valid, with Identify Data at exactly 512 bytes.
    QVariantMap allOptional = complete;
    allOptional.insert("ProcessSSD_lineEditIdentifyData", "{dir}/id512.bin");
    allOptional.insert("ProcessSSD_lineEditEEPROM", "{dir}/eeprom.bin");
    allOptional.insert("ProcessSSD_lineEditTCGFile", "{dir}/tcg.prov");
    QTest::newRow("every optional file") << allOptional << QList<int>{} << QString();
    QTest::newRow("missing log folder") << with("ProcessSSD_lineEditLogFolder", "{dir}/nowhere") << QList<int>{}
                                        << missingFolder("{dir}/nowhere");
    QTest::newRow("complete") << complete << QList<int>{} << QString();
    // Two checks broken at once: the earlier one answers.
    QTest::newRow("package before drive config")
        << changed(complete, { { "ProcessSSD_lineEditMFPPackage", "{dir}/gone.mfp" },
                               { "ProcessSSD_lineEditDriveConfig", "{dir}/gone.cfg" } })
        << QList<int>{} << missingFile("{dir}/gone.mfp", "MFP Package");
    QTest::newRow("drive config before identify data")
        << changed(complete, { { "ProcessSSD_lineEditDriveConfig", "{dir}/gone.cfg" },
                               { "ProcessSSD_lineEditIdentifyData", "{dir}/id511.bin" } })
        << QList<int>{} << missingFile("{dir}/gone.cfg", "Drive Config");
    QTest::newRow("identify data before EEPROM")
        << changed(complete, { { "ProcessSSD_lineEditIdentifyData", "{dir}/id513.bin" },
                               { "ProcessSSD_lineEditEEPROM", "{dir}/gone.eeprom" } })
        << QList<int>{} << wrongSize("{dir}/id513.bin", 513);
    QTest::newRow("EEPROM before TCG file")
        << changed(complete, { { "ProcessSSD_lineEditEEPROM", "{dir}/gone.eeprom" },
                               { "ProcessSSD_lineEditTCGFile", "{dir}/gone.prov" } })
        << QList<int>{} << missingFile("{dir}/gone.eeprom", "EEPROM Update");
    QTest::newRow("TCG file before log folder")
        << changed(complete, { { "ProcessSSD_lineEditTCGFile", "{dir}/gone.prov" },
                               { "ProcessSSD_lineEditLogFolder", "{dir}/nowhere" } })
        << QList<int>{} << missingFile("{dir}/gone.prov", "TCG File");
}

void TestArgumentChecks::productizeSsd_data()
{
    addColumns();
    const QVariantMap complete{ { "ProductizeSSD_lineEditMFPPackage", "{dir}/pkg.mfp" },
                                { "ProductizeSSD_lineEditDriveConfig", "{dir}/drive.driveconfig" },
                                { "ProductizeSSD_lineEditLogFolder", "{dir}/logs" } };
    auto with = [&complete](const char* name, const QString& value) {
        QVariantMap fields = complete;
        fields.insert(QLatin1String(name), value);
        return fields;
    };
    // An empty package field is reported as a missing file with an empty path.
    QTest::newRow("missing package") << with("ProductizeSSD_lineEditMFPPackage", "") << QList<int>{}
                                     << missingFile(QString(), "MFP Package");
    QTest::newRow("missing drive config") << with("ProductizeSSD_lineEditDriveConfig", "{dir}/gone") << QList<int>{}
                                          << missingFile("{dir}/gone", "Drive Config");
    QTest::newRow("identify data of 511 bytes") << with("ProductizeSSD_lineEditIdentifyData", "{dir}/id511.bin")
                                                << QList<int>{} << wrongSize("{dir}/id511.bin", 511);
    QTest::newRow("missing identify data") << with("ProductizeSSD_lineEditIdentifyData", "{dir}/gone.bin")
                                           << QList<int>{} << missingFile("{dir}/gone.bin", "Identify Data");
    QTest::newRow("missing log folder") << with("ProductizeSSD_lineEditLogFolder", "{dir}/nowhere") << QList<int>{}
                                        << missingFolder("{dir}/nowhere");
    // The row passes with only the three fields of complete set; nothing else on the page is
    // required.
    QTest::newRow("complete, unlock key empty") << complete << QList<int>{} << QString();
    QTest::newRow("package before drive config")
        << changed(complete, { { "ProductizeSSD_lineEditMFPPackage", "{dir}/gone.mfp" },
                               { "ProductizeSSD_lineEditDriveConfig", "{dir}/gone.cfg" } })
        << QList<int>{} << missingFile("{dir}/gone.mfp", "MFP Package");
    QTest::newRow("drive config before identify data")
        << changed(complete, { { "ProductizeSSD_lineEditDriveConfig", "{dir}/gone.cfg" },
                               { "ProductizeSSD_lineEditIdentifyData", "{dir}/gone.bin" } })
        << QList<int>{} << missingFile("{dir}/gone.cfg", "Drive Config");
    QTest::newRow("identify data before log folder")
        << changed(complete, { { "ProductizeSSD_lineEditIdentifyData", "{dir}/id511.bin" },
                               { "ProductizeSSD_lineEditLogFolder", "{dir}/nowhere" } })
        << QList<int>{} << wrongSize("{dir}/id511.bin", 511);
}

void TestArgumentChecks::fwUpdate_data()
{
    addColumns();
    QTest::newRow("missing firmware") << QVariantMap{ { "FWUPdate_lineEditLogFolder", "{dir}/logs" } } << QList<int>{}
                                      << missingFile(QString(), "Tarvex File");
    // With every field empty, the firmware file is reported before the log folder.
    QTest::newRow("firmware before log folder") << QVariantMap{} << QList<int>{} << missingFile(QString(), "Tarvex File");
    QTest::newRow("missing log folder") << QVariantMap{ { "FWUPdate_lineEditTarvexFilename", "{dir}/fw.ffp" } }
                                        << QList<int>{} << missingFolder(QString());
    QTest::newRow("complete") << QVariantMap{ { "FWUPdate_lineEditTarvexFilename", "{dir}/fw.ffp" }, { "FWUPdate_lineEditLogFolder", "{dir}/logs" } }
                              << QList<int>{} << QString();
}

void TestArgumentChecks::mst_data()
{
    addColumns();
    QTest::newRow("missing log folder") << QVariantMap{ { "MST_lineEditLogFolder", "{dir}/nowhere" } } << QList<int>{}
                                        << missingFolder("{dir}/nowhere");
    // Passes with only a log folder, so no operation choice is required on this page.
    QTest::newRow("no operation is not checked") << QVariantMap{ { "MST_lineEditLogFolder", "{dir}/logs" } }
                                                 << QList<int>{} << QString();
}

void TestArgumentChecks::downloadMfb_data()
{
    addColumns();
    QTest::newRow("missing package") << QVariantMap{ { "DownloadMFB_lineEditDriveConfig", "{dir}/drive.driveconfig" } }
                                     << QList<int>{} << missingFile(QString(), "MFP Package");
    // The package is reported even though the drive config is empty too.
    QTest::newRow("package before drive config")
        << QVariantMap{ { "DownloadMFB_lineEditMFPPackage", "{dir}/gone.mfp" }, { "DownloadMFB_lineEditLogFolder", "{dir}/logs" } }
        << QList<int>{} << missingFile("{dir}/gone.mfp", "MFP Package");
    QTest::newRow("missing drive config") << QVariantMap{ { "DownloadMFB_lineEditMFPPackage", "{dir}/pkg.mfp" } }
                                          << QList<int>{} << missingFile(QString(), "Drive Config");
    QTest::newRow("missing log folder")
        << QVariantMap{ { "DownloadMFB_lineEditMFPPackage", "{dir}/pkg.mfp" }, { "DownloadMFB_lineEditDriveConfig", "{dir}/drive.driveconfig" } }
        << QList<int>{} << missingFolder(QString());
    QTest::newRow("complete")
        << QVariantMap{ { "DownloadMFB_lineEditMFPPackage", "{dir}/pkg.mfp" }, { "DownloadMFB_lineEditDriveConfig", "{dir}/drive.driveconfig" }, { "DownloadMFB_lineEditLogFolder", "{dir}/logs" } }
        << QList<int>{} << QString();
}

void TestArgumentChecks::flashTest_data()
{
    addColumns();
    const QVariantMap complete{ { "FlashTest_lineEditBlockNo", "12" },
                                { "FlashTest_lineEditMFPPackage", "{dir}/pkg.mfp" },
                                { "FlashTest_lineEditDriveConfig", "{dir}/drive.driveconfig" },
                                { "FlashTest_lineEditLogFolder", "{dir}/logs" } };
    auto with = [&complete](const char* name, const QString& value) {
        QVariantMap fields = complete;
        fields.insert(QLatin1String(name), value);
        return fields;
    };
    // An empty block number is checked before any file or folder.
    QTest::newRow("empty block number comes first") << QVariantMap{} << QList<int>{}
                                                    << "Please specify Block Number.";
    // The block number stands on the tool's command line without quotes.
    const QString notOneArgument = QStringLiteral("Please specify Block Number without spaces or double quotes.");
    // Blanks alone get the one-argument message, not the empty one.
    QTest::newRow("block number of blanks") << with("FlashTest_lineEditBlockNo", "   ") << QList<int>{}
                                            << notOneArgument;
    QTest::newRow("two block numbers") << with("FlashTest_lineEditBlockNo", "12 13") << QList<int>{}
                                       << notOneArgument;
    QTest::newRow("block number with a double quote") << with("FlashTest_lineEditBlockNo", "12\"") << QList<int>{}
                                                      << notOneArgument;
    // A tab inside the number fails like a space, ahead of the missing package.
    QTest::newRow("block number before the files")
        << changed(complete, { { "FlashTest_lineEditBlockNo", "1\t2" }, { "FlashTest_lineEditMFPPackage", "{dir}/gone" } })
        << QList<int>{} << notOneArgument;
    QTest::newRow("missing package") << with("FlashTest_lineEditMFPPackage", "{dir}/gone") << QList<int>{}
                                     << missingFile("{dir}/gone", "MFP Package");
    QTest::newRow("missing drive config") << with("FlashTest_lineEditDriveConfig", "{dir}/gone") << QList<int>{}
                                          << missingFile("{dir}/gone", "Drive Config");
    QTest::newRow("missing log folder") << with("FlashTest_lineEditLogFolder", "{dir}/gone") << QList<int>{}
                                        << missingFolder("{dir}/gone");
    QTest::newRow("complete") << complete << QList<int>{} << QString();
    QTest::newRow("package before drive config")
        << changed(complete, { { "FlashTest_lineEditMFPPackage", "{dir}/gone.mfp" },
                               { "FlashTest_lineEditDriveConfig", "{dir}/gone.cfg" } })
        << QList<int>{} << missingFile("{dir}/gone.mfp", "MFP Package");
    QTest::newRow("drive config before log folder")
        << changed(complete, { { "FlashTest_lineEditDriveConfig", "{dir}/gone.cfg" },
                               { "FlashTest_lineEditLogFolder", "{dir}/gone" } })
        << QList<int>{} << missingFile("{dir}/gone.cfg", "Drive Config");
}

void TestArgumentChecks::secureErase_data()
{
    addColumns();
    // The erase mode is checked first, even with a valid log folder.
    QTest::newRow("no mode") << QVariantMap{ { "SecureErase_lineEditLogFolder", "{dir}/logs" } } << QList<int>{}
                             << "Please select one of 'Normal' or 'Enhanced' for the Erase Mode.";
    QTest::newRow("missing log folder") << QVariantMap{ { "SecureErase_radioButtonModeNormal", true } } << QList<int>{}
                                        << missingFolder(QString());
    // Normal mode passes without a drive config; only Enhanced checks it.
    QTest::newRow("normal without drive config")
        << QVariantMap{ { "SecureErase_radioButtonModeNormal", true }, { "SecureErase_lineEditLogFolder", "{dir}/logs" } }
        << QList<int>{} << QString();
    QTest::newRow("enhanced with missing drive config")
        << QVariantMap{ { "SecureErase_radioButtonModeEnhanced", true }, { "SecureErase_lineEditLogFolder", "{dir}/logs" }, { "SecureErase_lineEditDriveConfig", "{dir}/gone" } }
        << QList<int>{} << missingFile("{dir}/gone", "Drive Config");
    QTest::newRow("enhanced with drive config")
        << QVariantMap{ { "SecureErase_radioButtonModeEnhanced", true }, { "SecureErase_lineEditLogFolder", "{dir}/logs" }, { "SecureErase_lineEditDriveConfig", "{dir}/drive.driveconfig" } }
        << QList<int>{} << QString();
    QTest::newRow("mode before log folder") << QVariantMap{} << QList<int>{}
                                            << "Please select one of 'Normal' or 'Enhanced' for the Erase Mode.";
    // A missing log folder is reported before a missing drive config in Normal mode.
    QTest::newRow("log folder before drive config")
        << QVariantMap{ { "SecureErase_radioButtonModeNormal", true }, { "SecureErase_lineEditLogFolder", "{dir}/nowhere" }, { "SecureErase_lineEditDriveConfig", "{dir}/gone" } }
        << QList<int>{} << missingFolder("{dir}/nowhere");
}

void TestArgumentChecks::clearSmart_data()
{
    addColumns();
    QTest::newRow("missing log folder") << QVariantMap{} << QList<int>{} << missingFolder(QString());
    QTest::newRow("complete") << QVariantMap{ { "ClearSmart_lineEditLogFolder", "{dir}/logs" } } << QList<int>{}
                              << QString();
}

void TestArgumentChecks::displayCdu_data()
{
    addColumns();
    const QString oneDrive = QStringLiteral("Please select exactly one drive to query for CDU data");
    // The mode is checked before the number of ticked drives. The expected text lacks a closing
    // quote after Translated, as the check's wording does.
    QTest::newRow("no mode, two drives") << QVariantMap{} << QList<int>{ 0, 1 }
                                         << "Please select one of 'Raw' or 'Translated.";
    QTest::newRow("raw, no drive") << QVariantMap{ { "DisplayCdu_radioButtonModeRaw", true } } << QList<int>{}
                                   << oneDrive;
    // One ticked row passes, whichever row it is; row 31 is used here.
    QTest::newRow("raw, one drive") << QVariantMap{ { "DisplayCdu_radioButtonModeRaw", true } } << QList<int>{ 31 }
                                    << QString();
    QTest::newRow("translated, two drives") << QVariantMap{ { "DisplayCdu_radioButtonModeTranslated", true } }
                                            << QList<int>{ 4, 9 } << oneDrive;
    // A missing log folder passes on this page.
    QTest::newRow("log folder never checked")
        << QVariantMap{ { "DisplayCdu_radioButtonModeTranslated", true }, { "DisplayCdu_lineEditLogFolder", "{dir}/gone" } }
        << QList<int>{ 4 } << QString();
}

void TestArgumentChecks::readFlashId_data()
{
    addColumns();
    QTest::newRow("missing log folder") << QVariantMap{ { "ReadFlashID_lineEditLogFolder", "{dir}/gone" } }
                                        << QList<int>{} << missingFolder("{dir}/gone");
    QTest::newRow("complete") << QVariantMap{ { "ReadFlashID_lineEditLogFolder", "{dir}/logs" } } << QList<int>{}
                              << QString();
}

void TestArgumentChecks::tcgOpal_data()
{
    addColumns();
    QTest::newRow("missing provisioning file") << QVariantMap{ { "TCGProvision_lineEditLogFolder", "{dir}/logs" } }
                                               << QList<int>{} << missingFile(QString(), "TCG File");
    QTest::newRow("provisioning file before log folder") << QVariantMap{} << QList<int>{}
                                                         << missingFile(QString(), "TCG File");
    QTest::newRow("missing log folder") << QVariantMap{ { "TCGProvision_lineEditTCGFileName", "{dir}/tcg.prov" } }
                                        << QList<int>{} << missingFolder(QString());
    QTest::newRow("complete")
        << QVariantMap{ { "TCGProvision_lineEditTCGFileName", "{dir}/tcg.prov" }, { "TCGProvision_lineEditLogFolder", "{dir}/logs" } }
        << QList<int>{} << QString();
}

void TestArgumentChecks::psidPin_data()
{
    addColumns();
    // Text put into the PIN field with its input mask removed; when it is empty, the field keeps
    // what the fields column put there.
    QTest::addColumn<QString>("unmaskedPin");

    const QString pinMessage = QStringLiteral("PIN requires exactly 64 hex digits");
    // The set-PIN choices with a valid log folder but no PIN field.
    const QVariantMap setPin{ { "PIN_lineEditLogFolder", "{dir}/logs" }, { "PIN_radioButtonSetPIN", true },
                              { "PIN_radioButtonPINVerify", true } };
    auto withPin = [&setPin](const QString& pin) {
        QVariantMap fields = setPin;
        fields.insert(QStringLiteral("PIN_lineEditPINHexData"), pin);
        return fields;
    };

    // With nothing at all given, the log folder is the first check.
    QTest::newRow("log folder comes first") << QVariantMap{} << QList<int>{} << missingFolder(QString()) << QString();
    QTest::newRow("no instruction") << QVariantMap{ { "PIN_lineEditLogFolder", "{dir}/logs" } } << QList<int>{}
                                    << "No instruction selected" << QString();
    // 32 pairs, 64 digits, pass; 31 pairs, 62 digits, fail.
    QTest::newRow("32 groups") << withPin(hexPairs(32)) << QList<int>{} << QString() << QString();
    QTest::newRow("31 groups") << withPin(hexPairs(31)) << QList<int>{} << pinMessage << QString();
    // No PIN field set, so the field holds whatever the page starts with.
    QTest::newRow("nothing typed") << setPin << QList<int>{} << pinMessage << QString();
    // Every '0' becomes "0-:g", adding non-hex characters and lower case around the same 64
    // digits; the check still passes.
    QTest::newRow("digits between other characters") << setPin << QList<int>{} << QString()
                                                     << hexPairs(32).toLower().replace(QLatin1String("0"), QLatin1String("0-:g"));
    // 65 hex digits fail, so the count must be 64 exactly.
    QTest::newRow("65 digits without the mask") << setPin << QList<int>{} << pinMessage << hexPairs(32) + "f";
    QVariantMap noOperation = withPin(hexPairs(32));
    // Removing the verify choice leaves a valid PIN with no operation chosen.
    noOperation.remove(QStringLiteral("PIN_radioButtonPINVerify"));
    QTest::newRow("no operation") << noOperation << QList<int>{} << "Set PIN Operation not selected" << QString();
    QVariantMap shortPinNoOperation = withPin(hexPairs(31));
    shortPinNoOperation.remove(QStringLiteral("PIN_radioButtonPINVerify"));
    // A short PIN is reported before the missing operation.
    QTest::newRow("PIN digits before the operation") << shortPinNoOperation << QList<int>{} << pinMessage << QString();
    QVariantMap generate = noOperation;
    // Choosing Generate instead of Verify satisfies the operation check.
    generate.insert(QStringLiteral("PIN_radioButtonPINGenerate"), true);
    QTest::newRow("generate") << generate << QList<int>{} << QString() << QString();

    const QVariantMap random{ { "PIN_lineEditLogFolder", "{dir}/logs" }, { "PIN_radioButtonRandomData", true } };
    QVariantMap toFile = random;
    toFile.insert(QStringLiteral("PIN_lineEditOutputFile"), "{dir}/random.txt");
    // An output file without a chosen format fails.
    QTest::newRow("random data to a file without format") << toFile << QList<int>{}
                                                          << "Random data file format not selected" << QString();
    QVariantMap toRawFile = toFile;
    toRawFile.insert(QStringLiteral("PIN_radioButtonOutputFormat_Raw"), true);
    QTest::newRow("random data to a raw file") << toRawFile << QList<int>{} << QString() << QString();
    // With no output file, no format is needed.
    QTest::newRow("random data without a file") << random << QList<int>{} << QString() << QString();
    QVariantMap toFileNoFolder = toFile;
    toFileNoFolder.insert(QStringLiteral("PIN_lineEditLogFolder"), "{dir}/nowhere");
    // The log folder is checked before the file format.
    QTest::newRow("log folder before the file format") << toFileNoFolder << QList<int>{}
                                                       << missingFolder("{dir}/nowhere") << QString();
    QVariantMap setPinNoFolder = withPin(hexPairs(31));
    setPinNoFolder.insert(QStringLiteral("PIN_lineEditLogFolder"), "{dir}/nowhere");
    // The log folder is also checked before the PIN digits.
    QTest::newRow("log folder before the PIN") << setPinNoFolder << QList<int>{}
                                               << missingFolder("{dir}/nowhere") << QString();
}

void TestArgumentChecks::psidPin()
{
    QFETCH(QString, unmaskedPin);
    runCheck(FunctionSetPSIDPin, [&unmaskedPin](MainWindow& window) {
        // The form's mask lets only hex pairs in; without it any text reaches the check.
        if (!unmaskedPin.isEmpty()) {
            // Clearing the mask first lets setText put the text in as is.
            window.ui->PIN_lineEditPINHexData->setInputMask(QString());
            window.ui->PIN_lineEditPINHexData->setText(unmaskedPin);
        }
    });
}

void TestArgumentChecks::noFunctionChosen()
{
    MainWindow window;
    // With -1 chosen, checkArguments returns no message at all.
    chooseFunction(window, -1);
    QCOMPARE(ProcessManager::checkArguments(&window), QString());
}

KESTREL_TEST_MAIN(TestArgumentChecks)
#include "tst_argumentchecks.moc"
