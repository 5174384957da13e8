/*
 * Tests the "..." buttons beside the path fields of the function pages. Each button is found by
 * object name and clicked. Its file dialog is answered by a ModalAnswerer, which records the
 * dialog's caption, filters, default suffix, modes and starting folder. Each test first cancels
 * the dialog and checks that no field changed. It then picks a path and compares the whole map of
 * field texts, so a write to any other field shows up.
 */
#include "mainwindow.h"
#include "testmain.h"
#include "ui_mainwindow.h"

#include "modalanswerer.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

// The "..." buttons of the function pages: each opens its dialog with its
// own caption, filter and mode and fills only the field beside it.
class TestChoosers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fileChoosers_data();
    void fileChoosers();
    void folderChoosers_data();
    void folderChoosers();
    void suffixOnlyWhenNoneTyped_data();
    void suffixOnlyWhenNoneTyped();

private:
    QMap<QString, QString> fieldTexts() const;
    void press(const QString& button, ModalAnswerer& answerer);
    void cancelLeavesTheFields(const QString& button);

    QTemporaryDir* dir = nullptr;
    MainWindow* window = nullptr;
};

void TestChoosers::init()
{
    dir = new QTemporaryDir;
    // Relative paths resolve inside the temporary folder for the length of the test.
    QDir::setCurrent(dir->path());
    QVERIFY(QDir(dir->path()).mkpath("fields"));
    QVERIFY(QDir(dir->path()).mkpath("logs"));
    window = new MainWindow;
    // Every field starts with a path into a folder of its own, so that a
    // dialog opened there instead of at its own default shows.
    for (QLineEdit* edit : window->ui->stackedWidgetArguments->findChildren<QLineEdit*>()) {
        // Line edits named with a qt_ prefix belong to Qt's own widgets, not to the pages, and
        // keep their text.
        if (!edit->objectName().startsWith(QLatin1String("qt_")))
            edit->setText(QDir(dir->path()).filePath("fields/" + edit->objectName()));
    }
}

void TestChoosers::cleanup()
{
    // The window goes first, then the working directory moves off the folder, so the folder being
    // removed is not in use.
    delete window;
    window = nullptr;
    QDir::setCurrent(QDir::tempPath());
    delete dir;
    dir = nullptr;
}

QMap<QString, QString> TestChoosers::fieldTexts() const
{
    QMap<QString, QString> texts;
    // All line edits are included, so the map changes if any of them does.
    for (QLineEdit* edit : window->ui->stackedWidgetArguments->findChildren<QLineEdit*>())
        texts.insert(edit->objectName(), edit->text());
    return texts;
}

// Cancelling the button's dialog changes no field.
void TestChoosers::cancelLeavesTheFields(const QString& button)
{
    const QMap<QString, QString> before = fieldTexts();
    ModalAnswerer answerer;
    // Every dialog the button opens is cancelled; exactly one must open.
    answerer.thenReject();
    press(button, answerer);
    QCOMPARE(answerer.fileDialogs.size(), 1);
    QCOMPARE(fieldTexts(), before);
}

void TestChoosers::press(const QString& button, ModalAnswerer& answerer)
{
    QPushButton* pushButton = window->findChild<QPushButton*>(button);
    // A failed check here returns only from this helper; callers must stop on
    // QTest::currentTestFailed.
    QVERIFY2(pushButton, qPrintable(button));
    pushButton->click();
    QVERIFY2(answerer.unexpected.isEmpty(), qPrintable(answerer.unexpected.join("; ")));
    // Nothing left pending means the click opened the dialog and used the queued answer before
    // returning.
    QCOMPARE(answerer.pending(), 0);
}

void TestChoosers::fileChoosers_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("suffix");

    const QString driveConfig = "DriveConfig Files(*.driveconfig *.edriveconfig)";
    const QString mfp = "Manufacturing Package Files(*.mfp)";
    // Rows made here are open mode with no default suffix; the two save rows below are written out
    // with a "bin" suffix.
    auto open = [](const char* button, const char* field, const QString& caption,
                   const QString& filter) {
        QTest::newRow(button) << button << field << false << caption << filter << QString();
    };
    open("ProcessSSD_pushButtonDriveConfigFilename", "ProcessSSD_lineEditDriveConfig", "Select DriveConfig File", driveConfig);
    open("ProductizeSSD_pushButtonDriveConfigFilename", "ProductizeSSD_lineEditDriveConfig", "Select DriveConfig File", driveConfig);
    open("DownloadMFB_pushButtonDriveConfigFilename", "DownloadMFB_lineEditDriveConfig", "Select DriveConfig File", driveConfig);
    open("FlashTest_pushButtonDriveConfigFilename", "FlashTest_lineEditDriveConfig", "Select DriveConfig File", driveConfig);
    open("SecureErase_pushButtonDriveConfigFilename", "SecureErase_lineEditDriveConfig", "Select DriveConfig File", driveConfig);
    open("ProcessSSD_pushButtonMFPPackage", "ProcessSSD_lineEditMFPPackage", "Select MFP File", mfp);
    open("ProductizeSSD_pushButtonMFPPackage", "ProductizeSSD_lineEditMFPPackage", "Select MFP File", mfp);
    open("DownloadMFB_pushButtonMFPPackage", "DownloadMFB_lineEditMFPPackage", "Select MFP File", mfp);
    open("FlashTest_pushButtonMFPPackage", "FlashTest_lineEditMFPPackage", "Select MFP File", mfp);
    open("FWUPdate_pushButtonTarvexFilename", "FWUPdate_lineEditTarvexFilename", "Select Tarvex Package File", "Tarvex Files(*.ffp *.vic)");
    open("ProcessSSD_pushButtonIdentifyData", "ProcessSSD_lineEditIdentifyData", "Select Identify Data File", "*");
    open("ProductizeSSD_pushButtonIdentifyData", "ProductizeSSD_lineEditIdentifyData", "Select Identify Data File", "*");
    open("ProcessSSD_pushButtonEEPROM", "ProcessSSD_lineEditEEPROM", "Select EEPROM binary", "*.*");
    open("ProcessSSD_pushButtonTCGFile", "ProcessSSD_lineEditTCGFile", "Select TCG Provisioning File", "*.*");
    open("TCGProvision_pushButtonTCGFilename", "TCGProvision_lineEditTCGFileName", "Select TCG Provisioning File", "*.*");
    QTest::newRow("Logs_pushButtonDestinationFilename")
        << "Logs_pushButtonDestinationFilename" << "Logs_lineEditDestinationFilename" << true
        << "Select Destination Filename" << "Log Files(*.bin)" << "bin";
    QTest::newRow("PIN_pushButtonOutputFile")
        << "PIN_pushButtonOutputFile" << "PIN_lineEditOutputFile" << true
        << "Select Destination Filename" << "Log Files(*.bin)" << "bin";
}

void TestChoosers::fileChoosers()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(bool, save);
    QFETCH(QString, caption);
    QFETCH(QString, filter);
    QFETCH(QString, suffix);

    const QMap<QString, QString> before = fieldTexts();
    cancelLeavesTheFields(button);
    // A failure in the helper does not end this function, so it is checked here before the second
    // dialog.
    if (QTest::currentTestFailed())
        return;

    ModalAnswerer answerer;
    // A name that does not exist is accepted in either mode.
    answerer.thenChooseFile(QDir(dir->path()).filePath("picked"));
    press(button, answerer);
    QCOMPARE(answerer.fileDialogs.size(), 1);
    const ModalAnswerer::FileDialogSeen& seen = answerer.fileDialogs.first();
    QCOMPARE(seen.caption, caption);
    QCOMPARE(seen.nameFilters, QStringList{ filter });
    QCOMPARE(seen.defaultSuffix, suffix);
    QCOMPARE(seen.acceptMode, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    QCOMPARE(seen.fileMode, QFileDialog::AnyFile);
    // Proves the dialog did not start in the folder of the path already in the field.
    QVERIFY(seen.directory != QDir(dir->path()).filePath("fields"));

    QMap<QString, QString> expected = before;
    // Save dialogs add the default suffix to the picked name, so "picked" becomes "picked.bin";
    // open dialogs keep it as picked.
    expected[field] = QDir(dir->path()).filePath(save ? "picked.bin" : "picked");
    QCOMPARE(fieldTexts(), expected);
}

void TestChoosers::folderChoosers_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    for (const char* page : { "Logs", "ProcessSSD", "ProductizeSSD", "FWUPdate", "DownloadMFB",
                              "FlashTest", "SecureErase", "ClearSmart", "DisplayCdu", "ReadFlashID",
                              "TCGProvision", "PIN" }) {
        // Each of these pages names its button and field from the page name, such as
        // Logs_pushButtonLogFolder.
        QTest::newRow(page) << QStringLiteral("%1_pushButtonLogFolder").arg(page)
                            << QStringLiteral("%1_lineEditLogFolder").arg(page);
    }
    // This page's button name does not follow that pattern, so its row is written out.
    QTest::newRow("MST") << "MST_pushButtonLoFolder" << "MST_lineEditLogFolder";
}

void TestChoosers::folderChoosers()
{
    QFETCH(QString, button);
    QFETCH(QString, field);

    const QMap<QString, QString> before = fieldTexts();
    cancelLeavesTheFields(button);
    if (QTest::currentTestFailed())
        return;

    ModalAnswerer answerer;
    const QString logs = QDir(dir->path()).filePath("logs");
    answerer.thenChooseFile(logs);
    press(button, answerer);
    QCOMPARE(answerer.fileDialogs.size(), 1);
    const ModalAnswerer::FileDialogSeen& seen = answerer.fileDialogs.first();
    QCOMPARE(seen.caption, QStringLiteral("Select Log File Folder"));
    QCOMPARE(seen.fileMode, QFileDialog::Directory);
    // Only folders are offered, and the chosen folder goes into the field as picked.
    QVERIFY(seen.showDirsOnly);
    QVERIFY(seen.directory != QDir(dir->path()).filePath("fields"));

    QMap<QString, QString> expected = before;
    expected[field] = logs;
    QCOMPARE(fieldTexts(), expected);
}

void TestChoosers::suffixOnlyWhenNoneTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("field");
    // The suffix is added only when the name has none: "bundle1" becomes "bundle1.bin", while
    // "bundle1.dat" and "bundle1.bin" stay as typed.
    QTest::newRow("no suffix") << "bundle1" << "bundle1.bin";
    QTest::newRow("own suffix") << "bundle1.dat" << "bundle1.dat";
    QTest::newRow("the suffix") << "bundle1.bin" << "bundle1.bin";
}

void TestChoosers::suffixOnlyWhenNoneTyped()
{
    QFETCH(QString, typed);
    QFETCH(QString, field);
    ModalAnswerer answerer;
    answerer.thenChooseFile(QDir(dir->path()).filePath(typed));
    press("Logs_pushButtonDestinationFilename", answerer);
    QCOMPARE(window->ui->Logs_lineEditDestinationFilename->text(), QDir(dir->path()).filePath(field));
}

KESTREL_TEST_MAIN(TestChoosers)
#include "tst_choosers.moc"
