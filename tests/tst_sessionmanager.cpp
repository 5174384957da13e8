/*
 * Exercises the SessionManager of a real MainWindow through Qt Test, driving the window's widgets
 * and hand-written session XML files. Before each test, init builds a fresh temporary folder and
 * window, so every test starts from the form the constructor already cleared. A test then changes
 * widgets or writes a file with sessionXml and writeSession, calls clearWidgets, isSessionBlank,
 * loadSessionFile, readSessionFile or matchesSessionFile, and checks the widgets, the return value
 * and lastError. Data-driven tests pair a slot ending in _data with the slot of the same stem,
 * which reads each row through QFETCH. Throughout, a strict load (continueOnError false) returns
 * -1 on its first problem, while a lenient load returns 0 and gathers its problems in lastError.
 */
#include "mainwindow.h"
#include "testmain.h"
#include "ui_mainwindow.h"

#include "kestreltypes.h"
#include "progresslabel.h"
#include "sessiondump.h"
#include "sessionmanager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

// The session manager on the real form: which widgets take part, clearing,
// blankness, comparing and applying a file.
class TestSessionManager : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function, so no test sees widgets changed by another.
    void init();
    // Qt Test calls this after every test function, including one that failed part way through.
    void cleanup();

    void eventFiltersOnInputWidgets();
    void constructorClearsTheForm();
    void clearWidgets();
    // Each slot ending in _data declares columns and named rows, and Qt Test runs the slot of the
    // same stem once per row.
    void isSessionBlank_data();
    void isSessionBlank();
    void comboBoxValues_data();
    void comboBoxValues();
    void radioButtonValues_data();
    void radioButtonValues();
    void emptyValuesKeepTheCheckedRadioButton();
    void objectsNotFound_data();
    void objectsNotFound();
    void readerProblemsStayInLastError();
    void problemListIsCut_data();
    void problemListIsCut();
    void refusedFileLeavesFormAlone_data();
    void refusedFileLeavesFormAlone();
    void readErrorFailsTheStrictLoad_data();
    void readErrorFailsTheStrictLoad();
    void currentPageWithoutActivation_data();
    void currentPageWithoutActivation();
    void secretsInAFileAreLoaded();
    void tableKeepsItsGrid_data();
    void tableKeepsItsGrid();
    void emptyCellsEmptyTheItems();
    void otherPageNamesMatchButDoNotLoad();

private:
    // Writes data through sessionXml into the temporary folder under name and returns the full
    // path. WriteOnly truncates, so reusing a name replaces the earlier file.
    QString writeSession(const SessionData& data, const QString& name = QStringLiteral("s.xml"));

    // Created in init and deleted in cleanup, so every test's files vanish with it.
    QTemporaryDir* dir = nullptr;
    MainWindow* window = nullptr;
    // Points at a member of window, so it is only valid while window lives.
    SessionManager* manager = nullptr;
    Ui::MainWindow* ui = nullptr;
};

namespace {
// Written here by hand, apart from the manager's own writer.
QByteArray sessionXml(const SessionData& data)
{
    // Builds the document by string concatenation, pages first and the table after them. Page and
    // widget names go in unescaped as tag names, and only values are escaped. For example, page
    // pageLogs holding Logs_lineEditLogFolder = "/logs" yields <pageLogs>, then
    // <Logs_lineEditLogFolder>/logs</Logs_lineEditLogFolder>, then </pageLogs>.
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE TL_Session>\n"
                                  "<TL_Session version=\"1.2\">\n<Pages>\n");
    // The page is written as its plain number, so out-of-range numbers such as 99 or -1 reach the
    // reader unchanged.
    text += QStringLiteral("<CurrentPage>%1</CurrentPage>\n").arg(data.currentPage);
    // Pages and their widgets come out in the order the containers iterate. Some tests depend on
    // that order for which problem is reported first.
    for (auto page = data.pageValues.constBegin(); page != data.pageValues.constEnd(); ++page) {
        text += QStringLiteral("<%1>\n").arg(page.key());
        for (auto value = page.value().constBegin(); value != page.value().constEnd(); ++value)
            text += QStringLiteral("<%1>%2</%1>\n").arg(value.key(), value.value().toHtmlEscaped());
        text += QStringLiteral("</%1>\n").arg(page.key());
    }
    // The declared counts come from rowCount and columnCount, not from the size of cells, so a
    // file can declare a grid other than the one its rows hold.
    text += QStringLiteral("</Pages>\n<Table rowCount=\"%1\" columnCount=\"%2\">\n")
                .arg(data.rowCount)
                .arg(data.columnCount);
    // Row and column ids are plain positions in cells, starting at 0.
    for (int row = 0; row < data.cells.size(); ++row) {
        text += QStringLiteral("<Row id=\"%1\">").arg(row);
        for (int column = 0; column < data.cells.at(row).size(); ++column) {
            const QString& cell = data.cells.at(row).at(column);
            // A null cell becomes a self-closing Col, while an empty non-null cell becomes an open
            // and close pair with no text. emptyCellsEmptyTheItems relies on the second form.
            text += cell.isNull() ? QStringLiteral("<Col id=\"%1\"/>").arg(column)
                                  : QStringLiteral("<Col id=\"%1\">%2</Col>").arg(column).arg(cell.toHtmlEscaped());
        }
        text += QStringLiteral("</Row>\n");
    }
    text += QStringLiteral("</Table>\n</TL_Session>\n");
    // UTF-8 bytes, to match the encoding named in the declaration.
    return text.toUtf8();
}

// Replaces the grid and its declared counts together. With the default null fill, every cell is
// written as a self-closing Col. For example, rows 2, columns 2 and fill "new" give two rows of
// two "new" cells.
void resizeCells(SessionData& data, int rows, int columns, const QString& fill = QString())
{
    data.rowCount = rows;
    data.columnCount = columns;
    data.cells = QVector<QVector<QString>>(rows, QVector<QString>(columns, fill));
}

// Counts the events it sees per object, lets everything through.
class EventRecorder : public QObject
{
public:
    // Records only QEvent::User, so paint, focus and other events the widgets receive on their own
    // never mark a widget as watched. Returning false passes every event on to its target.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::User)
            seen.insert(watched);
        return false;
    }
    // A set, so a widget that receives several User events still counts once.
    QSet<QObject*> seen;
};

template <typename Widget>
QList<Widget*> pageWidgets(Ui::MainWindow* ui)
{
    // findChildren searches recursively, so nested widgets are found too, including line edits
    // inside other widgets.
    return ui->stackedWidgetArguments->findChildren<Widget*>();
}

// The pages' own line edits, without the spin box's inner one.
QList<QLineEdit*> formLineEdits(Ui::MainWindow* ui)
{
    QList<QLineEdit*> edits = pageWidgets<QLineEdit>(ui);
    // Drops every line edit whose object name begins with qt_, the inner one the pages' spin box
    // carries.
    edits.removeIf([](QLineEdit* edit) { return edit->objectName().startsWith(QLatin1String("qt_")); });
    return edits;
}
}

void TestSessionManager::init()
{
    // The window is built after the folder but owns nothing in it; manager and ui only point into
    // the window.
    dir = new QTemporaryDir;
    window = new MainWindow;
    manager = &window->sessionManager;
    ui = window->ui;
}

void TestSessionManager::cleanup()
{
    // manager and ui belong to the window and are not deleted here; init assigns them again before
    // the next test uses them.
    delete window;
    window = nullptr;
    delete dir;
    dir = nullptr;
}

QString TestSessionManager::writeSession(const SessionData& data, const QString& name)
{
    const QString path = dir->filePath(name);
    QFile file(path);
    // A function returning QString cannot use QVERIFY, so a write failure aborts the whole run
    // instead.
    if (!file.open(QIODevice::WriteOnly) || file.write(sessionXml(data)) < 0)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Checks that installEventFilters covers exactly the stack's pages and the combo boxes, line edits
// and radio buttons on them, and nothing else.
void TestSessionManager::eventFiltersOnInputWidgets()
{
    EventRecorder recorder;
    manager->installEventFilters(&recorder);

    QList<QWidget*> watched;
    // Pages are the stack's direct widgets, taken by index.
    for (int page = 0; page < ui->stackedWidgetArguments->count(); ++page)
        watched << ui->stackedWidgetArguments->widget(page);
    for (QComboBox* w : pageWidgets<QComboBox>(ui))
        watched << w;
    for (QLineEdit* w : pageWidgets<QLineEdit>(ui))
        watched << w;
    for (QRadioButton* w : pageWidgets<QRadioButton>(ui))
        watched << w;
    // 13 pages, one combo box, 46 line edits and the spin box's own, 21
    // radio buttons.
    QCOMPARE(watched.size(), 13 + 1 + 47 + 21);

    // Check boxes, the spin box, a push button, a plain widget, a label, the function combo box,
    // the table and the stack itself must all stay unfiltered.
    const QList<QWidget*> unwatched{ ui->checkBoxUnbundle, ui->PIN_checkBoxDisplayCLI,
                                     ui->PIN_spinBoxBlockCount, ui->Logs_pushButtonLogFolder,
                                     ui->widget_9, ui->label_15, ui->comboBoxFunction,
                                     ui->tableWidget, ui->stackedWidgetArguments };
    // sendEvent delivers synchronously through any installed filters, so recorder.seen is complete
    // once the loop ends.
    for (QWidget* widget : watched + unwatched) {
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(widget, &event);
    }
    for (QWidget* widget : watched) {
        QVERIFY2(recorder.seen.contains(widget), qPrintable(widget->objectName()));
        // Pages need not track the mouse; every other watched widget must.
        if (!widget->objectName().startsWith(QLatin1String("page")))
            QVERIFY2(widget->hasMouseTracking(), qPrintable(widget->objectName()));
    }
    for (QWidget* widget : unwatched)
        QVERIFY2(!recorder.seen.contains(widget), qPrintable(widget->objectName()));
}

// The window already built its manager in init, so this checks the state the constructor leaves
// behind.
void TestSessionManager::constructorClearsTheForm()
{
    // The window bound its manager, put the filter in place and cleared.
    QCOMPARE(manager->argumentStack, ui->stackedWidgetArguments);
    QCOMPARE(manager->functionComboBox, ui->comboBoxFunction);
    QCOMPARE(manager->driveTable, ui->tableWidget);
    QVERIFY(ui->Logs_lineEditLogFolder->hasMouseTracking());
    QVERIFY(ui->MST_comboBoxOperation->hasMouseTracking());
    // The MST combo box starts with no item chosen, which isSessionBlank counts as blank.
    QCOMPARE(ui->MST_comboBoxOperation->currentIndex(), -1);
    QVERIFY(manager->isSessionBlank());
    QVERIFY(manager->lastError.isEmpty());
}

void TestSessionManager::clearWidgets()
{
    // 46 line edits without the spin box's inner one, compared with the 47 counted in
    // eventFiltersOnInputWidgets.
    const QList<QLineEdit*> edits = formLineEdits(ui);
    QCOMPARE(edits.size(), 46);
    for (QLineEdit* edit : edits)
        edit->setText(QStringLiteral("AB"));
    ui->MST_comboBoxOperation->setCurrentIndex(3);
    // One checked button in every set, some of them in exclusive groups.
    for (QRadioButton* radio : { ui->Logs_radioButtonTextOnly, ui->ProcessSSD_radioButtonSerialNoHex,
                                 ui->ProcessSSD_radioButtonWWNDec, ui->SecureErase_radioButtonModeEnhanced,
                                 ui->PIN_radioButtonSetPIN, ui->PIN_radioButtonPINVerify,
                                 ui->PIN_radioButtonOutputFormat_Raw })
        radio->setChecked(true);
    // The combo box and the stack are set separately; setting the combo index alone does not
    // switch the page.
    ui->comboBoxFunction->setCurrentIndex(FunctionSetPSIDPin);
    ui->stackedWidgetArguments->setCurrentIndex(FunctionSetPSIDPin);
    // Each of the DriveRowCount rows already has items in these three columns, so item() never
    // returns null here.
    for (int row = 0; row < DriveRowCount; ++row) {
        for (int column : { int(ColumnPortId), int(ColumnSerialNo), int(ColumnWwn) })
            ui->tableWidget->item(row, column)->setText(QStringLiteral("t%1").arg(row));
    }
    window->rowCheckBox(4)->setChecked(true);
    window->setRowStatus(4, QStringLiteral("PASSED"), ProgressLabel::StatePassed, 10);
    ui->checkBoxUnbundle->setChecked(false);
    ui->PIN_checkBoxDisplayCLI->setChecked(true);
    ui->PIN_spinBoxBlockCount->setValue(4);
    // A marker value, to show that clearWidgets leaves lastError untouched.
    manager->lastError = QStringLiteral("kept");
    QVERIFY(!manager->isSessionBlank());

    // clearWidgets returns 0 after clearing the fully filled form.
    QCOMPARE(manager->clearWidgets(), 0);

    // Clearing returns both the page and the function combo box to the Logs page.
    QCOMPARE(ui->stackedWidgetArguments->currentIndex(), int(FunctionLogs));
    QCOMPARE(ui->comboBoxFunction->currentIndex(), int(FunctionLogs));
    for (QLineEdit* edit : edits) {
        // The PIN field's mask leaves its blanks in the text.
        QVERIFY2(edit->text().trimmed().isEmpty(), qPrintable(edit->objectName()));
    }
    QCOMPARE(ui->MST_comboBoxOperation->currentIndex(), -1);
    // Every radio button ends up unchecked even inside exclusive groups, and each one stays
    // checkable.
    for (QRadioButton* radio : pageWidgets<QRadioButton>(ui)) {
        QVERIFY2(!radio->isChecked(), qPrintable(radio->objectName()));
        QVERIFY(radio->isCheckable());
    }
    for (int row = 0; row < DriveRowCount; ++row) {
        for (int column : { int(ColumnPortId), int(ColumnSerialNo), int(ColumnWwn) })
            QVERIFY(ui->tableWidget->item(row, column)->text().isEmpty());
    }
    QVERIFY(manager->isSessionBlank());
    QCOMPARE(manager->lastError, QStringLiteral("kept"));
    // The cleared PIN field takes typing from its start again.
    QTest::keyClicks(ui->PIN_lineEditPINHexData, QStringLiteral("cd"));
    QVERIFY(ui->PIN_lineEditPINHexData->text().startsWith(QStringLiteral("CD")));

    // What the clearing does not touch keeps its state.
    QVERIFY(window->rowCheckBox(4)->isChecked());
    // The status cell widget keeps the Passed state that setRowStatus gave it.
    auto* status = qobject_cast<ProgressLabel*>(ui->tableWidget->cellWidget(4, ColumnCurrentTask));
    QCOMPARE(status->state, int(ProgressLabel::StatePassed));
    QVERIFY(!ui->checkBoxUnbundle->isChecked());
    QVERIFY(ui->PIN_checkBoxDisplayCLI->isChecked());
    QCOMPARE(ui->PIN_spinBoxBlockCount->value(), 4);

    // The sets still work after the clearing: the clicked button is the
    // checked one, in exclusive groups and in auto-exclusive sets alike.
    ui->Logs_radioButtonTextAndBinary->click();
    QVERIFY(ui->Logs_radioButtonTextAndBinary->isChecked());
    QVERIFY(!ui->Logs_radioButtonTextOnly->isChecked());
    ui->PIN_radioButtonPINGenerate->click();
    QVERIFY(ui->PIN_radioButtonPINGenerate->isChecked());
    QVERIFY(!ui->PIN_radioButtonPINVerify->isChecked());
    QCOMPARE(ui->buttonGroup_PINInstruction->checkedButton(), ui->PIN_radioButtonPINGenerate);
    ui->PIN_radioButtonRandomData->click();
    QVERIFY(ui->PIN_radioButtonRandomData->isChecked());
    ui->PIN_radioButtonSetPIN->click();
    QVERIFY(ui->PIN_radioButtonSetPIN->isChecked());
    QVERIFY(!ui->PIN_radioButtonRandomData->isChecked());
}

// The first five rows change only things isSessionBlank ignores: the PIN field, the unlock key,
// the current page, check boxes, the spin box and row check boxes. The rest must count: combo
// index 0, a lone blank, a checked radio button, and table text down to the last row's WWN.
void TestSessionManager::isSessionBlank_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("blank");
    QTest::newRow("nothing") << "" << true;
    QTest::newRow("PIN typed") << "pin" << true;
    QTest::newRow("unlock key typed") << "unlock" << true;
    QTest::newRow("function switched") << "function" << true;
    QTest::newRow("check boxes and spin box") << "checks" << true;
    QTest::newRow("MST operation at index 0") << "combo0" << false;
    QTest::newRow("one blank in a line edit") << "blank" << false;
    QTest::newRow("radio button checked") << "radio" << false;
    QTest::newRow("Port ID typed") << "port" << false;
    QTest::newRow("WWN of the last row typed") << "wwn" << false;
}

void TestSessionManager::isSessionBlank()
{
    QFETCH(QString, change);
    QFETCH(bool, blank);
    // An unmatched change, such as the empty one, leaves the freshly cleared form as it is.
    if (change == "pin")
        ui->PIN_lineEditPINHexData->setText("ABCD");
    else if (change == "unlock")
        ui->ProductizeSSD_lineEditDiagUnlockKey->setText("key");
    else if (change == "function")
        ui->stackedWidgetArguments->setCurrentIndex(FunctionMST);
    else if (change == "checks") {
        ui->checkBoxUnbundle->setChecked(false);
        ui->PIN_spinBoxBlockCount->setValue(3);
        window->rowCheckBox(0)->setChecked(true);
    } else if (change == "combo0")
        ui->MST_comboBoxOperation->setCurrentIndex(0);
    else if (change == "blank")
        ui->FlashTest_lineEditBlockNo->setText(" ");
    else if (change == "radio")
        ui->DisplayCdu_radioButtonModeRaw->setChecked(true);
    else if (change == "port")
        ui->tableWidget->item(0, ColumnPortId)->setText("1:0:0:0");
    else if (change == "wwn")
        ui->tableWidget->item(31, ColumnWwn)->setText("5");
    QCOMPARE(manager->isSessionBlank(), blank);
}

// The combo box is set to index 2 before every load. Numbers from 0 to 5 are applied; "abc"
// converts to 0 and is applied; -1 and empty clear the choice. "6", equal to the item count, "99"
// and "-2" are out of range and leave index 2.
void TestSessionManager::comboBoxValues_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("index");
    QTest::newRow("number") << "5" << 5;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("not a number") << "abc" << 0;
    QTest::newRow("-1 clears") << "-1" << -1;
    QTest::newRow("empty clears") << "" << -1;
    QTest::newRow("item count: unchanged") << "6" << 2;
    QTest::newRow("99: unchanged") << "99" << 2;
    QTest::newRow("-2: unchanged") << "-2" << 2;
}

void TestSessionManager::comboBoxValues()
{
    QFETCH(QString, value);
    QFETCH(int, index);
    // Starts from the cleared form's own values, so the file differs from the form only in the
    // changed value.
    SessionData data = manager->collectSessionData();
    data.pageValues["pageMST"]["MST_comboBoxOperation"] = value;
    const QString path = writeSession(data);
    ui->MST_comboBoxOperation->setCurrentIndex(2);
    // Even an unusable value is no error: the load returns 0 and lastError stays empty.
    QCOMPARE(manager->loadSessionFile(path, false), 0);
    QCOMPARE(manager->lastError, QString());
    QCOMPARE(ui->MST_comboBoxOperation->currentIndex(), index);
}

// Only the exact text "Yes" checks the button. Other case, a trailing blank, "1" or empty all
// leave it unchecked.
void TestSessionManager::radioButtonValues_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("checked");
    QTest::newRow("Yes") << "Yes" << true;
    QTest::newRow("yes") << "yes" << false;
    QTest::newRow("YES") << "YES" << false;
    QTest::newRow("Yes with a blank") << "Yes " << false;
    QTest::newRow("1") << "1" << false;
    QTest::newRow("empty") << "" << false;
}

void TestSessionManager::radioButtonValues()
{
    QFETCH(QString, value);
    QFETCH(bool, checked);
    SessionData data = manager->collectSessionData();
    data.pageValues["pageSecureErase"]["SecureErase_radioButtonModeEnhanced"] = value;
    QCOMPARE(manager->loadSessionFile(writeSession(data), false), 0);
    QCOMPARE(ui->SecureErase_radioButtonModeEnhanced->isChecked(), checked);
    // A value other than "Yes" never moves the check to the set's other button.
    QVERIFY(!ui->SecureErase_radioButtonModeNormal->isChecked());
}

void TestSessionManager::emptyValuesKeepTheCheckedRadioButton()
{
    // Unchecking the checked button of an auto-exclusive set is refused, so
    // a file holding only empty values for the set changes nothing there.
    const QString path = writeSession(manager->collectSessionData());
    ui->Logs_radioButtonTextAndBinary->setChecked(true);
    QCOMPARE(manager->loadSessionFile(path, false), 0);
    QVERIFY(ui->Logs_radioButtonTextAndBinary->isChecked());
    // Checking another one of the set moves the check.
    SessionData data = manager->collectSessionData();
    // A null value is written as an empty element, the same as an empty one.
    data.pageValues["pageLogs"]["Logs_radioButtonTextAndBinary"] = QString();
    data.pageValues["pageLogs"]["Logs_radioButtonTextOnly"] = "Yes";
    QCOMPARE(manager->loadSessionFile(writeSession(data), false), 0);
    QVERIFY(ui->Logs_radioButtonTextOnly->isChecked());
    QVERIFY(!ui->Logs_radioButtonTextAndBinary->isChecked());
}

// The file holds, in order, pageAAA if unknownPage, then pageClearSmart, then pageLogs with a
// known and an unknown widget, and then the table. The last three columns say which of those
// reached the form.
void TestSessionManager::objectsNotFound_data()
{
    QTest::addColumn<bool>("unknownPage");
    QTest::addColumn<bool>("continueOnError");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("clearSmartApplied");
    QTest::addColumn<bool>("logFolderApplied");
    QTest::addColumn<bool>("tableApplied");

    // The exact texts lastError must hold; the lenient unknown-page row expects both, page first.
    const QString page = "- Session read error:\nSpecified object [pageAAA] not found\n";
    const QString widget = "- Session read error:\nSpecified object [pageLogs]::[Logs_lineEditNone] not found\n";
    // pageAAA comes first, then pageClearSmart, then pageLogs with
    // Logs_lineEditLogFolder before Logs_lineEditNone.
    QTest::newRow("page, strict") << true << false << -1 << page << false << false << false;
    QTest::newRow("page, lenient") << true << true << 0 << page + widget << true << true << true;
    QTest::newRow("widget, strict") << false << false << -1 << widget << true << true << false;
    QTest::newRow("widget, lenient") << false << true << 0 << widget << true << true << true;
}

void TestSessionManager::objectsNotFound()
{
    QFETCH(bool, unknownPage);
    QFETCH(bool, continueOnError);
    QFETCH(int, result);
    QFETCH(QString, error);
    QFETCH(bool, clearSmartApplied);
    QFETCH(bool, logFolderApplied);
    QFETCH(bool, tableApplied);

    SessionData data = manager->collectSessionData();
    // A page other than the cleared form's Logs, so the switch can be seen.
    data.currentPage = FunctionFlashTest;
    if (unknownPage)
        data.pageValues["pageAAA"]["AAA_lineEdit"] = "x";
    data.pageValues["pageClearSmart"]["ClearSmart_lineEditLogFolder"] = "/clear";
    data.pageValues["pageLogs"]["Logs_lineEditLogFolder"] = "/logs";
    data.pageValues["pageLogs"]["Logs_lineEditNone"] = "y";
    // collectSessionData fills cells for every table row, so cells[3] exists.
    data.cells[3][ColumnPortId] = "3:0:0:0";
    ui->tableWidget->item(3, ColumnPortId)->setText("before");

    QCOMPARE(manager->loadSessionFile(writeSession(data), continueOnError), result);
    QCOMPARE(manager->lastError, error);
    // The page is switched before anything else is applied.
    QCOMPARE(ui->stackedWidgetArguments->currentIndex(), int(FunctionFlashTest));
    QCOMPARE(ui->ClearSmart_lineEditLogFolder->text(), clearSmartApplied ? "/clear" : "");
    QCOMPARE(ui->Logs_lineEditLogFolder->text(), logFolderApplied ? "/logs" : "");
    QCOMPARE(ui->tableWidget->item(3, ColumnPortId)->text(), tableApplied ? "3:0:0:0" : "before");
}

// A file of an older version is refused when strict. A lenient load reports the version and then
// goes on to apply it.
void TestSessionManager::readerProblemsStayInLastError()
{
    SessionData data = manager->collectSessionData();
    data.pageValues["pageLogs"]["Logs_lineEditLogFolder"] = "/logs";
    // An empty page is written as an open and close pair with no widgets, and is still reported as
    // not found.
    data.pageValues["pageNone"] = SessionData::WidgetValues();
    QByteArray bytes = sessionXml(data);
    // Edits the raw bytes, since sessionXml always writes version 1.2.
    bytes.replace("version=\"1.2\"", "version=\"1.0\"");
    const QString path = dir->filePath("old.xml");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    // Strict stops at the version problem before the Logs value is applied.
    QCOMPARE(manager->loadSessionFile(path, false), -1);
    QCOMPARE(ui->Logs_lineEditLogFolder->text(), QString());
    QCOMPARE(manager->loadSessionFile(path, true), 0);
    QCOMPARE(manager->lastError,
             QStringLiteral("- The file is not an TL_Session version 1.2 file.\n(File is TL_Session version 1.0)\n"
                            "- Session read error:\nSpecified object [pageNone] not found\n"));
    QCOMPARE(ui->Logs_lineEditLogFolder->text(), QStringLiteral("/logs"));
}

// Checks that lastError lists at most 100 problems and then counts the rest. With 150 not found,
// 100 are listed plus "50 more". With 60 faulty rows and 60 not found, 100 of 120 are listed plus
// "20 more". With 100 rows and 1 not found, 1 is left over and the singular "problem" is used.
void TestSessionManager::problemListIsCut_data()
{
    QTest::addColumn<int>("faultyRows");
    QTest::addColumn<int>("unknownWidgets");
    QTest::addColumn<QString>("notShown");
    QTest::newRow("100 objects not found") << 0 << 100 << "";
    QTest::newRow("150 objects not found") << 0 << 150 << "- 50 more problems not shown.\n";
    QTest::newRow("60 faulty rows and 60 objects not found") << 60 << 60 << "- 20 more problems not shown.\n";
    QTest::newRow("100 faulty rows and 1 object not found") << 100 << 1 << "- 1 more problem not shown.\n";
}

void TestSessionManager::problemListIsCut()
{
    QFETCH(int, faultyRows);
    QFETCH(int, unknownWidgets);
    QFETCH(QString, notShown);

    SessionData data = manager->collectSessionData();
    QStringList notFound;
    for (int index = 0; index < unknownWidgets; ++index) {
        // The zero padding keeps the names' string order the same as their number order, for
        // example Logs_zz009 before Logs_zz010, so notFound lists them in the order they appear in
        // the file.
        const QString name = QStringLiteral("Logs_zz%1").arg(index, 3, 10, QLatin1Char('0'));
        data.pageValues["pageLogs"][name] = "x";
        notFound << "- Session read error:\nSpecified object [pageLogs]::[" + name + "] not found\n";
    }
    QByteArray rows;
    // Rows whose ids start at DriveRowCount lie past the table, so the reader reports each one as
    // "Invalid row index".
    for (int row = DriveRowCount; row < DriveRowCount + faultyRows; ++row)
        rows += "<Row id=\"" + QByteArray::number(row) + "\"/>\n";
    const QString path = writeSession(data);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The extra rows go in just before the table closes, after the valid ones.
    const QByteArray bytes = file.readAll().replace("</Table>", rows + "</Table>");
    // resize(0) empties the file before the whole edited text is written back from the start.
    QVERIFY(file.resize(0) && file.write(bytes) == bytes.size());
    file.close();

    // The reader's problems, all listed while they are no more than 100.
    manager->readSessionFile(path, true);
    const QString readerProblems = manager->lastError;
    QCOMPARE(readerProblems.count("Invalid row index"), faultyRows);

    // Strict, the first problem ends the load.
    QCOMPARE(manager->loadSessionFile(path, false), -1);
    QCOMPARE(manager->lastError.count("- Session read error"), 1);
    // With faulty rows, the first problem comes from the reader, so the strict message is the
    // start of the reader's list.
    if (faultyRows > 0)
        QVERIFY(readerProblems.startsWith(manager->lastError));
    else
        QCOMPARE(manager->lastError, notFound.first());

    QCOMPARE(manager->loadSessionFile(path, true), 0);
    // The reader's problems, then as many not-found ones as fit under 100, then the count line.
    // With 100 rows, mid(0, 0) adds none.
    QCOMPARE(manager->lastError, readerProblems + notFound.mid(0, 100 - faultyRows).join(QString()) + notShown);
}

// A missing file, an empty file and a file that declares entities are each refused with -1 in both
// modes, and the form stays unchanged.
void TestSessionManager::refusedFileLeavesFormAlone_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");
    // A name without a folder stands in the test's own folder.
    QTest::newRow("missing") << "missing.xml"
                             << "Cannot open file for reading <file>:\nNo such file or directory.";
    QTest::newRow("empty") << QStringLiteral(KESTREL_TEST_DATA_DIR "/reader/empty.xml")
                           << "Session read error:\nPremature end of document.\nLine 1, column 0";
    // Its table would fill the first Port ID.
    QTest::newRow("declaring entities")
        << QStringLiteral(KESTREL_TEST_DATA_DIR "/reader/entity-declared.xml")
        << "- Session read error: Wrong file format.\nThe file declares entities.\nLine 4, column 2\n";
}

void TestSessionManager::refusedFileLeavesFormAlone()
{
    QFETCH(QString, file);
    QFETCH(QString, error);
    // absoluteFilePath places a bare name in the temporary folder and keeps the absolute data
    // paths as they are.
    file = QDir(dir->path()).absoluteFilePath(file);
    // The missing-file message names the full path, which is known only at run time.
    error.replace("<file>", file);

    ui->Logs_lineEditLogFolder->setText("/mine");
    ui->tableWidget->item(0, ColumnPortId)->setText("1:0:0:0");
    // The same result and message are expected strict and lenient.
    for (bool continueOnError : { false, true }) {
        QCOMPARE(manager->loadSessionFile(file, continueOnError), -1);
        QCOMPARE(manager->lastError, error);
    }
    QCOMPARE(ui->Logs_lineEditLogFolder->text(), QStringLiteral("/mine"));
    QCOMPARE(ui->tableWidget->item(0, ColumnPortId)->text(), QStringLiteral("1:0:0:0"));
}

// Damages a file that writeSessionFile wrote from the form. Strict loads must then apply nothing,
// while lenient loads apply what was read before the damage.
void TestSessionManager::readErrorFailsTheStrictLoad_data()
{
    // Where to change a file written from the form, what to put there, and
    // whether the rest of the file follows it.
    QTest::addColumn<QByteArray>("at");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<bool>("keepRest");
    QTest::addColumn<QString>("error");
    // What the lenient load adds to it.
    QTest::addColumn<QString>("applyProblems");

    QTest::newRow("a value holding U+FFFE")
        << QByteArray("<Logs_lineEditLogFolder></Logs_lineEditLogFolder>")
        << QByteArray("<Logs_lineEditLogFolder>a&#xFFFE;</Logs_lineEditLogFolder>") << true
        << "Session read error:\nInvalid character reference.\nLine 31, column 36" << "";
    QTest::newRow("Table with rowCount twice")
        << QByteArray("<Table rowCount=\"32\"") << QByteArray("<Table rowCount=\"32\" rowCount=\"32\"") << true
        << "Session read error:\nAttribute 'rowCount' redefined.\nLine 101, column 52" << "";
    QTest::newRow("cut inside the Table tag")
        << QByteArray(" columnCount=") << QByteArray() << false
        << "Session read error:\nPremature end of document.\nLine 101, column 21" << "";
    // Well-formed, but without the table.
    QTest::newRow("root closes after Pages")
        << QByteArray("\t<Table") << QByteArray("</TL_Session>\n") << false
        << "Session read error:\n\nLine 101, column 13" << "";
    QTest::newRow("cut after a page the form lacks")
        << QByteArray("\t</Pages>") << QByteArray("\t\t<pageNone/>\n") << false
        << "Session read error:\nPremature end of document.\nLine 101, column 0"
        << "\n- Session read error:\nSpecified object [pageNone] not found\n";
}

void TestSessionManager::readErrorFailsTheStrictLoad()
{
    QFETCH(QByteArray, at);
    QFETCH(QByteArray, replacement);
    QFETCH(bool, keepRest);
    QFETCH(QString, error);
    QFETCH(QString, applyProblems);

    // These values go into the file. The operator values set after clearing must differ from them,
    // so it shows which ones the load applied.
    ui->ClearSmart_lineEditLogFolder->setText("/from/file");
    ui->tableWidget->item(3, ColumnPortId)->setText("3:0:0:0");
    const QString path = dir->filePath("damaged.xml");
    QCOMPARE(manager->writeSessionFile(path), 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QByteArray written = file.readAll();
    // indexOf finds the first occurrence; the check fails if the writer's layout no longer
    // contains the marker.
    const qsizetype position = written.indexOf(at);
    QVERIFY(position >= 0);
    // With keepRest false, the file ends right after the replacement, cutting off everything that
    // followed the marker.
    const QByteArray bytes =
        written.left(position) + replacement + (keepRest ? written.mid(position + at.size()) : QByteArray());
    QVERIFY(file.resize(0) && file.write(bytes) == bytes.size());
    file.close();

    manager->clearWidgets();
    ui->ClearSmart_lineEditLogFolder->setText("/operator");
    ui->tableWidget->item(3, ColumnPortId)->setText("operator");
    ui->comboBoxFunction->setCurrentIndex(FunctionMST);
    ui->stackedWidgetArguments->setCurrentIndex(FunctionMST);

    // Strict, nothing is applied, not even the pages before the error.
    QCOMPARE(manager->loadSessionFile(path, false), -1);
    QCOMPARE(manager->lastError, error);
    QCOMPARE(ui->ClearSmart_lineEditLogFolder->text(), QStringLiteral("/operator"));
    QCOMPARE(ui->stackedWidgetArguments->currentIndex(), int(FunctionMST));
    QCOMPARE(ui->tableWidget->item(3, ColumnPortId)->text(), QStringLiteral("operator"));

    // Lenient, the pages read before it are.
    QCOMPARE(manager->loadSessionFile(path, true), 0);
    QCOMPARE(manager->lastError, error + applyProblems);
    QCOMPARE(ui->ClearSmart_lineEditLogFolder->text(), QStringLiteral("/from/file"));
    QCOMPARE(ui->stackedWidgetArguments->currentIndex(), int(FunctionLogs));
    QCOMPARE(ui->tableWidget->item(3, ColumnPortId)->text(), QStringLiteral("operator"));
}

void TestSessionManager::currentPageWithoutActivation_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("continueOnError");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("error");

    // The expected message for a page number outside the known functions; %1 takes the number.
    const QString invalid = "- Session read error: Wrong file format.\nInvalid current page %1.\nLine 5, column 29\n";
    QTest::newRow("PROCESS_SSD") << int(FunctionProcessSSD) << false << 0 << int(FunctionProcessSSD) << "";
    QTest::newRow("PSID PIN/Random Data") << int(FunctionSetPSIDPin) << false << 0 << int(FunctionSetPSIDPin) << "";
    // Refused, the form stays on the page it showed.
    QTest::newRow("99, strict") << 99 << false << -1 << int(FunctionMST) << invalid.arg(99);
    QTest::newRow("-1, strict") << -1 << false << -1 << int(FunctionMST) << invalid.arg(-1);
    QTest::newRow("99, lenient: LOGS") << 99 << true << 0 << int(FunctionLogs) << invalid.arg(99);
    QTest::newRow("-1, lenient: LOGS") << -1 << true << 0 << int(FunctionLogs) << invalid.arg(-1);
}

void TestSessionManager::currentPageWithoutActivation()
{
    QFETCH(int, page);
    QFETCH(bool, continueOnError);
    QFETCH(int, result);
    QFETCH(int, shown);
    QFETCH(QString, error);

    ui->comboBoxFunction->setCurrentIndex(FunctionMST);
    ui->stackedWidgetArguments->setCurrentIndex(FunctionMST);
    // Kept so the check afterwards can prove the load did not recolour the table as activating the
    // combo box would.
    const QBrush serialColour = ui->tableWidget->item(0, ColumnSerialNo)->foreground();
    SessionData data = manager->collectSessionData();
    data.currentPage = page;
    QCOMPARE(manager->loadSessionFile(writeSession(data), continueOnError), result);
    QCOMPARE(manager->lastError, error);
    // Setting the combo box's index does not activate it, so the load shows
    // the page itself, and the columns keep the colour the last activation
    // gave them.
    QCOMPARE(ui->stackedWidgetArguments->currentIndex(), shown);
    QCOMPARE(ui->comboBoxFunction->currentIndex(), shown);
    QCOMPARE(ui->tableWidget->item(0, ColumnSerialNo)->foreground(), serialColour);
    if (result != 0)
        return;
    // Only the page differs from the file: that is no difference.
    QVERIFY(manager->matchesSessionFile(writeSession(manager->collectSessionData(), "again.xml")));
    ui->stackedWidgetArguments->setCurrentIndex(FunctionDownloadMFB);
    QVERIFY(manager->matchesSessionFile(dir->filePath("again.xml")));
}

// The unlock key is applied from a file, but matchesSessionFile finds a difference because the
// collected values leave it out.
void TestSessionManager::secretsInAFileAreLoaded()
{
    SessionData data = manager->collectSessionData();
    data.pageValues["pageProductizeSSD"]["ProductizeSSD_lineEditDiagUnlockKey"] = "key from file";
    const QString path = writeSession(data);
    QCOMPARE(manager->loadSessionFile(path, false), 0);
    QCOMPARE(ui->ProductizeSSD_lineEditDiagUnlockKey->text(), QStringLiteral("key from file"));
    // The form never holds them for comparison, so it differs from the file.
    QVERIFY(!manager->matchesSessionFile(path));
}

// The file's grid can be larger, smaller, one column wide or empty. The table must stay at
// DriveRowCount rows and 6 columns, keeping its widgets.
void TestSessionManager::tableKeepsItsGrid_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::newRow("larger: 40 x 8") << 40 << 8;
    QTest::newRow("smaller: 2 x 2") << 2 << 2;
    QTest::newRow("one column") << 32 << 1;
    QTest::newRow("none: 0 x 0") << 0 << 0;
}

void TestSessionManager::tableKeepsItsGrid()
{
    QFETCH(int, rows);
    QFETCH(int, columns);
    for (int row = 0; row < DriveRowCount; ++row) {
        for (int column : { int(ColumnPortId), int(ColumnSerialNo), int(ColumnWwn) })
            ui->tableWidget->item(row, column)->setText("old");
    }
    SessionData data = manager->collectSessionData();
    resizeCells(data, rows, columns, QStringLiteral("new"));
    QCOMPARE(manager->loadSessionFile(writeSession(data), false), 0);

    QTableWidget* table = ui->tableWidget;
    QCOMPARE(table->rowCount(), int(DriveRowCount));
    QCOMPARE(table->columnCount(), 6);
    for (int row = 0; row < DriveRowCount; ++row) {
        QVERIFY(window->rowCheckBox(row));
        QVERIFY(qobject_cast<ProgressLabel*>(table->cellWidget(row, ColumnCurrentTask)));
        QVERIFY(table->cellWidget(row, ColumnLog));
        for (int column : { int(ColumnPortId), int(ColumnSerialNo), int(ColumnWwn) }) {
            QVERIFY(table->item(row, column));
            // A cell is applied only where the file's grid and the table overlap. For 40 x 8, rows
            // 32 to 39 of the file have no table row; for one column, only column 0 is in the
            // file.
            const bool inFile = row < rows && column < columns;
            QCOMPARE(table->item(row, column)->text(), inFile ? "new" : "old");
        }
    }
}

// The cleared form's cells are empty but not null, so they are written as empty pairs. Loading
// them empties text the operator typed.
void TestSessionManager::emptyCellsEmptyTheItems()
{
    SessionData data = manager->collectSessionData();
    data.cells[7][ColumnSerialNo] = "SN7";
    const QString path = writeSession(data);
    // Confirms the empty-pair form is what this file really holds.
    QVERIFY(sessionXml(data).contains("<Col id=\"4\"></Col>"));
    for (int row = 0; row < DriveRowCount; ++row) {
        ui->tableWidget->item(row, ColumnPortId)->setText("typed");
        ui->tableWidget->item(row, ColumnWwn)->setText("typed");
    }
    QCOMPARE(manager->loadSessionFile(path, false), 0);
    for (int row = 0; row < DriveRowCount; ++row) {
        QCOMPARE(ui->tableWidget->item(row, ColumnPortId)->text(), QString());
        QCOMPARE(ui->tableWidget->item(row, ColumnWwn)->text(), QString());
        QCOMPARE(ui->tableWidget->item(row, ColumnSerialNo)->text(), row == 7 ? "SN7" : "");
    }
    // After the load, the form and the file hold the same values.
    QVERIFY(manager->matchesSessionFile(path));
}

// matchesSessionFile does not go by page names, so a renamed page still matches. Loading does go
// by name and refuses the unknown page.
void TestSessionManager::otherPageNamesMatchButDoNotLoad()
{
    ui->Logs_lineEditLogFolder->setText("/logs");
    SessionData data = manager->collectSessionData();
    // Same place in the key order, other name.
    data.pageValues.insert("pageLogt", data.pageValues.take("pageLogs"));
    const QString path = writeSession(data);
    QVERIFY(manager->matchesSessionFile(path));
    QCOMPARE(manager->lastError, QString());
    QCOMPARE(manager->loadSessionFile(path, false), -1);
    QCOMPARE(manager->lastError,
             QStringLiteral("- Session read error:\nSpecified object [pageLogt] not found\n"));
}

KESTREL_TEST_MAIN(TestSessionManager)
#include "tst_sessionmanager.moc"
