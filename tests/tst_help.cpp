/*
 * Checks the help texts that the form carries as tooltips and how they reach the explanation pane.
 * Data-driven slots find widgets by object name, parse each tooltip into a QTextDocument, and
 * compare headings, sentences, weights, point sizes, tables, numbered lists and alignment. Other
 * slots send synthetic help events, emit the function combo box's highlighted signal or move the
 * focus, then read the pane, the tooltip popup or the window title. Each slot builds its own
 * MainWindow, and init hides any popup left by the previous case so that popup checks start from
 * nothing.
 */
#include "mainwindow.h"
#include "testmain.h"
#include "ui_mainwindow.h"

#include "kestreltypes.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QToolTip>
#include <QtTest>

#include <memory>

// The help texts of the form and how they reach the explanation pane: help
// events on watched widgets, the open function list, and the title refresh
// when a watched widget loses the focus.
class TestHelp : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void generalHintAtStart();
    void helpTexts_data();
    void helpTexts();
    void noHelpText_data();
    void noHelpText();
    void everyRichTextIsTenPointNormalOrDemiBold();
    void functionList();
    void logsTable();
    void numberedLists_data();
    void numberedLists();
    void wwnFormatLinesCentredAndBold();
    void helpEvents_data();
    void helpEvents();
    void highlightedEntry_data();
    void highlightedEntry();
    void openFunctionListFollowsTheKeyboard();
    void focusOutRefreshesTheTitle();
    void typingMarksTheTitleOnceTheFocusMoves();
};

namespace {
// The general hint the pane shows at start; highlightedEntry expects it back when an index has no
// entry.
const QString HintText = QStringLiteral(
    "To see a brief description for any of the configuration settings and possible valid options "
    "please move your mouse over the item of interest.");
// The stacked widget's own text, which the pane shows for pages and labels that carry none of
// their own, as in the TCG_OPAL and PSID cases of helpEvents.
const QString StackText = QStringLiteral("Use (printable) hexadecimal formatting in the output file.");
// A marker compared by value in the data columns, meaning the pane must not change; it is never
// expected as pane text.
const QString Unchanged = QStringLiteral("<pane unchanged>");

// The widgets that the session manager watches besides the four that the
// window watches itself: every page, and every combo box, line edit and radio
// button under the stack. Installing the filter twice is harmless.
void watchPages(MainWindow& window)
{
    // Pages are watched as well as their fields, so that a help event climbing from an empty spot
    // or a text-less label can be met by the filter at the page.
    QStackedWidget* stack = window.ui->stackedWidgetArguments;
    for (int i = 0; i < stack->count(); ++i)
        stack->widget(i)->installEventFilter(&window.myEventFilter);
    for (QComboBox* w : stack->findChildren<QComboBox*>())
        w->installEventFilter(&window.myEventFilter);
    for (QLineEdit* w : stack->findChildren<QLineEdit*>())
        w->installEventFilter(&window.myEventFilter);
    for (QRadioButton* w : stack->findChildren<QRadioButton*>())
        w->installEventFilter(&window.myEventFilter);
}

// A help event as the toolkit makes it when the pointer rests: sent to the
// deepest widget under the pointer, from where QApplication carries it up
// the parents until one accepts it.
void restPointer(QWidget* widget, const QPoint& pos)
{
    QWidget* target = widget;
    QPoint local = pos;
    // childAt returns the deepest visible child at pos, and pos is converted into that child's
    // coordinates; with no child there, the widget itself gets the event at pos unchanged.
    if (QWidget* child = widget->childAt(pos)) {
        local = child->mapFrom(widget, pos);
        target = child;
    }
    QHelpEvent event(QEvent::ToolTip, local, target->mapToGlobal(local));
    // sendEvent delivers synchronously, so the pane and the popup can be read as soon as it
    // returns.
    QApplication::sendEvent(target, &event);
}

// Plain tooltips go through setPlainText so their characters are not parsed as markup; the caller
// owns the document through the returned pointer.
std::unique_ptr<QTextDocument> document(const QString& text)
{
    std::unique_ptr<QTextDocument> doc(new QTextDocument);
    if (Qt::mightBeRichText(text))
        doc->setHtml(text);
    else
        doc->setPlainText(text);
    return doc;
}

QList<QTextBlock> nonEmptyBlocks(const QTextDocument& doc)
{
    QList<QTextBlock> blocks;
    // Blocks of blanks alone are skipped, so the list keeps document order without the empty
    // paragraphs that separate headings from text.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (!b.text().trimmed().isEmpty())
            blocks << b;
    }
    return blocks;
}

// True only if the block has at least one non-blank fragment and every non-blank fragment has the
// given weight. Blank fragments are ignored, so a block of blanks alone yields false, and a
// heading check cannot pass on an empty first paragraph.
bool allFragmentsWeigh(const QTextBlock& block, int weight)
{
    bool any = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().text().trimmed().isEmpty())
            continue;
        any = true;
        if (it.fragment().charFormat().fontWeight() != weight)
            return false;
    }
    return any;
}

// Searches depth first: each child frame is tested as a table before its own children are
// searched, and null comes back when no frame below is a table.
QTextTable* firstTable(QTextFrame* frame)
{
    for (QTextFrame* child : frame->childFrames()) {
        if (QTextTable* table = qobject_cast<QTextTable*>(child))
            return table;
        if (QTextTable* table = firstTable(child))
            return table;
    }
    return nullptr;
}

QString paneText(MainWindow& window)
{
    return window.ui->textExplanation->toPlainText();
}

// Sets the index and emits activated as a user choice would, because setCurrentIndex alone does
// not emit activated and the page switch follows that signal.
void showFunction(MainWindow& window, int function)
{
    QComboBox* combo = window.ui->comboBoxFunction;
    combo->setCurrentIndex(function);
    emit combo->activated(function);
}
}

// Runs before every case, each data row included; the popup may close after a delay, so its
// disappearance is polled.
void TestHelp::init()
{
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
}

// The pane starts with the hint in normal weight and at 10 points, judged by its first block.
void TestHelp::generalHintAtStart()
{
    MainWindow window;
    QTextDocument* doc = window.ui->textExplanation->document();
    QCOMPARE(doc->toPlainText(), HintText);
    QVERIFY(allFragmentsWeigh(doc->begin(), QFont::Normal));
    QCOMPARE(doc->begin().charFormat().fontPointSize(), 10.0);
}

// Each text by its heading (first paragraph, bold, followed by an empty
// paragraph), by its key sentences and by its kind.
void TestHelp::helpTexts_data()
{
    // widget is an object name, and an empty heading means the first paragraph must not be wholly
    // bold. Every entry of sentences must occur in the text, and rich says whether
    // Qt::mightBeRichText should hold; a plain text must equal the sentences joined by single
    // blanks.
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QStringList>("sentences");
    QTest::addColumn<bool>("rich");

    // Sentence sets shared by several widgets, so a shared text is checked everywhere it appears.
    const QStringList logFolder{ "The plain text file to save the output and error messages to.",
                                 "See Kestrel Utilities User Manual - Section 4.3 for more details on options and layout information." };
    const QStringList driveConfig{ "The Drive configuration file (*.driveconfig) to be used for this instance.",
                                   "This configuration file was created previously using the TL_OEM_PackageManager as described in Kestrel Utilities User Manual." };
    const QStringList mfp{ "The filename for the manufacturing Firmware Package (*.MFP) to use for processing.",
                           "This package was created previously using the TL_OEM_PackageManager as described in Kestrel Utilities User Manual." };
    const QString serialBlock = "The serial number to assign to this device in the final stages of the drive’s manufacturing process.";
    const QString serialMax = "As described in the Diagnostic specification document, this field is a maximum of 20 characters.";
    const QString wwnBlock = "The World Wide Name to assign to this device in the final stages of the drive’s manufacturing process.";
    const QString wwnFormat = "5 + 6 Nibble OUI + 9 Nibbles of Unique ID = 16 Nibbles";
    const QString wwnNote = "When assigning World Wide Names for SAS drives, four sequential numbers should be allocated for each manufactured drive.";

    QTest::newRow("Start button") << "pushButtonStart" << "Start Button"
                                  << QStringList{ "Starts or terminates processing of the selected drives." } << true;
    // The stacked widget has help text but no heading, so its first paragraph must not be all
    // bold.
    QTest::newRow("stack") << "stackedWidgetArguments" << "" << QStringList{ StackText } << true;
    QTest::newRow("drive table") << "tableWidget" << "Drives Table"
        << QStringList{ "Specify parameters and select the drives that you would like to process.",
                        "Select Column: Enable check mark to select the drive for processing.",
                        "Port ID: Linux node name for the target device (i.e. /dev/sgxxx) or the SCSI bus designation (e.g. 1:0:0:1).",
                        "Current Task: Status message of the current task being processed or the result of the operation.",
                        "Log (Magnifier Icon): Click to view log of the process for that drive.",
                        "Serial No: (Only If applicable to the selected function)", serialBlock, serialMax,
                        "WWN: (Only If applicable to the selected function)", wwnBlock, wwnFormat, "512AB23000CDFF0A",
                        "NOTE: " + wwnNote, "WWN numbers have to be incremented by four for every drive manufactured." }
        << true;

    // Page rows need their heading and key sentences; the rows of fields and buttons further down
    // have no heading.
    QTest::newRow("LOGS page") << "pageLogs" << "LOGS"
        << QStringList{ "This command can be used if the user wishes to collect logs stored on the drive.",
                        "The following log files are available for extraction by the -LOGS command:" } << true;
    QTest::newRow("PROCESS_SSD page") << "pageProcessSSD" << "PROCESS_SSD"
        << QStringList{ "This command instructs TL_Kestrel to perform the complete manufacturing process on the specified SSD device." } << true;
    QTest::newRow("PRODUCTIZE_SSD page") << "pageProductizeSSD" << "PRODUCTIZE_SSD"
        << QStringList{ "The following tasks are performed with this call:",
                        "Set diagnostics unlock key to be used for this point onward.",
                        "Tessaline strongly recommends the drive manufacturer to set a value for this field prior to shipment to their customers for security reasons.",
                        "Update the tarvex.", "Set the Serial No. of the device.",
                        "Set the World Wide Name (WWN) of the device." } << true;
    // Only two words are required of the FW_UPDATE page, which functionList ties to the function
    // list's FW_UPDATE entry.
    QTest::newRow("FW_UPDATE page") << "pageFWUpdate" << "FW_UPDATE" << QStringList{ "firmware", "tarvex" } << true;
    QTest::newRow("MST page") << "pageMST" << "MST"
        << QStringList{ "This command controls the Manufacturing Self Test (MST) supported by the firmware.",
                        "The purpose of this firmware feature is to allow large number of drives to be tested without having a dedicated SATA connection to a host PC.",
                        "The normal procedure for using the Kestrel Utilities to manage the MST process is as follows:",
                        "Start an instance of MST using the desired parameters.",
                        "Issue a –COMPLETE command to the drive" } << true;
    QTest::newRow("DOWNLOAD_MFB page") << "pageDownloadMFB" << "DOWNLOAD_MFB"
        << QStringList{ "This command instructs TL_Kestrel to perform the manufacturing process only up to the MFB download step on the specified SSD device.",
                        "There are situations where there is a need for the MFB to be placed on a device" } << true;
    QTest::newRow("FLASH_TEST page") << "pageFlashTest" << "FLASH_TEST"
        << QStringList{ "This command instructs TL_Kestrel to perform flash test on the specified SSD device." } << true;
    QTest::newRow("SECURE_ERASE page") << "pageSecureErase" << "SECURE_ERASE"
        << QStringList{ "This command instructs TL_Kestrel to perform a secure erase (ATA:0xF4) on the specified drive.",
                        "Once the manufacturing process has completed, this command can be used to return the device to a fresh state prior to shipment." } << true;
    QTest::newRow("CLEAR_SMART page") << "pageClearSmart" << "CLEAR_SMART"
        << QStringList{ "This command instructs TL_Kestrel to clear the SMART values in the specified drive." } << true;
    QTest::newRow("DISPLAY_CDU page") << "pageDisplayCdu" << "DISPLAY_CDU"
        << QStringList{ "This command instructs TL_Kestrel to query the SSD device for CDU data which it then displays." } << true;
    QTest::newRow("READ_FLASH_ID page") << "pageReadFlashID" << "READ_FLASH_ID"
        << QStringList{ "This command instructs TL_Kestrel to collect manufacturing information about the current flash devices." } << true;

    // The three LOGS radio buttons share one text listing all three options.
    for (const char* option : { "Logs_radioButtonTextOnly", "Logs_radioButtonTextAndBinary", "Logs_radioButtonErasePanicDumps" }) {
        QTest::newRow(option) << option << ""
            << QStringList{ "There are three options:", "–SAVE_TEXT which will extract text only files,",
                            "–SAVE_ALL which extracts binary as well as the plain text entries",
                            "–ERASE_PANIC_DUMPS which will erase the panic dumps stored on the drive" } << true;
    }
    QTest::newRow("destination file") << "Logs_lineEditDestinationFilename" << ""
        << QStringList{ "The filename for output binary file to store the data extracted.",
                        "The entered filename will be appended with selected drives serial number, hostname of the system and the selected drives Port ID." } << true;
    // Each page's log folder field, named prefix plus _lineEditLogFolder, carries the same two
    // sentences; for example, Logs gives Logs_lineEditLogFolder.
    for (const char* prefix : { "Logs", "ProcessSSD", "ProductizeSSD", "FWUPdate", "MST", "DownloadMFB", "FlashTest",
                                "SecureErase", "ClearSmart", "DisplayCdu", "ReadFlashID", "TCGProvision", "PIN" }) {
        const QString name = QString::fromLatin1(prefix) + "_lineEditLogFolder";
        QTest::newRow(qPrintable(name)) << name << "" << logFolder << true;
    }
    // Four pages each have a drive config and an MFP field carrying the shared sentences.
    for (const char* prefix : { "ProcessSSD", "ProductizeSSD", "DownloadMFB", "FlashTest" }) {
        QTest::newRow(qPrintable(QString(prefix) + " drive config")) << QString(prefix) + "_lineEditDriveConfig" << "" << driveConfig << true;
        QTest::newRow(qPrintable(QString(prefix) + " MFP")) << QString(prefix) + "_lineEditMFPPackage" << "" << mfp << true;
    }
    // The SECURE_ERASE drive config field adds one sentence to the shared set.
    QTest::newRow("optional drive config") << "SecureErase_lineEditDriveConfig" << ""
        << (driveConfig + QStringList{ "This is not mandatory in case of secure erase operation." }) << true;
    for (const char* prefix : { "ProcessSSD", "ProductizeSSD" }) {
        QTest::newRow(qPrintable(QString(prefix) + " identify")) << QString(prefix) + "_lineEditIdentifyData" << ""
            << QStringList{ "(Optional) 512 Bytes binary Customer identify data to assign to this SSD." } << true;
        for (const char* field : { "Fixed", "Variable", "Increment" }) {
            // Turns the field suffix into the phrase of its sentence: Fixed gives fixed part,
            // Variable gives variable part and Increment gives incremental part. So
            // ProcessSSD_lineEditSerialNoFixed must say "Specify the fixed part of the Serial
            // Number value".
            const QString part = QString(field) == "Fixed" ? "fixed part" : QString(field) == "Variable" ? "variable part" : "incremental part";
            QTest::newRow(qPrintable(QString(prefix) + " serial " + field)) << QString(prefix) + "_lineEditSerialNo" + field << ""
                << QStringList{ "Specify the " + part + " of the Serial Number value to be assigned to the selected drive(s) in this field.",
                                serialBlock, serialMax, "Update SN/WWN Values" } << true;
            QTest::newRow(qPrintable(QString(prefix) + " WWN " + field)) << QString(prefix) + "_lineEditWWN" + field << ""
                << QStringList{ "Specify the " + part + " of the WWN value to be assigned to the selected drive(s) in this field.",
                                wwnBlock, wwnFormat, wwnNote } << true;
        }
        // The Hex and Dec radio buttons need only the word hexadecimal or decimal besides the
        // shared serial or WWN sentences.
        for (const char* base : { "Hex", "Dec" }) {
            QTest::newRow(qPrintable(QString(prefix) + " serial " + base)) << QString(prefix) + "_radioButtonSerialNo" + base << ""
                << QStringList{ base == QLatin1String("Hex") ? "hexadecimal" : "decimal", serialBlock, serialMax } << true;
            QTest::newRow(qPrintable(QString(prefix) + " WWN " + base)) << QString(prefix) + "_radioButtonWWN" + base << ""
                << QStringList{ base == QLatin1String("Hex") ? "hexadecimal" : "decimal", wwnBlock } << true;
        }
    }
    // Several fields need only a key word or phrase of their text.
    QTest::newRow("EEPROM") << "ProcessSSD_lineEditEEPROM" << "" << QStringList{ "EEPROM" } << true;
    QTest::newRow("TCG file") << "ProcessSSD_lineEditTCGFile" << "" << QStringList{ "TCG provisioning file" } << true;
    QTest::newRow("TCG_OPAL file") << "TCGProvision_lineEditTCGFileName" << "" << QStringList{ "TCG provisioning file" } << true;
    QTest::newRow("tarvex") << "FWUPdate_lineEditTarvexFilename" << ""
        << QStringList{ "The filename for tarvex binary file to use.", ".vic", "It may include firmware Index, where applies." } << true;
    QTest::newRow("diagnostic key") << "ProductizeSSD_lineEditDiagUnlockKey" << ""
        << QStringList{ "hh....hh", "Configuration Filename", "–PROCESS_SSD" } << true;
    // The lines holding a tab check that tabs survive into the plain text, and each example string
    // must appear exactly as written.
    QTest::newRow("parameter sets") << "MST_lineEditParameteSets" << ""
        << QStringList{ "This parameter is only required for Start or Start Immediate operations.",
                        "There are four types of commands available.",
                        "WriteDrive: “W:Number of Iterations:Number of Seconds To Run:Pattern to Write:Skip Blocks:Remain in MST Mode:Blink Fault LED:PHY Speed:Cycle Timeout Seconds:Bit Error Threshold:Pick Random Blocks:Do Not Erase Drive:Record Cycle Start Time:GPIO Pin Selection:Disable Read Retry”",
                        "The PHY Speed parameter accepts the following values:", "0\tDo not perform Burn-in SATA PHY",
                        "6Gbps\tBurn-in at 6 Gbps",
                        "Setting Record Cycle Time to 1 indicates that cycle start times should be included in the MST report.",
                        "The GPIO Pin Selection parameter is not currently supported.",
                        "“P:PHY Speed:Number of Seconds To Run:Remain in MST Mode:Blink Fault LED:GPIO Pin Selection”",
                        "“D:Delay interval in seconds”", "\tW:2:60:0xFFEE:1:0:1:1.5Gbps:300:20:1:1--E",
                        "\tW:2::0xFFEE:1:0:1:1.5Gbps:300:20:1:1--E" } << true;
    // The operation box's text lists each MST operation, and its example command lines must appear
    // with their quotes and spacing as written.
    QTest::newRow("MST operation") << "MST_comboBoxOperation" << ""
        << QStringList{ "START: ", "“W:Number of iterations:Number of Seconds To Run:Pattern t o Write:DisableSATA Interface”",
                        "> ./TL_Kestrel -MST 4:0:4:0 -START=\"W:2:60:0xFFEE:1--E\" LOG=SomeLog.log",
                        "> ./TL_Kestrel -MST 4:0:4:0 -START=\"W:2::0xFFEE:1--E\" LOG=SomeLog.log",
                        "START_IMMEDIATE: This command is identical to the -START command above, however, the MST test begins immediately after the command is received and requires no power cycling.",
                        "GET_STATUS: This command prints the current status of the MST to the console. No Additional parameters are required for this command.",
                        "GET_DETAILED_STATUS: This command prints detailed formatted information about the current status of the MST to the console. No Additional parameters are required for this command.",
                        "ABORT: This command is used to terminate an already running MST session. No Additional parameters are required for this command.",
                        "COMPLETE: This command is used to finalize and close an already finished MST session. No Additional parameters are required for this command." } << true;
    QTest::newRow("block number") << "FlashTest_lineEditBlockNo" << ""
        << QStringList{ "The block number to test.", "Valid values are typically between 0-2047.", "Number should be entered as decimal value." } << true;
    for (const char* mode : { "SecureErase_radioButtonModeNormal", "SecureErase_radioButtonModeEnhanced" })
        QTest::newRow(mode) << mode << "" << QStringList{ "Type (“Normal” or “Enhanced”) of security erase to perform." } << true;
    QTest::newRow("display raw") << "DisplayCdu_radioButtonModeRaw" << "" << QStringList{ "Type (“Raw” or “Translated”) of display format." } << true;
    // The Translated button holds plain text while the Raw button holds rich text, so the
    // Translated text must equal the single sentence.
    QTest::newRow("display translated") << "DisplayCdu_radioButtonModeTranslated" << "" << QStringList{ "Type (“Raw” or “Translated”) of display format." } << false;
    QTest::newRow("PIN") << "PIN_lineEditPINHexData" << ""
        << QStringList{ "64 hexadecimal digits (32 octets) representing the 256-bit pin.", "For example," } << true;
    // Verify and Generate share one text that describes both instructions.
    for (const char* instruction : { "PIN_radioButtonPINVerify", "PIN_radioButtonPINGenerate" }) {
        QTest::newRow(instruction) << instruction << ""
            << QStringList{ "Verify instructs the device to test the given PIN against the current provisioning.",
                            "Generate instructs the device to provision the drive based on the  supplied PIN." } << true;
    }
    QTest::newRow("hex output") << "PIN_radioButtonOutputFormat_Hex" << "" << QStringList{ "Print hexadecimal data to the output file." } << true;
    QTest::newRow("raw output") << "PIN_radioButtonOutputFormat_Raw" << "" << QStringList{ "Print raw binary data to the output file." } << true;
    QTest::newRow("output file label") << "label_58" << "" << QStringList{ "A separate file to receive the generated data.  This parameter is optional." } << true;
    QTest::newRow("output file") << "PIN_lineEditOutputFile" << "" << QStringList{ "A separate file to receive the generated binary data.  This parameter is optional." } << true;
    QTest::newRow("format label") << "label_60" << ""
        << QStringList{ "Hex signals that file format is to be formatted as (printable) hexadecimal strings.",
                        "Raw signals that the file is to be written as straight binary data." } << true;
    // Plain texts like this one must match their sentences exactly, while rich ones need only
    // contain them.
    QTest::newRow("operation box") << "widget_14" << "" << QStringList{ "64 hexidecimal digits (32 octets) representing the 256-bit pin." } << false;
    QTest::newRow("random data") << "PIN_radioButtonRandomData" << ""
        << QStringList{ "Issues the -GENERATE_RANDOM_DATA command to generate 512-byte blocks of random data." } << true;
    QTest::newRow("set PIN") << "PIN_radioButtonSetPIN" << ""
        << QStringList{ "Issues the -SET_PIN command to either verify the existing PIN or provision the drive based on the new PIN." } << true;
    QTest::newRow("block count label") << "label_59" << "" << QStringList{ "The number of 512-byte blocks to generate." } << false;
    // The PIN page mixes plain texts, such as the block count label and the display CLI box, with
    // rich ones.
    QTest::newRow("display CLI") << "PIN_checkBoxDisplayCLI" << ""
        << QStringList{ "When checked, the resulting random data will be written to the manufacturing log." } << false;
}

// Looks the widget up by object name, checks the text's kind, then checks the content and, for
// rich texts, the first paragraph.
void TestHelp::helpTexts()
{
    QFETCH(QString, widget);
    QFETCH(QString, heading);
    QFETCH(QStringList, sentences);
    QFETCH(bool, rich);

    MainWindow window;
    QWidget* w = window.findChild<QWidget*>(widget);
    QVERIFY(w);
    const QString tip = w->toolTip();
    QCOMPARE(Qt::mightBeRichText(tip), rich);
    // The tooltip is parsed as HTML only when it looks like rich text, the same test the kind
    // check uses.
    auto doc = document(tip);
    // Paragraph and line breaks become blanks, so sentences that a line
    // break splits still read whole.
    const QString text = doc->toPlainText().replace(QChar::LineSeparator, QLatin1Char(' '));
    for (const QString& sentence : sentences)
        QVERIFY2(text.contains(sentence), qPrintable(sentence));
    // A plain text is the sentences joined by single blanks and nothing more, and has no heading
    // to check.
    if (!rich) {
        QCOMPARE(text, sentences.join(QLatin1Char(' ')));
        return;
    }
    const QTextBlock first = doc->begin();
    // A heading must be the first paragraph's whole text, all of it at weight 600, followed by an
    // empty paragraph; without a heading, the first paragraph must not be wholly at 600.
    if (heading.isEmpty()) {
        QVERIFY(!allFragmentsWeigh(first, 600));
    } else {
        QCOMPARE(first.text(), heading);
        QVERIFY(allFragmentsWeigh(first, 600));
        QVERIFY(first.next().text().isEmpty());
    }
}

// Widgets that must carry no tooltip at all; several of them reach help only through a parent, as
// helpEvents shows.
void TestHelp::noHelpText_data()
{
    QTest::addColumn<QString>("widget");
    for (const char* name : { "MainWindow", "pageTCGProvision", "pageSetPSIDPin", "ProcessSSD_pushButtonUpdateSN_WWN",
                              "ProductizeSSD_pushButtonUpdateSN_WWN", "checkBoxUnbundle", "PIN_spinBoxBlockCount",
                              "label_38", "label_55", "Logs_pushButtonLogFolder", "PIN_pushButtonOutputFile",
                              "widget_9", "textExplanation", "label_2" })
        QTest::newRow(name) << name;
}

void TestHelp::noHelpText()
{
    QFETCH(QString, widget);
    MainWindow window;
    // findChild searches children only, so the window itself is matched by its own object name.
    QWidget* w = widget == window.objectName() ? &window : window.findChild<QWidget*>(widget);
    QVERIFY(w);
    QCOMPARE(w->toolTip(), QString());
}

// Walks every widget with a rich tooltip and checks every fragment, blank ones included, for 10
// points and a weight of normal or 600. The count guards against a pass in which no rich tooltip
// was found at all.
void TestHelp::everyRichTextIsTenPointNormalOrDemiBold()
{
    MainWindow window;
    int checked = 0;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        // Plain and empty tooltips are skipped; only rich texts are held to the format.
        const QString tip = w->toolTip();
        if (tip.isEmpty() || !Qt::mightBeRichText(tip))
            continue;
        ++checked;
        auto doc = document(tip);
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                QVERIFY2(format.fontPointSize() == 10, qPrintable(w->objectName() + ": " + it.fragment().text()));
                QVERIFY2(format.fontWeight() == QFont::Normal || format.fontWeight() == 600,
                         qPrintable(w->objectName() + ": " + it.fragment().text()));
            }
        }
    }
    QVERIFY(checked > 0);
}

// The bold paragraphs, in order, must be the heading and one entry per function. READ_FLASH_ID and
// TCG_OPAL have no entry, and the SET_PIN entry describes the PSID commands.
void TestHelp::functionList()
{
    MainWindow window;
    auto doc = document(window.ui->comboBoxFunction->toolTip());
    QStringList bold;
    for (const QTextBlock& b : nonEmptyBlocks(*doc)) {
        if (allFragmentsWeigh(b, 600))
            bold << b.text();
    }
    QCOMPARE(bold, (QStringList{ "Function", "LOGS", "PROCESS_SSD", "PRODUCTIZE_SSD", "FW_UPDATE", "MST",
                                  "DOWNLOAD_MFB", "FLASH_TEST", "SECURE_ERASE", "CLEAR_SMART", "DISPLAY_CDU",
                                  "SET_PIN/GENERATE_RANDOM_DATA" }));
    // The intro sentence and the PSID description must be present, and the two functions without
    // entries must not be named anywhere.
    const QString text = doc->toPlainText();
    QVERIFY(text.contains("Move mouse cursor over individual function names in the combo box drop down to see detailed explanations."));
    QVERIFY(text.contains("These commands allow verifying and/or resetting the TCG PSID of the device."));
    QVERIFY(!text.contains("READ_FLASH_ID"));
    QVERIFY(!text.contains("TCG_OPAL"));
    // The FW_UPDATE entry is the FW_UPDATE page's own summary.
    const QList<QTextBlock> blocks = nonEmptyBlocks(*doc);
    // Each FW_UPDATE heading must be followed by a paragraph that the FW_UPDATE page's own tooltip
    // contains and that names firmware.
    for (int i = 0; i < blocks.size(); ++i) {
        if (blocks.at(i).text() == QLatin1String("FW_UPDATE")) {
            QVERIFY(window.ui->pageFWUpdate->toolTip().contains(blocks.at(i + 1).text()));
            QVERIFY(blocks.at(i + 1).text().contains("firmware"));
        }
    }
}

// The LOGS page text holds a table of one heading row and eleven logs in three columns, with
// border 1 and spacing and padding of 2.
void TestHelp::logsTable()
{
    MainWindow window;
    auto doc = document(window.ui->pageLogs->toolTip());
    QTextTable* table = firstTable(doc->rootFrame());
    QVERIFY(table);
    QCOMPARE(table->rows(), 12);
    QCOMPARE(table->columns(), 3);
    QCOMPARE(table->format().border(), 1.0);
    QCOMPARE(table->format().cellSpacing(), 2.0);
    QCOMPARE(table->format().cellPadding(), 2.0);

    const QStringList heads{ "Log Name", "Formatted Plain Text", "Binary" };
    // Heading cells must have the background colour (0xcc, 0xcc, 0xcc) and wholly bold text, in
    // the order of heads.
    for (int column = 0; column < 3; ++column) {
        const QTextTableCell cell = table->cellAt(0, column);
        QCOMPARE(cell.format().background().color(), QColor(0xcc, 0xcc, 0xcc));
        QCOMPARE(cell.firstCursorPosition().block().text(), heads.at(column));
        QVERIFY(allFragmentsWeigh(cell.firstCursorPosition().block(), 600));
    }
    const QStringList logs{ "ATA Identify", "Diagnostics Identify", "Diagnostics Info", "Last Format Info",
                            "SMART Data", "Manufacturing Defect List", "Grown Defect List",
                            "Panic Log Directory Listing", "ConfigDriveUnique Log", "Extended Event Log",
                            "Panic Logs" };
    for (int row = 1; row < 12; ++row) {
        auto text = [&](int column) { return table->cellAt(row, column).firstCursorPosition().block(); };
        QCOMPARE(text(0).text(), logs.at(row - 1));
        // Rows 9 to 11, the last three logs, are binary only: their plain text column reads No in
        // bold, while rows 1 to 8 read Yes in normal weight. For example, row 9 is logs.at(8),
        // ConfigDriveUnique Log, and the Binary column reads Yes in every row.
        const bool binaryOnly = row >= 9;
        QCOMPARE(text(1).text(), binaryOnly ? QStringLiteral("No") : QStringLiteral("Yes"));
        QCOMPARE(allFragmentsWeigh(text(1), 600), binaryOnly);
        QCOMPARE(text(2).text(), QStringLiteral("Yes"));
    }
}

// Each item is the start of one list entry, and the list must have exactly as many entries as
// items.
void TestHelp::numberedLists_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("PRODUCTIZE_SSD") << "pageProductizeSSD"
        << QStringList{ "Set diagnostics unlock key", "Update the tarvex.", "Set the Serial No. of the device.",
                        "Set the World Wide Name (WWN) of the device." };
    QTest::newRow("MST") << "pageMST"
        << QStringList{ "Power cycle the drive to initiate the MST process.",
                        "Continuously poll the status (-GET_STATUS ) until completed.", "Issue a –COMPLETE command",
                        "Issue a -GET_DETAILED_STATUS to get the detailed final results",
                        "Power cycle the device, MST is complete." };
}

void TestHelp::numberedLists()
{
    QFETCH(QString, page);
    QFETCH(QStringList, items);
    MainWindow window;
    auto doc = document(window.findChild<QWidget*>(page)->toolTip());
    QTextList* list = nullptr;
    // Only the first list found in the document is checked, and its decimal style makes it
    // numbered.
    for (QTextBlock b = doc->begin(); b.isValid() && !list; b = b.next())
        list = b.textList();
    QVERIFY(list);
    QCOMPARE(list->format().style(), QTextListFormat::ListDecimal);
    QCOMPARE(list->count(), items.size());
    for (int i = 0; i < items.size(); ++i)
        QVERIFY2(list->item(i).text().startsWith(items.at(i)), qPrintable(list->item(i).text()));
}

void TestHelp::wwnFormatLinesCentredAndBold()
{
    MainWindow window;
    // Both the WWN variable field and the drive table must centre exactly two non-empty
    // paragraphs, the nibble format line and the example value, both wholly bold; every other
    // paragraph must not be centred.
    for (QWidget* w : { static_cast<QWidget*>(window.ui->ProcessSSD_lineEditWWNVariable),
                        static_cast<QWidget*>(window.ui->tableWidget) }) {
        auto doc = document(w->toolTip());
        int centred = 0;
        for (const QTextBlock& b : nonEmptyBlocks(*doc)) {
            const bool isFormatLine = b.text() == QLatin1String("5 + 6 Nibble OUI + 9 Nibbles of Unique ID = 16 Nibbles")
                || b.text() == QLatin1String("512AB23000CDFF0A");
            // alignment() must equal Qt::AlignHCenter exactly, so a paragraph centred with any
            // other flag would not count.
            QCOMPARE(b.blockFormat().alignment() == Qt::AlignHCenter, isFormatLine);
            if (isFormatLine) {
                QVERIFY(allFragmentsWeigh(b, 600));
                ++centred;
            }
        }
        QCOMPARE(centred, 2);
    }
}

// Where the pane's text comes from when the pointer rests on a widget.
void TestHelp::helpEvents_data()
{
    // function is the combo-box index shown first, and pos is in the target's own coordinates.
    // target is an object name or one of four keys for table parts, which helpEvents resolves.
    QTest::addColumn<int>("function");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<QString>("pane");  // a sentence the pane then contains, or Unchanged
    QTest::addColumn<QString>("popup"); // the tooltip popup's text, empty for none

    const QString logsPage = "The following log files are available for extraction by the -LOGS command:";
    const QString drives = "Specify parameters and select the drives that you would like to process.";
    const QPoint p(3, 3);
    QTest::newRow("destination file") << 0 << "Logs_lineEditDestinationFilename" << p
                                      << "The filename for output binary file to store the data extracted." << "";
    // Labels and the check box without text of their own, and empty spots of the page, show the
    // page's text in the pane.
    QTest::newRow("LOGS Log Folder label") << 0 << "label_38" << QPoint(60, 10) << logsPage << "";
    QTest::newRow("Unbundle check box") << 0 << "checkBoxUnbundle" << p << logsPage << "";
    QTest::newRow("LOGS empty spot") << 0 << "pageLogs" << QPoint(400, 270) << logsPage << "";
    QTest::newRow("Update button") << 1 << "ProcessSSD_pushButtonUpdateSN_WWN" << p
                                   << "This command instructs TL_Kestrel to perform the complete manufacturing process" << "";
    QTest::newRow("serial Hex") << 2 << "ProductizeSSD_radioButtonSerialNoHex" << p << "hexadecimal" << "";
    QTest::newRow("MST operation") << 4 << "MST_comboBoxOperation" << p << "START_IMMEDIATE: " << "";
    // The TCG_OPAL and PSID pages carry no text, so help from their labels and empty spots reaches
    // the stacked widget's text.
    QTest::newRow("TCG_OPAL label") << 11 << "label_53" << p << StackText << "";
    QTest::newRow("PSID Log Folder label") << 12 << "label_55" << QPoint(60, 10) << StackText << "";
    QTest::newRow("PSID empty spot") << 12 << "pageSetPSIDPin" << QPoint(20, 100) << StackText << "";
    QTest::newRow("PIN field") << 12 << "PIN_lineEditPINHexData" << p << "representing the 256-bit pin." << "";
    // These widgets leave the pane alone and show a popup instead; the spin box has no text, and
    // its popup shows the text that helpTexts expects of widget_14.
    QTest::newRow("Block Count label") << 12 << "label_59" << p << Unchanged << "The number of 512-byte blocks to generate.";
    QTest::newRow("Output File label") << 12 << "label_58" << p << Unchanged
                                       << "A separate file to receive the generated data.  This parameter is optional.";
    QTest::newRow("Display CLI") << 12 << "PIN_checkBoxDisplayCLI" << p << Unchanged
                                 << "When checked, the resulting random data will be written to the manufacturing log.";
    QTest::newRow("block count spin box") << 12 << "PIN_spinBoxBlockCount" << p << Unchanged
                                          << "64 hexidecimal digits (32 octets) representing the 256-bit pin.";
    QTest::newRow("closed function combo box") << 0 << "comboBoxFunction" << p
        << "Move mouse cursor over individual function names in the combo box drop down" << "";
    QTest::newRow("Start button") << 0 << "pushButtonStart" << p << "Starts or terminates processing of the selected drives." << "";
    // Every part of the table, its cell widgets, viewport and header included, shows the table's
    // own text.
    QTest::newRow("row check box") << 0 << "row 3 check box" << p << drives << "";
    QTest::newRow("row Log button") << 0 << "row 5 log button" << p << drives << "";
    QTest::newRow("table cell") << 0 << "table viewport" << QPoint(60, 40) << drives << "";
    QTest::newRow("table header") << 0 << "table header" << QPoint(60, 5) << drives << "";
    // The banner, the Function label and the pane itself change nothing and raise no popup.
    QTest::newRow("banner") << 0 << "label_13" << p << Unchanged << "";
    QTest::newRow("Function label") << 0 << "label_2" << p << Unchanged << "";
    QTest::newRow("pane") << 0 << "textExplanation" << p << Unchanged << "";
}

void TestHelp::helpEvents()
{
    QFETCH(int, function);
    QFETCH(QString, target);
    QFETCH(QPoint, pos);
    QFETCH(QString, pane);
    QFETCH(QString, popup);

    MainWindow window;
    // Must precede the events so that the pages and their fields are watched.
    watchPages(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Selecting the function first puts its page on top, so the target lies in the visible page.
    showFunction(window, function);

    QWidget* widget = nullptr;
    QTableWidget* table = window.ui->tableWidget;
    // The four keys name table parts reached through the table rather than by object name; any
    // other target is an object name.
    if (target == QLatin1String("row 3 check box"))
        widget = window.rowCheckBox(3);
    else if (target == QLatin1String("row 5 log button"))
        widget = table->cellWidget(5, ColumnLog)->findChild<QPushButton*>();
    else if (target == QLatin1String("table viewport"))
        widget = table->viewport();
    else if (target == QLatin1String("table header"))
        widget = table->horizontalHeader()->viewport();
    else
        widget = window.findChild<QWidget*>(target);
    QVERIFY(widget);
    // The empty spots of the pages are empty indeed.
    if (target.startsWith(QLatin1String("page")))
        QVERIFY(!widget->childAt(pos));

    // The whole HTML is kept so that any rewrite of the pane, even to the same plain text, counts
    // as a change.
    const QString before = window.ui->textExplanation->toHtml();
    restPointer(widget, pos);
    if (pane == Unchanged)
        QCOMPARE(window.ui->textExplanation->toHtml(), before);
    else
        QVERIFY2(paneText(window).replace(QChar::LineSeparator, QLatin1Char(' ')).contains(pane),
                 qPrintable(paneText(window)));
    // With no popup expected, the popup must stay hidden; init guarantees that it starts hidden.
    if (popup.isEmpty()) {
        QVERIFY(!QToolTip::isVisible());
    } else {
        QVERIFY(QToolTip::isVisible());
        // The popup's text is parsed like a tooltip so that rich popups are compared by their
        // plain text.
        QCOMPARE(document(QToolTip::text())->toPlainText(), popup);
    }
}

void TestHelp::highlightedEntry_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("pane"); // a sentence, "" for an empty pane, or Unchanged
    QTest::newRow("LOGS") << 0 << "The following log files are available for extraction by the -LOGS command:";
    QTest::newRow("MST") << 4 << "The normal procedure for using the Kestrel Utilities to manage the MST process is as follows:";
    // READ_FLASH_ID has page help, though the function list has no entry for it.
    QTest::newRow("READ_FLASH_ID") << 10 << "collect manufacturing information about the current flash devices.";
    // TCG_OPAL and the PSID entry have no page help, so highlighting them empties the pane.
    QTest::newRow("TCG_OPAL") << 11 << "";
    QTest::newRow("PSID PIN/Random Data") << 12 << "";
    // An index past the last entry, or -1, leaves the starting hint in place.
    QTest::newRow("past the last") << 13 << Unchanged;
    QTest::newRow("none") << -1 << Unchanged;
}

void TestHelp::highlightedEntry()
{
    QFETCH(int, index);
    QFETCH(QString, pane);
    MainWindow window;
    QComboBox* combo = window.ui->comboBoxFunction;
    // The signal is emitted directly with no list open, so only the window's handler for it runs.
    emit combo->highlighted(index);
    if (pane == Unchanged)
        QCOMPARE(paneText(window), HintText);
    else if (pane.isEmpty())
        QVERIFY(paneText(window).isEmpty());
    else
        QVERIFY(paneText(window).contains(pane));
    // Highlighting shows help only; the page stays.
    QCOMPARE(window.ui->stackedWidgetArguments->currentIndex(), 0);
}

// Opens the real popup list and moves through it by key, checking that the pane follows the
// highlighted entry; the list opens and closes through the event loop, so both are polled.
void TestHelp::openFunctionListFollowsTheKeyboard()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QComboBox* combo = window.ui->comboBoxFunction;
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    QTRY_VERIFY(list->isVisible());

    QTest::keyClick(list, Qt::Key_End);   // PSID PIN/Random Data: no page help
    QVERIFY(paneText(window).isEmpty());
    QTest::keyClick(list, Qt::Key_Home);  // LOGS
    QVERIFY(paneText(window).contains("This command can be used if the user wishes to collect logs stored on the drive."));
    // Escape closes the list without choosing, so no activated signal switches the page or
    // rewrites the pane.
    QTest::keyClick(list, Qt::Key_Escape);
    QTRY_VERIFY(!list->isVisible());
    // Closing the list keeps the last text.
    QVERIFY(paneText(window).contains("This command can be used if the user wishes to collect logs stored on the drive."));
}

void TestHelp::focusOutRefreshesTheTitle()
{
    MainWindow window;
    window.show();
    // Waits for activation and not just exposure, because focus changes take effect only in the
    // active window.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWidget* combo = window.ui->comboBoxFunction;
    QWidget* start = window.ui->pushButtonStart;
    // The focus starts on the unbundle check box, which is not watched, so the reference title is
    // taken without any refresh.
    window.ui->checkBoxUnbundle->setFocus();
    QTRY_VERIFY(window.ui->checkBoxUnbundle->hasFocus());
    // The untitled title is kept to compare against after the file name changes.
    const QString untitled = window.windowTitle();

    // Set without a refresh, as if the file had been renamed behind the
    // window's back. Neither check box nor "..." button is watched.
    window.sessionFileName = QStringLiteral("/x/run.1.xml");
    // Moving the focus between these unwatched widgets must leave the title as it was.
    window.ui->Logs_pushButtonLogFolder->setFocus();
    QTRY_VERIFY(window.ui->Logs_pushButtonLogFolder->hasFocus());
    start->setFocus();
    QTRY_VERIFY(start->hasFocus());
    QCOMPARE(window.windowTitle(), untitled);

    // Leaving a watched widget refreshes the title, and the focus moves on.
    combo->setFocus();
    QTRY_VERIFY(combo->hasFocus());
    // The new title is built from the stored file name, so it begins with run; only that start is
    // checked.
    QVERIFY2(window.windowTitle().startsWith(QLatin1String("run")), qPrintable(window.windowTitle()));
    // The refresh reads the stored name and leaves it as it was.
    QCOMPARE(window.sessionFileName, QStringLiteral("/x/run.1.xml"));
}

// Typing into a watched field must not mark the title while the field keeps the focus; once the
// focus moves on, the title gains the asterisk after Untitled Session.
void TestHelp::typingMarksTheTitleOnceTheFocusMoves()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QLineEdit* folder = window.ui->Logs_lineEditLogFolder;
    folder->setFocus();
    QTRY_VERIFY(folder->hasFocus());
    QVERIFY(window.windowTitle().startsWith(QLatin1String("Untitled Session - ")));

    // keyClicks sends one key event per character into the focused field.
    QTest::keyClicks(folder, QStringLiteral("/logs"));
    // Not on each key: the mark follows when the focus moves on.
    QVERIFY(window.windowTitle().startsWith(QLatin1String("Untitled Session - ")));
    // Moving the focus to another field is what brings the change to the title.
    window.ui->Logs_lineEditDestinationFilename->setFocus();
    QTRY_VERIFY(window.ui->Logs_lineEditDestinationFilename->hasFocus());
    QVERIFY2(window.windowTitle().startsWith(QLatin1String("Untitled Session* - ")),
             qPrintable(window.windowTitle()));
}

KESTREL_TEST_MAIN(TestHelp)
#include "tst_help.moc"
