/*
 * Checks the main window's drive table: the cells and widgets each row has after construction,
 * status writes that reach one row only, column widths computed from the width of "0" in the
 * table's font, the Select header click that ticks and unticks rows, and the Serial No and WWN
 * colours that follow the chosen function. Every slot builds its own MainWindow and reaches the
 * table through the generated ui. It drives the table by direct calls, simulated header clicks or
 * emitted combo-box signals, while the helpers find the header, click a section's centre and read
 * back the ticked rows.
 */
#include "mainwindow.h"
#include "testmain.h"
#include "ui_mainwindow.h"

#include "kestreltypes.h"
#include "progresslabel.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QtTest>

class TestDriveTable : public QObject
{
    Q_OBJECT

private slots:
    void rowsAfterStartUp();
    void setRowStatusAddressesOneRow();
    void columnWidths();
    void headerClick_data();
    void headerClick();
    void serialAndWwnColours_data();
    void serialAndWwnColours();
    void programmaticIndexChangeKeepsColours();
};

namespace {
QHeaderView* header(MainWindow& window)
{
    return window.ui->tableWidget->horizontalHeader();
}

// Clicks a section at its centre: x is the section's left edge in the viewport plus half its
// width, and y is half the header's height, so a section starting at 0 with width 32 is hit at x
// 16. The header needs real geometry for this, so callers show the window first.
void clickHeader(MainWindow& window, int section)
{
    QHeaderView* view = header(window);
    const QPoint centre(view->sectionViewportPosition(section) + view->sectionSize(section) / 2,
                        view->height() / 2);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
}

// Collects checked rows in ascending order, the order the expected lists in headerClick_data are
// written in, so the lists compare directly.
QList<int> tickedRows(MainWindow& window)
{
    QList<int> rows;
    for (int row = 0; row < DriveRowCount; ++row) {
        if (window.rowCheckBox(row)->isChecked())
            rows.append(row);
    }
    return rows;
}
}

// The test expects each row to come up empty and idle. The three text columns hold editable but
// blank items with no widget over them, the Select column holds an unchecked caption-less check
// box, and Current Task holds an idle ProgressLabel with no text.
void TestDriveTable::rowsAfterStartUp()
{
    MainWindow window;
    QTableWidget* table = window.ui->tableWidget;
    QCOMPARE(table->rowCount(), int(DriveRowCount));
    QCOMPARE(table->columnCount(), 6);
    for (int row = 0; row < DriveRowCount; ++row) {
        for (int column : { int(ColumnPortId), int(ColumnSerialNo), int(ColumnWwn) }) {
            QTableWidgetItem* item = table->item(row, column);
            QVERIFY2(item, qPrintable(QStringLiteral("row %1 column %2").arg(row).arg(column)));
            QVERIFY(item->text().isEmpty());
            QVERIFY(item->flags() & Qt::ItemIsEditable);
            QVERIFY(!table->cellWidget(row, column));
        }
        QCheckBox* checkBox = window.rowCheckBox(row);
        QVERIFY(checkBox);
        QVERIFY(!checkBox->isChecked());
        QVERIFY(checkBox->text().isEmpty());
        // The check box is not the cell widget itself but a child of the widget placed in the
        // Select cell, so its parent is what is compared.
        QCOMPARE(checkBox->parentWidget(), table->cellWidget(row, ColumnSelect));

        ProgressLabel* status = qobject_cast<ProgressLabel*>(table->cellWidget(row, ColumnCurrentTask));
        QVERIFY(status);
        QCOMPARE(status->state, int(ProgressLabel::StateIdle));
        QVERIFY(status->textLabel.text().isEmpty());

        QPushButton* logButton = table->cellWidget(row, ColumnLog)->findChild<QPushButton*>();
        QVERIFY(logButton);
        QCOMPARE(logButton->property("PROPERTY_LOG_BUTTON_INDEX"), QVariant(row));
        QVERIFY(logButton->isFlat());
        QVERIFY(logButton->text().isEmpty());
        QVERIFY(!logButton->icon().isNull());
    }
}

// Only the write to row 31 may land; the calls with rows 32 and -1 must change nothing, so every
// other row keeps empty text and the idle state.
void TestDriveTable::setRowStatusAddressesOneRow()
{
    MainWindow window;
    QTableWidget* table = window.ui->tableWidget;
    window.setRowStatus(31, QStringLiteral("PASSED"), ProgressLabel::StatePassed, 0);
    window.setRowStatus(32, QStringLiteral("ignored"), ProgressLabel::StateFailed, 0);
    window.setRowStatus(-1, QStringLiteral("ignored"), ProgressLabel::StateFailed, 0);
    for (int row = 0; row < DriveRowCount; ++row) {
        ProgressLabel* status = qobject_cast<ProgressLabel*>(table->cellWidget(row, ColumnCurrentTask));
        QCOMPARE(status->textLabel.text(), row == 31 ? QStringLiteral("PASSED") : QString());
        QCOMPARE(status->state, row == 31 ? int(ProgressLabel::StatePassed) : int(ProgressLabel::StateIdle));
    }
}

void TestDriveTable::columnWidths()
{
    MainWindow window;
    QTableWidget* table = window.ui->tableWidget;

    // Find a size of the table's own font at which "0" is 8 pixels wide, so
    // that the worked example applies as it stands.
    QFont font = table->font();
    // Tries pixel sizes 6 to 30 and stops at the first whose "0" is 8 pixels wide; if none is, the
    // loop ends at 30 and the check below keeps the table's own font.
    for (int pixels = 6; pixels <= 30; ++pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(QLatin1Char('0')) == 8)
            break;
    }
    if (QFontMetrics(font).horizontalAdvance(QLatin1Char('0')) == 8)
        table->setFont(font);
    const int w = QFontMetrics(table->font()).horizontalAdvance(QLatin1Char('0'));
    // A zero width would let columns that ignore the font pass.
    QVERIFY(w > 0);
    if (w != 8)
        qInfo("No size of the table's font has an 8-pixel \"0\"; the widths follow its %d pixels.", w);

    window.resize(1016, 751);
    window.adjustColumnWidths();
    QList<int> widths;
    for (int column = 0; column < 6; ++column)
        widths << header(window)->sectionSize(column);
    // Five columns scale with w: Select 4, Port ID 11, Log 5, Serial No 22 and WWN 18, which is
    // 60w in all, and Current Task takes the window width less 65 and less those 60w. With w = 8
    // that gives 32, 88, 1016 - 65 - 480 = 471, 40, 176 and 144.
    const QList<int> expected{ 4 * w, 11 * w, 1016 - 65 - 60 * w, 5 * w, 22 * w, 18 * w };
    QCOMPARE(widths, expected);

    // The window's own resize handling refits the columns; only Current
    // Task follows the window.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(1116, 751);
    // Polled because the refit follows the event loop; the extra 100 pixels go wholly to Current
    // Task, 571 with w = 8.
    QTRY_COMPARE(header(window)->sectionSize(ColumnCurrentTask), 1116 - 65 - 60 * w);
    QCOMPARE(header(window)->sectionSize(ColumnSelect), 4 * w);
    QCOMPARE(header(window)->sectionSize(ColumnPortId), 11 * w);
    QCOMPARE(header(window)->sectionSize(ColumnLog), 5 * w);
    QCOMPARE(header(window)->sectionSize(ColumnSerialNo), 22 * w);
}

typedef QMap<int, QString> PortIds;

// Each row gives the Port IDs to write, the rows ticked beforehand, the section clicked, whether a
// run is in progress, and the ticks expected after a first and a second click. A click on section
// 0 should tick every row with a non-blank Port ID, unless all of those rows are already ticked,
// in which case it unticks them. Rows without a Port ID keep their state.
void TestDriveTable::headerClick_data()
{
    QTest::addColumn<PortIds>("portIds");
    QTest::addColumn<QList<int>>("ticked");
    QTest::addColumn<int>("section");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QList<int>>("afterFirstClick");
    QTest::addColumn<QList<int>>("afterSecondClick");

    const PortIds twoAndFive{ { 2, "1:0:0:0" }, { 5, "2:0:0:0" } };
    PortIds all;
    for (int row = 0; row < DriveRowCount; ++row)
        all.insert(row, QStringLiteral("%1:0:0:0").arg(row));
    QList<int> allRows;
    for (int row = 0; row < DriveRowCount; ++row)
        allRows << row;

    QTest::newRow("no Port IDs") << PortIds{} << QList<int>{} << 0 << false << QList<int>{} << QList<int>{};
    QTest::newRow("no Port IDs, one ticked") << PortIds{} << QList<int>{ 3 } << 0 << false << QList<int>{ 3 } << QList<int>{ 3 };
    // Row 5 has a Port ID but is unticked, so the first click ticks rows 2 and 5, and the second,
    // finding both ticked, clears them.
    QTest::newRow("some ticked") << twoAndFive << QList<int>{ 2 } << 0 << false << QList<int>{ 2, 5 } << QList<int>{};
    QTest::newRow("all ticked") << all << allRows << 0 << false << QList<int>{} << allRows;
    // A Port ID of blanks alone counts as none, while blanks around a real one are ignored, so row
    // 7 is ticked in the next case.
    QTest::newRow("blanks alone are no Port ID") << PortIds{ { 7, " \t" } } << QList<int>{} << 0 << false << QList<int>{} << QList<int>{};
    QTest::newRow("blanks around a Port ID") << PortIds{ { 7, " 1:0:0:0 " } } << QList<int>{} << 0 << false << QList<int>{ 7 } << QList<int>{};
    QTest::newRow("ticked row without Port ID stays") << twoAndFive << QList<int>{ 9 } << 0 << false << QList<int>{ 2, 5, 9 } << QList<int>{ 9 };
    for (int section = 1; section < 6; ++section) {
        QTest::newRow(qPrintable(QStringLiteral("column %1").arg(section)))
            << twoAndFive << QList<int>{ 2 } << section << false << QList<int>{ 2 } << QList<int>{ 2 };
    }
    QTest::newRow("running") << twoAndFive << QList<int>{ 2 } << 0 << true << QList<int>{ 2 } << QList<int>{ 2 };
}

// The run is marked only by the start button's text, which the test expects the window to read as
// running; sections 1 to 5 and a running state leave the ticks unchanged.
void TestDriveTable::headerClick()
{
    QFETCH(PortIds, portIds);
    QFETCH(QList<int>, ticked);
    QFETCH(int, section);
    QFETCH(bool, running);
    QFETCH(QList<int>, afterFirstClick);
    QFETCH(QList<int>, afterSecondClick);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (auto it = portIds.cbegin(); it != portIds.cend(); ++it)
        window.ui->tableWidget->item(it.key(), ColumnPortId)->setText(it.value());
    for (int row : ticked)
        window.rowCheckBox(row)->setChecked(true);
    if (running)
        window.ui->pushButtonStart->setText(QStringLiteral("Terminate"));

    clickHeader(window, section);
    QCOMPARE(tickedRows(window), afterFirstClick);
    clickHeader(window, section);
    QCOMPARE(tickedRows(window), afterSecondClick);
}

void TestDriveTable::serialAndWwnColours_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<QColor>("colour");
    const QColor black(0, 0, 0);
    const QColor gray(160, 160, 164);
    for (int function = 0; function < FunctionCount; ++function) {
        const bool usesThem = function == FunctionProcessSSD || function == FunctionProductizeSSD;
        QTest::newRow(qPrintable(QStringLiteral("function %1").arg(function)))
            << function << (usesThem ? black : gray);
    }
}

// setCurrentIndex alone does not emit activated, so the signal is emitted as a user choice would.
// The window must then show the page of the same index and recolour Serial No and WWN, while Port
// ID keeps no foreground brush.
void TestDriveTable::serialAndWwnColours()
{
    QFETCH(int, function);
    QFETCH(QColor, colour);
    MainWindow window;
    QComboBox* combo = window.ui->comboBoxFunction;
    // Start from the other colour so that a missed recolouring shows.
    const int other = (function == FunctionProcessSSD || function == FunctionProductizeSSD)
        ? int(FunctionLogs) : int(FunctionProcessSSD);
    // PROCESS_SSD and PRODUCTIZE_SSD start from LOGS, and every other function starts from
    // PROCESS_SSD, so the expected colour is never the starting one.
    combo->setCurrentIndex(other);
    emit combo->activated(other);

    combo->setCurrentIndex(function);
    emit combo->activated(function);
    QCOMPARE(window.ui->stackedWidgetArguments->currentIndex(), function);
    for (int row = 0; row < DriveRowCount; ++row) {
        QCOMPARE(window.ui->tableWidget->item(row, ColumnSerialNo)->foreground().color(), colour);
        QCOMPARE(window.ui->tableWidget->item(row, ColumnWwn)->foreground().color(), colour);
        QCOMPARE(window.ui->tableWidget->item(row, ColumnPortId)->foreground().style(), Qt::NoBrush);
    }
}

// The items start gray under LOGS, and changing the index without emitting activated must leave
// rows 0 and 31 gray, so recolouring follows activated only.
void TestDriveTable::programmaticIndexChangeKeepsColours()
{
    MainWindow window;
    QTableWidget* table = window.ui->tableWidget;
    // Built for LOGS: gray.
    QCOMPARE(table->item(0, ColumnSerialNo)->foreground().color(), QColor(160, 160, 164));
    window.ui->comboBoxFunction->setCurrentIndex(FunctionProcessSSD);
    QCOMPARE(table->item(0, ColumnSerialNo)->foreground().color(), QColor(160, 160, 164));
    QCOMPARE(table->item(31, ColumnWwn)->foreground().color(), QColor(160, 160, 164));
}

KESTREL_TEST_MAIN(TestDriveTable)
#include "tst_drivetable.moc"
