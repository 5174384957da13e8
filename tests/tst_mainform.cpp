/*
 * Checks the main window's form against fixed expectations: which objects exist with which exact
 * class and parent, where widgets sit, the function box and its pages, start values, menus and
 * actions, style sheets, the PIN page, the drive table, resizing limits and the window's slot
 * list. Each test builds its own MainWindow. Most tests only read properties, while
 * functionsAndPages, chosenFunctionReadsWithFocus and sizes show the window and wait until it is
 * exposed or active. The object and geometry tests are data-driven, one row per page or widget.
 * chosenFunctionReadsWithFocus grabs the rendered function box and counts contrasting pixels to
 * judge whether its text can be read.
 */
#include "mainwindow.h"
#include "testmain.h"
#include "ui_mainwindow.h"

#include <QAbstractItemView>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyleHints>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

// The form as the operator, the job engine and the session files see it:
// object names, classes, nesting, texts and start state.
class TestMainForm : public QObject
{
    Q_OBJECT

private slots:
    void objects_data();
    void objects();
    void geometry_data();
    void geometry();
    void functionsAndPages();
    void startState();
    void windowAndMenus();
    void styleSheets();
    void chosenFunctionReadsWithFocus();
    void pinPage();
    void driveTableProperties();
    void sizes();
    void windowSlots();

private:
    MainWindow* findWindow();
};

// One entry per object: "name Class [parent]"; the parent is given where the
// nesting matters (radio buttons inside their plain containers, the
// containers and fields directly on their page).
typedef QStringList ObjectList;

void TestMainForm::objects_data()
{
    // An entry such as tableWidget QTableWidget widget_4 asks for an object named tableWidget
    // whose class is exactly QTableWidget and whose parent is named widget_4.
    QTest::addColumn<ObjectList>("objects");

    // The window-level row also lists the layouts, checked against the widget each one lays out,
    // and the three PIN button groups, which the window itself owns.
    QTest::newRow("main form") << ObjectList{
        "centralWidget QWidget MainWindow",
        "topBanner QWidget centralWidget",
        "label_13 QLabel topBanner",
        "label_14 QLabel topBanner",
        "widgetFunction QWidget centralWidget",
        "widget_3 QWidget widgetFunction",
        "widget_2 QWidget widget_3",
        "label_2 QLabel widget_2",
        "comboBoxFunction QComboBox widget_2",
        "stackedWidgetArguments QStackedWidget widget_2",
        "textExplanation QTextEdit widgetFunction",
        "widget_4 QWidget centralWidget",
        "tableWidget QTableWidget widget_4",
        "widget QWidget widget_4",
        "pushButtonStart QPushButton widget",
        "menuBar QMenuBar MainWindow",
        "menuFile_2 QMenu menuBar",
        "menuFile QMenu menuBar",
        "statusBar QStatusBar MainWindow",
        "actionNew QAction MainWindow",
        "actionOpen QAction MainWindow",
        "actionSave QAction MainWindow",
        "actionSave_As QAction MainWindow",
        "actionExit QAction MainWindow",
        "actionAdvanced_Settings QAction MainWindow",
        "verticalLayout QVBoxLayout centralWidget",
        "horizontalLayout_3 QHBoxLayout topBanner",
        "horizontalLayout_2 QHBoxLayout widgetFunction",
        "verticalLayout_3 QVBoxLayout widget_3",
        "verticalLayout_2 QVBoxLayout widget_4",
        "horizontalLayout QHBoxLayout widget",
        "buttonGroup_PINGenerateVerify QButtonGroup MainWindow",
        "buttonGroup_PINInstruction QButtonGroup MainWindow",
        "buttonGroup_PINHexRaw QButtonGroup MainWindow",
    };
    // Each page row begins with the page under stackedWidgetArguments, then names its labels,
    // fields and buttons; radio buttons are given their plain container and everything else the
    // page.
    QTest::newRow("LOGS") << ObjectList{
        "pageLogs QWidget stackedWidgetArguments",
        "label_16 QLabel pageLogs", "Logs_lineEditDestinationFilename QLineEdit pageLogs",
        "Logs_pushButtonDestinationFilename QPushButton pageLogs",
        "label_15 QLabel pageLogs", "widget_9 QWidget pageLogs",
        "Logs_radioButtonTextOnly QRadioButton widget_9",
        "Logs_radioButtonTextAndBinary QRadioButton widget_9",
        "Logs_radioButtonErasePanicDumps QRadioButton widget_9",
        "label_38 QLabel pageLogs", "Logs_lineEditLogFolder QLineEdit pageLogs",
        "Logs_pushButtonLogFolder QPushButton pageLogs", "checkBoxUnbundle QCheckBox pageLogs",
    };
    QTest::newRow("PROCESS_SSD") << ObjectList{
        "pageProcessSSD QWidget stackedWidgetArguments",
        "label_52 QLabel pageProcessSSD", "ProcessSSD_lineEditEEPROM QLineEdit pageProcessSSD",
        "ProcessSSD_pushButtonEEPROM QPushButton pageProcessSSD",
        "label_4 QLabel pageProcessSSD", "ProcessSSD_lineEditDriveConfig QLineEdit pageProcessSSD",
        "ProcessSSD_pushButtonDriveConfigFilename QPushButton pageProcessSSD",
        "label_5 QLabel pageProcessSSD", "ProcessSSD_lineEditMFPPackage QLineEdit pageProcessSSD",
        "ProcessSSD_pushButtonMFPPackage QPushButton pageProcessSSD",
        "label_51 QLabel pageProcessSSD", "ProcessSSD_lineEditTCGFile QLineEdit pageProcessSSD",
        "ProcessSSD_pushButtonTCGFile QPushButton pageProcessSSD",
        "label_8 QLabel pageProcessSSD", "label_9 QLabel pageProcessSSD", "label_10 QLabel pageProcessSSD",
        "label_11 QLabel pageProcessSSD", "label_12 QLabel pageProcessSSD",
        "label_6 QLabel pageProcessSSD",
        "ProcessSSD_lineEditSerialNoFixed QLineEdit pageProcessSSD",
        "ProcessSSD_lineEditSerialNoVariable QLineEdit pageProcessSSD",
        "ProcessSSD_lineEditSerialNoIncrement QLineEdit pageProcessSSD",
        "widget_5 QWidget pageProcessSSD",
        "ProcessSSD_radioButtonSerialNoHex QRadioButton widget_5",
        "ProcessSSD_radioButtonSerialNoDec QRadioButton widget_5",
        "label_7 QLabel pageProcessSSD",
        "ProcessSSD_lineEditWWNFixed QLineEdit pageProcessSSD",
        "ProcessSSD_lineEditWWNVariable QLineEdit pageProcessSSD",
        "ProcessSSD_lineEditWWNIncrement QLineEdit pageProcessSSD",
        "widget_6 QWidget pageProcessSSD",
        "ProcessSSD_radioButtonWWNHex QRadioButton widget_6",
        "ProcessSSD_radioButtonWWNDec QRadioButton widget_6",
        "ProcessSSD_pushButtonUpdateSN_WWN QPushButton pageProcessSSD",
        "label_47 QLabel pageProcessSSD", "ProcessSSD_lineEditIdentifyData QLineEdit pageProcessSSD",
        "ProcessSSD_pushButtonIdentifyData QPushButton pageProcessSSD",
        "label_37 QLabel pageProcessSSD", "ProcessSSD_lineEditLogFolder QLineEdit pageProcessSSD",
        "ProcessSSD_pushButtonLogFolder QPushButton pageProcessSSD",
    };
    QTest::newRow("PRODUCTIZE_SSD") << ObjectList{
        "pageProductizeSSD QWidget stackedWidgetArguments",
        "label_18 QLabel pageProductizeSSD", "ProductizeSSD_lineEditDriveConfig QLineEdit pageProductizeSSD",
        "ProductizeSSD_pushButtonDriveConfigFilename QPushButton pageProductizeSSD",
        "label_21 QLabel pageProductizeSSD", "ProductizeSSD_lineEditMFPPackage QLineEdit pageProductizeSSD",
        "ProductizeSSD_pushButtonMFPPackage QPushButton pageProductizeSSD",
        "label_26 QLabel pageProductizeSSD", "ProductizeSSD_lineEditDiagUnlockKey QLineEdit pageProductizeSSD",
        "label_22 QLabel pageProductizeSSD", "label_25 QLabel pageProductizeSSD",
        "label_17 QLabel pageProductizeSSD", "label_23 QLabel pageProductizeSSD",
        "label_24 QLabel pageProductizeSSD", "label_19 QLabel pageProductizeSSD",
        "ProductizeSSD_lineEditSerialNoFixed QLineEdit pageProductizeSSD",
        "ProductizeSSD_lineEditSerialNoVariable QLineEdit pageProductizeSSD",
        "ProductizeSSD_lineEditSerialNoIncrement QLineEdit pageProductizeSSD",
        "widget_7 QWidget pageProductizeSSD",
        "ProductizeSSD_radioButtonSerialNoHex QRadioButton widget_7",
        "ProductizeSSD_radioButtonSerialNoDec QRadioButton widget_7",
        "label_20 QLabel pageProductizeSSD",
        "ProductizeSSD_lineEditWWNFixed QLineEdit pageProductizeSSD",
        "ProductizeSSD_lineEditWWNVariable QLineEdit pageProductizeSSD",
        "ProductizeSSD_lineEditWWNIncrement QLineEdit pageProductizeSSD",
        "widget_8 QWidget pageProductizeSSD",
        "ProductizeSSD_radioButtonWWNHex QRadioButton widget_8",
        "ProductizeSSD_radioButtonWWNDec QRadioButton widget_8",
        "ProductizeSSD_pushButtonUpdateSN_WWN QPushButton pageProductizeSSD",
        "label_39 QLabel pageProductizeSSD", "ProductizeSSD_lineEditIdentifyData QLineEdit pageProductizeSSD",
        "ProductizeSSD_pushButtonIdentifyData QPushButton pageProductizeSSD",
        "label_46 QLabel pageProductizeSSD", "ProductizeSSD_lineEditLogFolder QLineEdit pageProductizeSSD",
        "ProductizeSSD_pushButtonLogFolder QPushButton pageProductizeSSD",
    };
    QTest::newRow("FW_UPDATE") << ObjectList{
        "pageFWUpdate QWidget stackedWidgetArguments",
        "label_27 QLabel pageFWUpdate", "FWUPdate_lineEditTarvexFilename QLineEdit pageFWUpdate",
        "FWUPdate_pushButtonTarvexFilename QPushButton pageFWUpdate",
        "label_40 QLabel pageFWUpdate", "FWUPdate_lineEditLogFolder QLineEdit pageFWUpdate",
        "FWUPdate_pushButtonLogFolder QPushButton pageFWUpdate",
    };
    QTest::newRow("MST") << ObjectList{
        "pageMST QWidget stackedWidgetArguments",
        "label_28 QLabel pageMST", "MST_comboBoxOperation QComboBox pageMST",
        "label_29 QLabel pageMST", "MST_lineEditParameteSets QLineEdit pageMST",
        "label_41 QLabel pageMST", "MST_lineEditLogFolder QLineEdit pageMST",
        "MST_pushButtonLoFolder QPushButton pageMST",
    };
    QTest::newRow("DOWNLOAD_MFB") << ObjectList{
        "pageDownloadMFB QWidget stackedWidgetArguments",
        "label_31 QLabel pageDownloadMFB", "DownloadMFB_lineEditMFPPackage QLineEdit pageDownloadMFB",
        "DownloadMFB_pushButtonMFPPackage QPushButton pageDownloadMFB",
        "label_30 QLabel pageDownloadMFB", "DownloadMFB_lineEditDriveConfig QLineEdit pageDownloadMFB",
        "DownloadMFB_pushButtonDriveConfigFilename QPushButton pageDownloadMFB",
        "label_42 QLabel pageDownloadMFB", "DownloadMFB_lineEditLogFolder QLineEdit pageDownloadMFB",
        "DownloadMFB_pushButtonLogFolder QPushButton pageDownloadMFB",
    };
    QTest::newRow("FLASH_TEST") << ObjectList{
        "pageFlashTest QWidget stackedWidgetArguments",
        "label_33 QLabel pageFlashTest", "FlashTest_lineEditMFPPackage QLineEdit pageFlashTest",
        "FlashTest_pushButtonMFPPackage QPushButton pageFlashTest",
        "label_32 QLabel pageFlashTest", "FlashTest_lineEditDriveConfig QLineEdit pageFlashTest",
        "FlashTest_pushButtonDriveConfigFilename QPushButton pageFlashTest",
        "label_34 QLabel pageFlashTest", "FlashTest_lineEditBlockNo QLineEdit pageFlashTest",
        "label_43 QLabel pageFlashTest", "FlashTest_lineEditLogFolder QLineEdit pageFlashTest",
        "FlashTest_pushButtonLogFolder QPushButton pageFlashTest",
    };
    QTest::newRow("SECURE_ERASE") << ObjectList{
        "pageSecureErase QWidget stackedWidgetArguments",
        "label_35 QLabel pageSecureErase", "widget_10 QWidget pageSecureErase",
        "SecureErase_radioButtonModeNormal QRadioButton widget_10",
        "SecureErase_radioButtonModeEnhanced QRadioButton widget_10",
        "label_44 QLabel pageSecureErase", "SecureErase_lineEditLogFolder QLineEdit pageSecureErase",
        "SecureErase_pushButtonLogFolder QPushButton pageSecureErase",
        "label_49 QLabel pageSecureErase", "SecureErase_lineEditDriveConfig QLineEdit pageSecureErase",
        "SecureErase_pushButtonDriveConfigFilename QPushButton pageSecureErase",
    };
    QTest::newRow("CLEAR_SMART") << ObjectList{
        "pageClearSmart QWidget stackedWidgetArguments",
        "label_45 QLabel pageClearSmart", "ClearSmart_lineEditLogFolder QLineEdit pageClearSmart",
        "ClearSmart_pushButtonLogFolder QPushButton pageClearSmart",
    };
    QTest::newRow("DISPLAY_CDU") << ObjectList{
        "pageDisplayCdu QWidget stackedWidgetArguments",
        "label_36 QLabel pageDisplayCdu", "widget_11 QWidget pageDisplayCdu",
        "DisplayCdu_radioButtonModeRaw QRadioButton widget_11",
        "DisplayCdu_radioButtonModeTranslated QRadioButton widget_11",
        "label_48 QLabel pageDisplayCdu", "DisplayCdu_lineEditLogFolder QLineEdit pageDisplayCdu",
        "DisplayCdu_pushButtonLogFolder QPushButton pageDisplayCdu",
    };
    QTest::newRow("READ_FLASH_ID") << ObjectList{
        "pageReadFlashID QWidget stackedWidgetArguments",
        "label_50 QLabel pageReadFlashID", "ReadFlashID_lineEditLogFolder QLineEdit pageReadFlashID",
        "ReadFlashID_pushButtonLogFolder QPushButton pageReadFlashID",
    };
    QTest::newRow("TCG_OPAL") << ObjectList{
        "pageTCGProvision QWidget stackedWidgetArguments",
        "label_53 QLabel pageTCGProvision", "TCGProvision_lineEditTCGFileName QLineEdit pageTCGProvision",
        "TCGProvision_pushButtonTCGFilename QPushButton pageTCGProvision",
        "label_54 QLabel pageTCGProvision", "TCGProvision_lineEditLogFolder QLineEdit pageTCGProvision",
        "TCGProvision_pushButtonLogFolder QPushButton pageTCGProvision",
    };
    // On this page some labels and the block count spin box sit inside widget_14 with the radio
    // buttons, instead of directly on the page.
    QTest::newRow("PSID PIN/Random Data") << ObjectList{
        "pageSetPSIDPin QWidget stackedWidgetArguments",
        "label_57 QLabel pageSetPSIDPin", "widget_14 QWidget pageSetPSIDPin",
        "PIN_radioButtonSetPIN QRadioButton widget_14",
        "PIN_radioButtonRandomData QRadioButton widget_14",
        "label_61 QLabel widget_14", "label_59 QLabel widget_14",
        "PIN_spinBoxBlockCount QSpinBox widget_14",
        "label_56 QLabel pageSetPSIDPin", "PIN_lineEditPINHexData QLineEdit pageSetPSIDPin",
        "widget_12 QWidget pageSetPSIDPin",
        "PIN_radioButtonPINVerify QRadioButton widget_12",
        "PIN_radioButtonPINGenerate QRadioButton widget_12",
        "frame_2 QFrame pageSetPSIDPin",
        "label_60 QLabel pageSetPSIDPin", "widget_13 QWidget pageSetPSIDPin",
        "PIN_radioButtonOutputFormat_Hex QRadioButton widget_13",
        "PIN_radioButtonOutputFormat_Raw QRadioButton widget_13",
        "PIN_checkBoxDisplayCLI QCheckBox pageSetPSIDPin",
        "label_58 QLabel pageSetPSIDPin", "PIN_lineEditOutputFile QLineEdit pageSetPSIDPin",
        "PIN_pushButtonOutputFile QPushButton pageSetPSIDPin",
        "label_55 QLabel pageSetPSIDPin", "PIN_lineEditLogFolder QLineEdit pageSetPSIDPin",
        "PIN_pushButtonLogFolder QPushButton pageSetPSIDPin",
    };
}

void TestMainForm::objects()
{
    QFETCH(ObjectList, objects);
    MainWindow window;
    for (const QString& entry : objects) {
        // Parts are split on single blanks, so no name or class name may contain one; the third
        // part is optional.
        const QStringList parts = entry.split(QLatin1Char(' '));
        const QString name = parts.at(0);
        const QString className = parts.at(1);
        // findChild searches the whole window and returns the first match, so each name must be
        // unique in the form.
        QObject* object = window.findChild<QObject*>(name);
        QVERIFY2(object, qPrintable(name + QStringLiteral(" is missing")));
        // The session files compare class names exactly, so no subclass
        // may stand in for the stated class.
        QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
        if (parts.size() > 2) {
            QObject* parent = object->parent();
            // A nested layout's QObject parent is its outer layout, so for layouts the widget they
            // lay out is compared instead.
            if (QLayout* layout = qobject_cast<QLayout*>(object))
                parent = layout->parentWidget();
            QVERIFY2(parent, qPrintable(name));
            QCOMPARE(parent->objectName(), parts.at(2));
        }
    }
}

void TestMainForm::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    // Rectangles are in the parent's coordinates, as geometry() reports them on a window that is
    // never shown.
    QTest::newRow("label_2") << "label_2" << QRect(30, 0, 91, 20);
    QTest::newRow("comboBoxFunction") << "comboBoxFunction" << QRect(130, 0, 491, 22);
    QTest::newRow("stack") << "stackedWidgetArguments" << QRect(0, 30, 620, 291);
    // Standard rows: label, line edit, "..." button two pixels higher.
    QTest::newRow("label_16") << "label_16" << QRect(0, 8, 121, 20);
    QTest::newRow("destination") << "Logs_lineEditDestinationFilename" << QRect(130, 8, 441, 20);
    QTest::newRow("destination ...") << "Logs_pushButtonDestinationFilename" << QRect(580, 6, 31, 23);
    QTest::newRow("widget_9") << "widget_9" << QRect(130, 50, 221, 81);
    QTest::newRow("text + binary") << "Logs_radioButtonTextAndBinary" << QRect(0, 30, 191, 17);
    // label_38's negative x is expected as it stands.
    QTest::newRow("label_38 shifted") << "label_38" << QRect(-8, 142, 121, 20);
    QTest::newRow("unbundle") << "checkBoxUnbundle" << QRect(130, 190, 151, 17);
    QTest::newRow("EEPROM ... level") << "ProcessSSD_pushButtonEEPROM" << QRect(580, 10, 31, 23);
    QTest::newRow("serial Variable") << "ProcessSSD_lineEditSerialNoVariable" << QRect(232, 160, 81, 20);
    QTest::newRow("WWN dec") << "ProcessSSD_radioButtonWWNDec" << QRect(40, 0, 33, 17);
    QTest::newRow("update table") << "ProcessSSD_pushButtonUpdateSN_WWN" << QRect(530, 160, 81, 51);
    // label_47 is 31 pixels high instead of the usual 20.
    QTest::newRow("label_47 wraps") << "label_47" << QRect(0, 220, 121, 31);
    QTest::newRow("unlock key wide") << "ProductizeSSD_lineEditDiagUnlockKey" << QRect(130, 88, 481, 20);
    QTest::newRow("widget_7") << "widget_7" << QRect(430, 138, 81, 21);
    QTest::newRow("productize update") << "ProductizeSSD_pushButtonUpdateSN_WWN" << QRect(528, 140, 81, 51);
    QTest::newRow("MST operation") << "MST_comboBoxOperation" << QRect(130, 8, 481, 20);
    QTest::newRow("block no") << "FlashTest_lineEditBlockNo" << QRect(130, 88, 481, 20);
    QTest::newRow("label_44") << "label_44" << QRect(2, 72, 121, 20);
    QTest::newRow("enhanced") << "SecureErase_radioButtonModeEnhanced" << QRect(0, 24, 191, 17);
    QTest::newRow("widget_14") << "widget_14" << QRect(130, 10, 216, 221);
    QTest::newRow("PIN field") << "PIN_lineEditPINHexData" << QRect(200, 35, 406, 20);
    QTest::newRow("frame_2") << "frame_2" << QRect(135, 110, 470, 1);
    QTest::newRow("random data") << "PIN_radioButtonRandomData" << QRect(0, 110, 241, 20);
    QTest::newRow("block count") << "PIN_spinBoxBlockCount" << QRect(125, 135, 55, 22);
    QTest::newRow("output file") << "PIN_lineEditOutputFile" << QRect(255, 190, 316, 20);
    QTest::newRow("output file ...") << "PIN_pushButtonOutputFile" << QRect(580, 190, 31, 22);
    QTest::newRow("PIN log folder ...") << "PIN_pushButtonLogFolder" << QRect(580, 250, 31, 22);
}

void TestMainForm::geometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    MainWindow window;
    // findChild<QWidget*> passes over layouts and actions, so a misspelt name or a non-widget
    // fails here rather than in the comparison.
    QWidget* widget = window.findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), rect);
}

void TestMainForm::functionsAndPages()
{
    MainWindow window;
    // Shown and exposed, so the combo box can take focus and the stack switches real pages.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QComboBox* combo = window.ui->comboBoxFunction;
    QStackedWidget* stack = window.ui->stackedWidgetArguments;
    const QStringList functions{ "LOGS", "PROCESS_SSD", "PRODUCTIZE_SSD", "FW_UPDATE", "MST",
                                 "DOWNLOAD_MFB", "FLASH_TEST", "SECURE_ERASE", "CLEAR_SMART",
                                 "DISPLAY_CDU", "READ_FLASH_ID", "TCG_OPAL", "PSID PIN/Random Data" };
    const QStringList pages{ "pageLogs", "pageProcessSSD", "pageProductizeSSD", "pageFWUpdate",
                             "pageMST", "pageDownloadMFB", "pageFlashTest", "pageSecureErase",
                             "pageClearSmart", "pageDisplayCdu", "pageReadFlashID",
                             "pageTCGProvision", "pageSetPSIDPin" };
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    QCOMPARE(items, functions);
    QCOMPARE(stack->count(), pages.size());
    // More than the 13 functions, so the open list shows every function without scrolling.
    QCOMPARE(combo->maxVisibleItems(), 20);

    // Choosing an entry the way the operator does shows its page.
    combo->setFocus();
    for (int i = 0; i < pages.size(); ++i) {
        combo->setCurrentIndex(i);
        // setCurrentIndex alone does not emit activated, which a real choice in the box does, so
        // the signal is emitted here by hand with the same index.
        emit combo->activated(i);
        QCOMPARE(stack->currentWidget()->objectName(), pages.at(i));
        // Page i also sits at stack index i, so the stack's order must follow the order of the
        // functions.
        QCOMPARE(stack->widget(i)->objectName(), pages.at(i));
        // No page has a layout: their children keep the fixed geometries that geometry() checks.
        QVERIFY(!stack->widget(i)->layout());
    }
}

void TestMainForm::startState()
{
    MainWindow window;
    QCOMPARE(window.ui->comboBoxFunction->currentIndex(), 0);
    QCOMPARE(window.ui->stackedWidgetArguments->currentIndex(), 0);
    int lineEdits = 0;
    // findChildren walks every page at once, so the count below covers all pages together.
    for (QLineEdit* edit : window.ui->stackedWidgetArguments->findChildren<QLineEdit*>()) {
        // The spin box's own editor is no field of the page.
        if (edit->parentWidget() == window.ui->PIN_spinBoxBlockCount)
            continue;
        ++lineEdits;
        // Every field sits directly on its page, whose parent is the stack.
        QCOMPARE(edit->parentWidget()->parentWidget(), window.ui->stackedWidgetArguments);
        // The PIN hex field starts out holding its mask's blanks, so its text is checked in
        // pinPage instead.
        if (edit == window.ui->PIN_lineEditPINHexData)
            continue;
        QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName()));
        QVERIFY(!edit->isReadOnly());
        QVERIFY(!edit->validator());
        QVERIFY(edit->inputMask().isEmpty());
    }
    // 46 line edits across all pages, not counting the spin box's own editor.
    QCOMPARE(lineEdits, 46);
    // No radio button on any page starts checked, so none of the paired choices has a default.
    for (QRadioButton* radio : window.ui->stackedWidgetArguments->findChildren<QRadioButton*>())
        QVERIFY2(!radio->isChecked(), qPrintable(radio->objectName()));
    // An index of -1 with empty text means no MST operation is chosen at the start.
    QCOMPARE(window.ui->MST_comboBoxOperation->currentIndex(), -1);
    QVERIFY(window.ui->MST_comboBoxOperation->currentText().isEmpty());
    QVERIFY(window.ui->checkBoxUnbundle->isChecked());
    QVERIFY(!window.ui->PIN_checkBoxDisplayCLI->isChecked());
    QCOMPARE(window.ui->PIN_spinBoxBlockCount->value(), 1);
    QCOMPARE(window.ui->pushButtonStart->text(), QStringLiteral("Start"));
    QVERIFY(window.ui->textExplanation->isReadOnly());
}

void TestMainForm::windowAndMenus()
{
    MainWindow window;
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    // The size the form sets; the minimum is also the floor that sizes() runs into.
    QCOMPARE(window.size(), QSize(1016, 751));
    QCOMPARE(window.minimumSize(), QSize(800, 690));
    QVERIFY(window.font().bold());
    QVERIFY(!window.windowIcon().isNull());

    QMenuBar* bar = window.ui->menuBar;
    const QList<QAction*> top = bar->actions();
    QCOMPARE(top.size(), 2);
    // The File menu's object is menuFile_2 and the Session menu's object is menuFile; the titles
    // come from their texts, not their names.
    QCOMPARE(top.at(0)->menu(), window.ui->menuFile_2);
    QCOMPARE(top.at(0)->text(), QStringLiteral("File"));
    QCOMPARE(top.at(1)->menu(), window.ui->menuFile);
    QCOMPARE(top.at(1)->text(), QStringLiteral("Session"));

    const QList<QAction*> file = window.ui->menuFile_2->actions();
    QCOMPARE(file.size(), 3);
    // File holds Advanced Settings, a separator and Exit; Session holds New, Open, Save and Save
    // As, in that order.
    QCOMPARE(file.at(0), window.ui->actionAdvanced_Settings);
    QVERIFY(file.at(1)->isSeparator());
    QCOMPARE(file.at(2), window.ui->actionExit);
    QCOMPARE(window.ui->menuFile->actions(),
             (QList<QAction*>{ window.ui->actionNew, window.ui->actionOpen, window.ui->actionSave,
                               window.ui->actionSave_As }));

    // For each action: its text, its shortcut (an empty string means none), whether it has an
    // icon, and that the window owns it.
    struct ActionCase { QAction* action; const char* text; const char* shortcut; bool icon; };
    const ActionCase actions[] = {
        { window.ui->actionNew, "New", "Ctrl+N", true },
        { window.ui->actionOpen, "Open", "Ctrl+O", true },
        { window.ui->actionSave, "Save", "Ctrl+S", true },
        { window.ui->actionSave_As, "Save As...", "", true },
        { window.ui->actionExit, "Exit", "", true },
        { window.ui->actionAdvanced_Settings, "Advanced Settings...", "", false },
    };
    for (const ActionCase& c : actions) {
        QCOMPARE(c.action->text(), QString::fromLatin1(c.text));
        QCOMPARE(c.action->shortcut(), QKeySequence(QString::fromLatin1(c.shortcut)));
        QCOMPARE(!c.action->icon().isNull(), c.icon);
        QCOMPARE(c.action->parent(), &window);
    }
    // Save As carries its own text as its tool tip.
    QCOMPARE(window.ui->actionSave_As->toolTip(), QStringLiteral("Save As..."));
    // Save As shows the Save picture.
    QCOMPARE(window.ui->actionSave_As->icon().pixmap(48).toImage(),
             window.ui->actionSave->icon().pixmap(48).toImage());
    // New's icon comes in 48x48 only and Exit's in 24x24 only.
    QCOMPARE(window.ui->actionNew->icon().availableSizes(), QList<QSize>{ QSize(48, 48) });
    QCOMPARE(window.ui->actionExit->icon().availableSizes(), QList<QSize>{ QSize(24, 24) });

    // The banner's two labels show pixmaps of these sizes, and label_13 has no text.
    QCOMPARE(window.ui->label_13->pixmap().size(), QSize(480, 64));
    QCOMPARE(window.ui->label_14->pixmap().size(), QSize(154, 50));
    QVERIFY(window.ui->label_13->text().isEmpty());
    // The top banner fills its own black background, since autoFillBackground makes the palette's
    // Window colour paint.
    QCOMPARE(window.ui->topBanner->palette().color(QPalette::Active, QPalette::Window), QColor(Qt::black));
    QVERIFY(window.ui->topBanner->autoFillBackground());
}

void TestMainForm::styleSheets()
{
    MainWindow window;
    // Sheets are compared character for character, tabs and newlines included, so even
    // reformatting a sheet in the form fails this test.
    QCOMPARE(window.ui->centralWidget->styleSheet(),
             QStringLiteral("QWidget{\nfont-weight: bold;\n}\nQWidget#centralWidget, "
                            "QStackedWidget#stackedWidgetArguments{\n\tbackground:rgb(0, 65, 101);\n}"));
    QCOMPARE(window.ui->widgetFunction->styleSheet(),
             QStringLiteral("QLabel,QRadioButton{\n\tbackground:rgb(0, 65, 101);\n    color: white;\n}\n"
                            "QStackedWidget{\n    border-style: outset;\n\tborder-width: 2px;\n"
                            "\tborder-color: white;\n}\n\nQComboBox,QLineEdit{\n\tborder: 1px solid;\n"
                            "    border-radius: 3px;\n}\n"));
    QCOMPARE(window.ui->tableWidget->styleSheet(),
             QStringLiteral("QTableWidgetItem { \n\tborder: 0px; \n\tmargin: 0px; \n\tpadding: 2px;\n}\n\n"
                            "QWidget{\nfont-family:\"Courier\";\nfont-weight:normal;\n}\n\n"));
    // The stack and the window carry no sheet of their own; the stack's background comes from the
    // central widget's sheet through its object name selector.
    QVERIFY(window.ui->stackedWidgetArguments->styleSheet().isEmpty());
    QVERIFY(window.styleSheet().isEmpty());
}

namespace {
// The pixels of a grabbed function box's field that stand out from the
// field's own colour: the strokes of its text where it can be read.
int textPixels(const QImage& box)
{
    // The field inside the box, 4 pixels in from the top, left and bottom and 30 from the right,
    // so the frame and the arrow area stay out of the count.
    const QRect field = box.rect().adjusted(4, 4, -30, -4);
    // Counts how often each colour occurs in the field.
    QHash<QRgb, int> counts;
    for (int y = field.top(); y <= field.bottom(); ++y) {
        for (int x = field.left(); x <= field.right(); ++x)
            ++counts[box.pixel(x, y)];
    }
    // The most frequent colour is taken as the background; starting at colour 0 is harmless,
    // because a colour not present has a count of 0 and the first colour seen replaces it.
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(background))
            background = it.key();
    }
    int strokes = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // A colour counts as stroke when its grey level differs from the background's by more than
        // 100 of 255: black text on white, 0 against 255, counts, while faint edges close to the
        // background do not.
        if (qAbs(qGray(it.key()) - qGray(background)) > 100)
            strokes += it.value();
    }
    return strokes;
}
}

// A choice from the function box's list leaves the focus in the box, and
// its text must read there as well as once the focus has moved on.
void TestMainForm::chosenFunctionReadsWithFocus()
{
    MainWindow window;
    window.show();
    // The window must be active, not only exposed, so that clicks and focus behave as they do for
    // the operator.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QComboBox* combo = window.ui->comboBoxFunction;
    // The click opens the popup list.
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* list = combo->view();
    QTRY_VERIFY(list->isVisible());
    // The list takes a release only a double click's time after it opened.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    // Row 8 is CLEAR_SMART, the ninth function.
    const QModelIndex clearSmart = list->model()->index(8, 0);
    // Clicks the centre of that row in the list's viewport, as a mouse choice would.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(clearSmart).center());
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(window.ui->stackedWidgetArguments->currentWidget(), window.ui->pageClearSmart);
    // A mouse choice leaves the focus in the box, so this grab shows the focused look.
    QVERIFY(combo->hasFocus());
    const int withFocus = textPixels(combo->grab().toImage());

    // Moving the focus to the explanation pane gives the unfocused look to compare against.
    window.ui->textExplanation->setFocus();
    QTRY_VERIFY(!combo->hasFocus());
    const int withoutFocus = textPixels(combo->grab().toImage());
    // More than 50 stroke pixels without focus shows that the measure finds text at all.
    QVERIFY2(withoutFocus > 50, qPrintable(QString::number(withoutFocus)));
    // The focused text must keep more than half of the strokes: with 400 unfocused, at least 201
    // are needed with focus.
    QVERIFY2(withFocus > withoutFocus / 2, qPrintable(QStringLiteral("%1 of %2").arg(withFocus).arg(withoutFocus)));
}

void TestMainForm::pinPage()
{
    MainWindow window;
    QLineEdit* pin = window.ui->PIN_lineEditPINHexData;
    // Nothing typed: the mask's 31 separating blanks.
    QCOMPARE(pin->text(), QString(31, QLatin1Char(' ')));
    pin->setFocus();
    // Typed lower-case hex shows as upper case, and the first two pairs fill the mask on either
    // side of its blank.
    QTest::keyClicks(pin, QStringLiteral("ab12zz"));
    QVERIFY(pin->text().startsWith(QStringLiteral("AB 12")));

    QSpinBox* count = window.ui->PIN_spinBoxBlockCount;
    // The block count runs from 1 to 6 and starts at 1, as startState checks.
    QCOMPARE(count->minimum(), 1);
    QCOMPARE(count->maximum(), 6);

    struct GroupCase { QButtonGroup* group; QList<QAbstractButton*> members; };
    const GroupCase groups[] = {
        { window.ui->buttonGroup_PINGenerateVerify,
          { window.ui->PIN_radioButtonRandomData, window.ui->PIN_radioButtonSetPIN } },
        { window.ui->buttonGroup_PINInstruction,
          { window.ui->PIN_radioButtonPINVerify, window.ui->PIN_radioButtonPINGenerate } },
        { window.ui->buttonGroup_PINHexRaw,
          { window.ui->PIN_radioButtonOutputFormat_Hex, window.ui->PIN_radioButtonOutputFormat_Raw } },
    };
    for (const GroupCase& c : groups) {
        // Each PIN group is exclusive and holds exactly the two listed buttons, so checking one
        // clears the other.
        QVERIFY(c.group->exclusive());
        QCOMPARE(c.group->buttons().size(), 2);
        for (QAbstractButton* member : c.members)
            QVERIFY(c.group->buttons().contains(member));
    }

    // Bottom to top, as the page stacks its children.
    const QStringList stacking{ "label_55", "PIN_pushButtonLogFolder", "label_56", "PIN_lineEditLogFolder",
                                "label_57", "widget_13", "PIN_pushButtonOutputFile", "label_60",
                                "widget_14", "widget_12", "label_58", "PIN_checkBoxDisplayCLI",
                                "frame_2", "PIN_lineEditPINHexData", "PIN_lineEditOutputFile" };
    // The page's direct children must be exactly these 15 objects in this order; adding, removing
    // or raising one changes the list.
    QStringList children;
    for (QObject* child : window.ui->pageSetPSIDPin->children())
        children << child->objectName();
    QCOMPARE(children, stacking);

    // frame_2 draws a plain box with a 2-pixel line inside its 1-pixel-high rectangle.
    QCOMPARE(window.ui->frame_2->frameShape(), QFrame::Box);
    QCOMPARE(window.ui->frame_2->frameShadow(), QFrame::Plain);
    QCOMPARE(window.ui->frame_2->lineWidth(), 2);

    // The Hex and Dec pairs each have their own container: one pair does
    // not clear the other.
    window.ui->ProcessSSD_radioButtonSerialNoHex->setChecked(true);
    window.ui->ProcessSSD_radioButtonWWNDec->setChecked(true);
    QVERIFY(window.ui->ProcessSSD_radioButtonSerialNoHex->isChecked());
    // The Hex button's text is five no-break spaces, U+00A0.
    QCOMPARE(window.ui->ProcessSSD_radioButtonSerialNoHex->text(), QString(5, QChar(0x00A0)));
    // Both update buttons break their text over two lines.
    QCOMPARE(window.ui->ProcessSSD_pushButtonUpdateSN_WWN->text(), QStringLiteral("Update\nTable"));
    QCOMPARE(window.ui->ProductizeSSD_pushButtonUpdateSN_WWN->text(), QStringLiteral("Update\nTable"));

    // The MST operations in the order the box lists them.
    const QStringList mst{ "Start", "Start Immediate", "Get Status", "Abort", "Complete",
                           "Get Detailed Status" };
    QStringList items;
    for (int i = 0; i < window.ui->MST_comboBoxOperation->count(); ++i)
        items << window.ui->MST_comboBoxOperation->itemText(i);
    QCOMPARE(items, mst);
}

void TestMainForm::driveTableProperties()
{
    MainWindow window;
    QTableWidget* table = window.ui->tableWidget;
    // Six columns, the first of them with an empty header.
    QCOMPARE(table->columnCount(), 6);
    QStringList headers;
    for (int column = 0; column < 6; ++column)
        headers << table->horizontalHeaderItem(column)->text();
    QCOMPARE(headers, (QStringList{ "", "Port ID", "Current Task", "Log", "Serial No.", "WWN" }));
    // The table uses Courier and is not bold, unlike the window's bold font.
    QCOMPARE(table->font().family(), QStringLiteral("Courier"));
    QVERIFY(!table->font().bold());
    QVERIFY(table->alternatingRowColors());
    // No selection, mouse tracking on, and a hidden row header whose rows are 25 pixels high.
    QCOMPARE(table->selectionMode(), QAbstractItemView::NoSelection);
    QVERIFY(table->hasMouseTracking());
    QVERIFY(table->verticalHeader()->isHidden());
    QCOMPARE(table->verticalHeader()->defaultSectionSize(), 25);
    // The last column stretches to the table's width, and resizing a column can push its
    // neighbours along.
    QVERIFY(table->horizontalHeader()->stretchLastSection());
    QVERIFY(table->horizontalHeader()->cascadingSectionResizes());
    QCOMPARE(table->horizontalHeader()->minimumSectionSize(), 29);
    // The form's sample Port ID is replaced when the rows are built.
    QCOMPARE(table->item(0, 1)->text(), QString());
    QCOMPARE(window.ui->pushButtonStart->minimumWidth(), 150);
}

void TestMainForm::sizes()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Shrinks to the minimum size; the function area keeps 620 wide and 320 high, and the banner
    // 64 high.
    window.resize(800, 690);
    QTRY_COMPARE(window.width(), 800);
    QTRY_COMPARE(window.ui->widget_3->width(), 620);
    QCOMPARE(window.ui->widgetFunction->height(), 320);
    QCOMPARE(window.ui->topBanner->height(), 64);
    // The pane's width and the table's height at the minimum size, compared after the window
    // grows.
    const int pane = window.ui->textExplanation->width();
    const int tableHeight = window.ui->tableWidget->height();

    // Growing widens only the explanation pane and heightens only the table; the function area and
    // the banner keep their fixed sizes.
    window.resize(1100, 800);
    QTRY_COMPARE(window.width(), 1100);
    QTRY_VERIFY(window.ui->textExplanation->width() > pane);
    QCOMPARE(window.ui->widget_3->width(), 620);
    QVERIFY(window.ui->tableWidget->height() > tableHeight);
    QCOMPARE(window.ui->widgetFunction->height(), 320);
    QCOMPARE(window.ui->topBanner->height(), 64);

    // Asking for less than the minimum leaves the window at 800x690.
    window.resize(500, 400);
    QTRY_COMPARE(window.size(), QSize(800, 690));
}

// The window's own meta-object: private slots only, no signals, and the two
// event handlers among the slots, after the choosers, though nothing
// connects them.
void TestMainForm::windowSlots()
{
    // Reads the static meta-object, so no window is built.
    const QMetaObject& meta = MainWindow::staticMetaObject;
    QStringList slotNames;
    // Starting at methodOffset sees only what MainWindow itself declares, not QMainWindow's
    // methods.
    for (int index = meta.methodOffset(); index < meta.methodCount(); ++index) {
        const QMetaMethod method = meta.method(index);
        const QByteArray signature = method.methodSignature();
        QVERIFY2(method.methodType() == QMetaMethod::Slot, signature.constData());
        QVERIFY2(method.access() == QMetaMethod::Private, signature.constData());
        slotNames.append(QString::fromLatin1(signature));
    }
    // 49 slots; the two handlers at 30 and 31 sit between the last log folder chooser at 29 and
    // tableHeader_clicked at 32, so declaring a slot before them shifts these indexes.
    QCOMPARE(slotNames.size(), 49);
    QCOMPARE(slotNames.indexOf(QStringLiteral("closeEvent(QCloseEvent*)")), 30);
    QCOMPARE(slotNames.indexOf(QStringLiteral("resizeEvent(QResizeEvent*)")), 31);
    QCOMPARE(slotNames.at(29), QStringLiteral("on_TCGProvision_pushButtonLogFolder_clicked()"));
    QCOMPARE(slotNames.at(32), QStringLiteral("tableHeader_clicked(int)"));
}

KESTREL_TEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
