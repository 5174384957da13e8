/*
 * Tests drive the Update Table buttons of MainWindow's Process SSD and Productize SSD pages. Each
 * test fills a page's Fixed, Variable and Increment fields and its Hex/Dec radios, ticks drive
 * rows, clicks the button, then checks four things: the serial and WWN columns, the text of any
 * error box, and the Variable fields the window rewrites. Helpers first mark every serial and WWN
 * cell with a marker text, so a write to an unticked row shows up as a mismatch. Every test builds
 * its own window, so no field or table state carries over between data rows.
 */
#include "mainwindow.h"
#include "testmain.h"
#include "ui_mainwindow.h"

#include "kestreltypes.h"
#include "modalanswerer.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

// Serial numbers and WWNs computed from the Fixed, Variable and Increment
// fields into the ticked drive rows, through the Update Table buttons.
class TestAssignment : public QObject
{
    Q_OBJECT

private slots:
    // Data-driven pair: the _data slot adds named rows, and Qt Test runs the slot after it once
    // per row, reading the columns with QFETCH.
    void processSsdPage_data();
    void processSsdPage();
    void productizePageReadsItsOwnFields();
    void secondPress_data();
    void secondPress();
};

namespace {
// Written into every serial and WWN cell before the press; a cell still holding it was never
// assigned.
const QString Untouched = QStringLiteral("untouched");

// One identifier's group of fields on a page; mode is "hex", "dec" or ""
// for neither radio button checked.
struct Group
{
    QString fixed;
    QString variable;
    QString increment;
    QString mode;
};

// Widget pointers owned by the window's ui, valid only while that MainWindow lives.
struct PageFields
{
    QLineEdit* fixed;
    QLineEdit* variable;
    QLineEdit* increment;
    QRadioButton* hex;
    QRadioButton* dec;
};

// With an empty mode neither radio is touched, so the page keeps whichever choice the window
// started with.
void fill(const PageFields& fields, const Group& group)
{
    fields.fixed->setText(group.fixed);
    fields.variable->setText(group.variable);
    fields.increment->setText(group.increment);
    if (group.mode == QLatin1String("hex"))
        fields.hex->setChecked(true);
    else if (group.mode == QLatin1String("dec"))
        fields.dec->setChecked(true);
}

// Brace initialisation follows PageFields' declaration order, so widgets must be listed as fixed,
// variable, increment, hex, dec.
PageFields processSerial(MainWindow& w)
{
    return { w.ui->ProcessSSD_lineEditSerialNoFixed, w.ui->ProcessSSD_lineEditSerialNoVariable,
             w.ui->ProcessSSD_lineEditSerialNoIncrement, w.ui->ProcessSSD_radioButtonSerialNoHex,
             w.ui->ProcessSSD_radioButtonSerialNoDec };
}

PageFields processWwn(MainWindow& w)
{
    return { w.ui->ProcessSSD_lineEditWWNFixed, w.ui->ProcessSSD_lineEditWWNVariable,
             w.ui->ProcessSSD_lineEditWWNIncrement, w.ui->ProcessSSD_radioButtonWWNHex,
             w.ui->ProcessSSD_radioButtonWWNDec };
}

PageFields productizeSerial(MainWindow& w)
{
    return { w.ui->ProductizeSSD_lineEditSerialNoFixed, w.ui->ProductizeSSD_lineEditSerialNoVariable,
             w.ui->ProductizeSSD_lineEditSerialNoIncrement, w.ui->ProductizeSSD_radioButtonSerialNoHex,
             w.ui->ProductizeSSD_radioButtonSerialNoDec };
}

PageFields productizeWwn(MainWindow& w)
{
    return { w.ui->ProductizeSSD_lineEditWWNFixed, w.ui->ProductizeSSD_lineEditWWNVariable,
             w.ui->ProductizeSSD_lineEditWWNIncrement, w.ui->ProductizeSSD_radioButtonWWNHex,
             w.ui->ProductizeSSD_radioButtonWWNDec };
}

// Relies on the window having created an item in each serial and WWN cell, since
// QTableWidget::item returns null for an empty cell.
void prepareTable(MainWindow& window, const QList<int>& ticked)
{
    for (int row = 0; row < DriveRowCount; ++row) {
        window.ui->tableWidget->item(row, ColumnSerialNo)->setText(Untouched);
        window.ui->tableWidget->item(row, ColumnWwn)->setText(Untouched);
    }
    for (int row : ticked)
        window.rowCheckBox(row)->setChecked(true);
}

QStringList column(MainWindow& window, int column)
{
    QStringList texts;
    for (int row = 0; row < DriveRowCount; ++row)
        texts << window.ui->tableWidget->item(row, column)->text();
    return texts;
}

// The column as it should read: the given texts in the ticked rows, in
// ascending row order, every other row untouched.
QStringList expectedColumn(const QList<int>& ticked, const QStringList& texts)
{
    QStringList expected;
    for (int row = 0; row < DriveRowCount; ++row)
        expected << Untouched;
    QList<int> rows = ticked;
    std::sort(rows.begin(), rows.end());
    // Texts go to the sorted rows, so tickets {4, 0, 3} with texts {a, b, c} give row 0 = a, row 3
    // = b, row 4 = c. Empty texts, as in the failure rows, leave the whole column untouched. There
    // must be no more texts than ticked rows.
    for (int i = 0; i < texts.size(); ++i)
        expected[rows.at(i)] = texts.at(i);
    return expected;
}

// Presses the button; returns the text of the "Error" box it showed, or an
// empty text when it showed none. Any box is answered, so nothing hangs.
QString press(QPushButton* button)
{
    // The answerer is armed before the click, so a box opened inside click() is dismissed with Ok
    // instead of blocking the test.
    ModalAnswerer answerer;
    answerer.thenClick(QMessageBox::Ok);
    button->click();
    if (answerer.finished()) {
        // A wrong box yields a fixed marker text that can never equal an expected message, so the
        // QCOMPARE fails and shows what went wrong.
        if (answerer.titles.value(0) != QLatin1String("Error")
            || answerer.icons.value(0) != QMessageBox::Critical)
            return QStringLiteral("<box not a critical Error box>");
        return answerer.texts.value(0);
    }
    return QString();
}

QList<int> allRows()
{
    QList<int> rows;
    for (int row = 0; row < DriveRowCount; ++row)
        rows << row;
    return rows;
}

// first + i * step is computed in qint64, so sequence(2147483647, 2147483647, 32) ends at
// 68719476704 without wrapping.
QStringList sequence(qint64 first, qint64 step, int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts << QString::number(first + i * step);
    return texts;
}
}

// Lets Group travel through QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(Group)

void TestAssignment::processSsdPage_data()
{
    QTest::addColumn<Group>("serial");
    QTest::addColumn<Group>("wwn");
    QTest::addColumn<QList<int>>("ticked");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("serials"); // for the ticked rows, in row order
    QTest::addColumn<QStringList>("wwns");
    QTest::addColumn<QString>("serialVariableAfter");
    QTest::addColumn<QString>("wwnVariableAfter");

    // Expected texts of the critical Error box, compared character for character.
    const QString bad1 = "Please enter a valid value for 'Serial No.-Variable' field.";
    const QString bad2 = "Please enter a valid value for 'Serial No.-Increment' field.";
    const QString bad3 = "Please enter a valid value for 'WWN-Variable' field.";
    const QString bad4 = "Please enter a valid value for 'WWN-Increment' field.";
    const QString none = "Please select at least one drive to assign Serial No. and WWN.";
    // A valid WWN group for rows that only exercise the serial fields: it yields W1, W2 and leaves
    // "3" after two rows.
    const Group wwnDec1{ "W", "1", "1", "dec" };

    // Serial 9, 10, 11 keep the four-digit width of "0009", and the Variable becomes "0012". WWN
    // A0, A4, A8 in hex give "0AC" after, and Fixed is upper-cased.
    QTest::newRow("rows 0, 3, 4")
        << Group{ "sn-", "0009", "1", "dec" } << Group{ "5000c5", "0a0", "4", "hex" }
        << QList<int>{ 4, 0, 3 } << QString()
        << QStringList{ "SN-0009", "SN-0010", "SN-0011" }
        << QStringList{ "5000C50A0", "5000C50A4", "5000C50A8" } << "0012" << "0AC";
    // A Variable of "99" sets a width of 2, but 100 is written in full, not cut.
    QTest::newRow("wider than the width")
        << Group{ "", "99", "1", "dec" } << wwnDec1 << QList<int>{ 1, 2 } << QString()
        << QStringList{ "99", "100" } << QStringList{ "W1", "W2" } << "101" << "3";
    // "0x0F" is four characters wide, so 0xF prints as "000F" and 0x10 as "0010".
    QTest::newRow("0x prefix counts in the width")
        << Group{ "S", "0x0F", "1", "hex" } << wwnDec1 << QList<int>{ 5 } << QString()
        << QStringList{ "S000F" } << QStringList{ "W1" } << "0010" << "2";
    QTest::newRow("ff in decimal") << Group{ "", "ff", "1", "dec" } << wwnDec1 << QList<int>{ 0 }
                                   << bad1 << QStringList{} << QStringList{} << "ff" << "1";
    QTest::newRow("empty Variable") << Group{ "", "", "1", "dec" } << wwnDec1 << QList<int>{ 0 }
                                    << bad1 << QStringList{} << QStringList{} << "" << "1";
    QTest::newRow("bad serial Increment") << Group{ "", "1", "x", "dec" } << wwnDec1 << QList<int>{ 0 }
                                          << bad2 << QStringList{} << QStringList{} << "1" << "1";
    QTest::newRow("bad WWN Variable") << Group{ "", "1", "1", "dec" } << Group{ "", "1.5", "1", "dec" }
                                      << QList<int>{ 0 } << bad3 << QStringList{} << QStringList{}
                                      << "1" << "1.5";
    QTest::newRow("empty WWN Increment") << Group{ "", "1", "1", "dec" } << Group{ "", "1", "", "hex" }
                                         << QList<int>{ 0 } << bad4 << QStringList{} << QStringList{}
                                         << "1" << "1";
    // Every field is bad and no row is ticked, yet only the serial Variable error appears, ahead
    // of the no-drive message.
    QTest::newRow("first failure only") << Group{ "", "g", "g", "hex" } << Group{ "", "", "", "" }
                                        << QList<int>{} << bad1 << QStringList{} << QStringList{}
                                        << "g" << "";
    // Even without a ticked row the Variables are rewritten: "00ab" becomes "00AB" and " 7"
    // becomes "07", width 2.
    QTest::newRow("no row ticked rewrites the Variables")
        << Group{ "", "00ab", "1", "hex" } << Group{ "", " 7", "1", "dec" } << QList<int>{} << none
        << QStringList{} << QStringList{} << "00AB" << "07";
    // With no radio checked, "1A" is rejected as a decimal Variable.
    QTest::newRow("neither Hex nor Dec is decimal")
        << Group{ "", "1A", "1", "" } << wwnDec1 << QList<int>{ 0 } << bad1 << QStringList{}
        << QStringList{} << "1A" << "1";
    // A zero step repeats one value; the rewritten WWN Variable is only upper-cased, "e" to "E".
    QTest::newRow("Increment 0") << Group{ "A", "5", "0", "dec" } << Group{ "B", "e", "0", "hex" }
                                 << QList<int>{ 0, 1, 2 } << QString()
                                 << QStringList{ "A5", "A5", "A5" } << QStringList{ "BE", "BE", "BE" }
                                 << "5" << "E";
    // "%1" is not treated as a placeholder, and the blanks in " x y " survive, upper-cased.
    QTest::newRow("Fixed taken literally")
        << Group{ "A%1", "0009", "1", "dec" } << Group{ " x y ", "1", "1", "dec" } << QList<int>{ 7 }
        << QString() << QStringList{ "A%10009" } << QStringList{ " X Y 1" } << "0010" << "2";
    // " +0aB " is six characters as typed, and every expected text is six wide. Steps of -1 give
    // AB, AA, then A9 for the Variable.
    QTest::newRow("blanks, sign and case") << Group{ "", " +0aB ", "-0X1", "hex" } << wwnDec1
                                           << QList<int>{ 0, 1 } << QString()
                                           << QStringList{ "0000AB", "0000AA" } << QStringList{ "W1", "W2" }
                                           << "0000A9" << "3";
    QTest::newRow("row without Port ID") << Group{ "", "1", "1", "dec" } << wwnDec1 << QList<int>{ 31 }
                                         << QString() << QStringList{ "1" } << QStringList{ "W1" }
                                         << "2" << "2";
    // 2147483648 is one past the largest accepted decimal, so the Variable is refused and left as
    // typed.
    QTest::newRow("beyond 32 bits fails") << Group{ "", "2147483648", "1", "dec" } << wwnDec1
                                          << QList<int>{ 0 } << bad1 << QStringList{} << QStringList{}
                                          << "2147483648" << "1";

    // Values outside 0..2147483647 are written in full, the sign ahead of
    // the zero padding; the sums never wrap.
    QTest::newRow("past 7FFFFFFF")
        << Group{ "", "7FFFFFFF", "1", "hex" } << Group{ "", "7ffffffe", "7fffffff", "hex" }
        << QList<int>{ 2, 3 } << QString() << QStringList{ "7FFFFFFF", "80000000" }
        << QStringList{ "7FFFFFFE", "FFFFFFFD" } << "80000001" << "17FFFFFFC";
    // Each Variable ends at first value times 33, after 32 rows and one more step: 2147483647 × 33
    // = 70866960351.
    QTest::newRow("largest steps over all rows")
        << Group{ "", "2147483647", "2147483647", "dec" }
        << Group{ "", "-2147483648", "-2147483648", "dec" } << allRows() << QString()
        << sequence(2147483647LL, 2147483647LL, 32) << sequence(-2147483648LL, -2147483648LL, 32)
        << "70866960351" << "-70866960384";
    // Padding goes after the sign within the width. With width 2, values -5, -2, 1 give "-5",
    // "-2", "01". With width 4, -2 gives "-002".
    QTest::newRow("negative values")
        << Group{ "N", "-5", "3", "dec" } << Group{ "", "0010", "-4", "dec" } << QList<int>{ 0, 1, 2 }
        << QString() << QStringList{ "N-5", "N-2", "N01" } << QStringList{ "0010", "0006", "0002" }
        << "04" << "-002";
    // "-0x10" is five wide: -16 prints as "-0010", -8 as "-0008", and the next value 0 as "00000".
    QTest::newRow("negative hexadecimal")
        << Group{ "", "-0x10", "8", "hex" } << wwnDec1 << QList<int>{ 0, 1 } << QString()
        << QStringList{ "-0010", "-0008" } << QStringList{ "W1", "W2" } << "00000" << "3";
}

void TestAssignment::processSsdPage()
{
    QFETCH(Group, serial);
    QFETCH(Group, wwn);
    QFETCH(QList<int>, ticked);
    QFETCH(QString, message);
    QFETCH(QStringList, serials);
    QFETCH(QStringList, wwns);
    QFETCH(QString, serialVariableAfter);
    QFETCH(QString, wwnVariableAfter);

    // Tables and fields must be set before the press, because the button reads them at click time.
    MainWindow window;
    prepareTable(window, ticked);
    fill(processSerial(window), serial);
    fill(processWwn(window), wwn);

    QCOMPARE(press(window.ui->ProcessSSD_pushButtonUpdateSN_WWN), message);
    QCOMPARE(column(window, ColumnSerialNo), expectedColumn(ticked, serials));
    QCOMPARE(column(window, ColumnWwn), expectedColumn(ticked, wwns));
    // Failing rows expect the Variables exactly as typed, so a refused press rewrites nothing.
    QCOMPARE(window.ui->ProcessSSD_lineEditSerialNoVariable->text(), serialVariableAfter);
    QCOMPARE(window.ui->ProcessSSD_lineEditWWNVariable->text(), wwnVariableAfter);
    // Fixed and Increment are never rewritten.
    QCOMPARE(window.ui->ProcessSSD_lineEditSerialNoFixed->text(), serial.fixed);
    QCOMPARE(window.ui->ProcessSSD_lineEditSerialNoIncrement->text(), serial.increment);
    QCOMPARE(window.ui->ProcessSSD_lineEditWWNFixed->text(), wwn.fixed);
    QCOMPARE(window.ui->ProcessSSD_lineEditWWNIncrement->text(), wwn.increment);
}

void TestAssignment::productizePageReadsItsOwnFields()
{
    MainWindow window;
    prepareTable(window, { 6, 9 });
    // The Process page gets different valid values, so reading the wrong page's fields would
    // change the results.
    fill(processSerial(window), { "P", "100", "100", "dec" });
    fill(processWwn(window), { "Q", "200", "100", "dec" });
    fill(productizeSerial(window), { "sn", "0f", "2", "hex" });
    fill(productizeWwn(window), { "w", "8", "1", "dec" });

    QCOMPARE(press(window.ui->ProductizeSSD_pushButtonUpdateSN_WWN), QString());
    QCOMPARE(column(window, ColumnSerialNo), expectedColumn({ 6, 9 }, { "SN0F", "SN11" }));
    QCOMPARE(column(window, ColumnWwn), expectedColumn({ 6, 9 }, { "W8", "W9" }));
    // Serial 0x0F and 0x11 step by 2 to 0x13. WWN 8, 9 steps to 10, wider than "8".
    QCOMPARE(window.ui->ProductizeSSD_lineEditSerialNoVariable->text(), QStringLiteral("13"));
    QCOMPARE(window.ui->ProductizeSSD_lineEditWWNVariable->text(), QStringLiteral("10"));
    QCOMPARE(window.ui->ProcessSSD_lineEditSerialNoVariable->text(), QStringLiteral("100"));
    QCOMPARE(window.ui->ProcessSSD_lineEditWWNVariable->text(), QStringLiteral("200"));

    // The message box comes from this page's button too.
    window.rowCheckBox(6)->setChecked(false);
    window.rowCheckBox(9)->setChecked(false);
    QCOMPARE(press(window.ui->ProductizeSSD_pushButtonUpdateSN_WWN),
             QStringLiteral("Please select at least one drive to assign Serial No. and WWN."));
}

void TestAssignment::secondPress_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("secondBatch");

    // The next batch continues where the first one ended.
    QTest::newRow("continues") << "0001" << "dec" << QString() << QStringList{ "0003", "0004" };
    // A Variable pushed past the 32-bit limit is reported, not wrapped.
    QTest::newRow("past the limit") << "7FFFFFFE" << "hex"
                                    << "Please enter a valid value for 'Serial No.-Variable' field."
                                    << QStringList{ "7FFFFFFE", "7FFFFFFF" };
}

void TestAssignment::secondPress()
{
    QFETCH(QString, variable);
    QFETCH(QString, mode);
    QFETCH(QString, message);
    QFETCH(QStringList, secondBatch);

    MainWindow window;
    prepareTable(window, { 0, 1 });
    fill(processSerial(window), { "", variable, "1", mode });
    fill(processWwn(window), { "", "1", "1", "dec" });
    // The first press must succeed, so the second one starts from the rewritten Variable.
    QCOMPARE(press(window.ui->ProcessSSD_pushButtonUpdateSN_WWN), QString());

    QCOMPARE(press(window.ui->ProcessSSD_pushButtonUpdateSN_WWN), message);
    QCOMPARE(column(window, ColumnSerialNo).mid(0, 2), secondBatch);
}

KESTREL_TEST_MAIN(TestAssignment)
#include "tst_assignment.moc"
