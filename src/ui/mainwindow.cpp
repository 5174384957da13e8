#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "filechecks.h"
#include "kestreltypes.h"
#include "progresslabel.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyleFactory>
#include <QTableWidgetItem>

// The pictures live in the core library; make sure its resources are
// registered before the form asks for them.
static void initPictureResources()
{
    Q_INIT_RESOURCE(pictures);
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , sessionFileName()
    , myEventFilter(this)
    , elapsedLabel(nullptr)
    , updateTimer(this)
    , runAllAtOnce(false)
    , advancedSettings(nullptr)
{
    advancedSettings.load();
    cduText = QStringLiteral("");

    initPictureResources();
    ui->setupUi(this);
    // Made after setupUi's by-name connections, so on_comboBoxFunction_activated
    // runs before the page switches.
    connect(ui->comboBoxFunction, QOverload<int>::of(&QComboBox::activated),
            ui->stackedWidgetArguments, &QStackedWidget::setCurrentIndex);
    ui->stackedWidgetArguments->setCurrentIndex(0);

    sessionManager.setWidgets(ui->stackedWidgetArguments, ui->comboBoxFunction, ui->tableWidget);
    sessionManager.installEventFilters(&myEventFilter);
    sessionManager.clearWidgets();

    // TODO(help pane): install the event filter on the function combo box,
    // the stack, the Start button and the drive table.

    updateWindowTitle(QString());

    elapsedLabel = new QLabel(QStringLiteral("  Elapsed:"));
    elapsedLabel->setStyleSheet(QStringLiteral("background-color:#FFFFFF;"));
    elapsedLabel->setMinimumWidth(200);
    ui->statusBar->addWidget(elapsedLabel, 0);

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("windows")));

    initDriveTable();
    on_comboBoxFunction_activated(0);

    connect(&updateTimer, &QTimer::timeout, this, &MainWindow::ElapsedUpdate);
    connect(ui->tableWidget->horizontalHeader(), &QHeaderView::sectionClicked,
            this, &MainWindow::tableHeader_clicked);
}

MainWindow::~MainWindow()
{
    // Jobs are left alone on purpose: a tool still running when the program
    // ends is neither killed nor waited for.
    delete ui;
}

// ---------------------------------------------------------------------------
// Drive table
//
// The table always has DriveRowCount rows of six columns with items in the
// Port ID, Serial No. and WWN columns and cell widgets in the others. Should
// a row ever lack one of them, the operations below skip that row rather
// than guess, and columns beyond the six known ones get no width.

void MainWindow::initDriveTable()
{
    QTableWidget* table = ui->tableWidget;
    table->setRowCount(DriveRowCount);
    for (int row = 0; row < DriveRowCount; ++row) {
        QCheckBox* checkBox = new QCheckBox(table);
        checkBox->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
        QWidget* selectCell = new QWidget(table);
        QGridLayout* selectLayout = new QGridLayout(selectCell);
        selectLayout->setSpacing(0);
        selectLayout->setContentsMargins(3, 3, 3, 3);
        selectLayout->addWidget(checkBox, 0, 0, Qt::AlignTop | Qt::AlignHCenter);
        table->setCellWidget(row, ColumnSelect, selectCell);

        table->setItem(row, ColumnPortId, new QTableWidgetItem());

        table->setCellWidget(row, ColumnCurrentTask, new ProgressLabel(table));

        QPushButton* logButton = new QPushButton(table);
        logButton->setIcon(QIcon(QStringLiteral(":pics/viewLog")));
        logButton->setProperty("PROPERTY_LOG_BUTTON_INDEX", row);
        connect(logButton, &QPushButton::clicked, this, &MainWindow::viewLog_clicked);
        logButton->setFlat(true);
        table->setCellWidget(row, ColumnLog, wrapInCenteredCell(table, logButton));

        table->setItem(row, ColumnSerialNo, new QTableWidgetItem());
        table->setItem(row, ColumnWwn, new QTableWidgetItem());
    }
    adjustColumnWidths();
}

void MainWindow::adjustColumnWidths()
{
    // Widths in character cells; Current Task takes what the others leave.
    static const int columnCells[] = { 4, 11, 0, 5, 22, 18 };
    static const int knownColumns = int(sizeof(columnCells) / sizeof(columnCells[0]));

    QTableWidget* table = ui->tableWidget;
    const int charWidth = QFontMetrics(table->font()).horizontalAdvance(QLatin1Char('0'));
    int rest = width() - 65;
    for (int column = 0; column < table->columnCount(); ++column) {
        const int columnWidth = column < knownColumns ? columnCells[column] * charWidth : 0;
        table->horizontalHeader()->resizeSection(column, columnWidth);
        rest -= columnWidth;
    }
    table->horizontalHeader()->resizeSection(ColumnCurrentTask, rest);
}

QWidget* MainWindow::wrapInCenteredCell(QWidget* parent, QWidget* widget)
{
    QWidget* cell = new QWidget(parent);
    QGridLayout* layout = new QGridLayout(cell);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(widget, 0, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    return cell;
}

void MainWindow::setRowStatus(int row, const QString& text, int state, float progress)
{
    if (row < 0 || row >= ui->tableWidget->rowCount())
        return;
    ProgressLabel* label =
        qobject_cast<ProgressLabel*>(ui->tableWidget->cellWidget(row, ColumnCurrentTask));
    if (label)
        label->setStatus(text, state, progress);
}

QCheckBox* MainWindow::rowCheckBox(int row)
{
    QWidget* cell = ui->tableWidget->cellWidget(row, ColumnSelect);
    return cell ? cell->findChild<QCheckBox*>() : nullptr;
}

void MainWindow::tableHeader_clicked(int index)
{
    if (index != ColumnSelect)
        return;
    if (ui->pushButtonStart->text() == QLatin1String("Terminate"))
        return;

    QTableWidget* table = ui->tableWidget;
    auto hasPortId = [table](int row) {
        const QTableWidgetItem* item = table->item(row, ColumnPortId);
        return item && !item->text().isEmpty();
    };

    bool tick = false;
    for (int row = 0; row < table->rowCount(); ++row) {
        QCheckBox* checkBox = rowCheckBox(row);
        if (checkBox && hasPortId(row) && !checkBox->isChecked()) {
            tick = true;
            break;
        }
    }
    for (int row = 0; row < table->rowCount(); ++row) {
        QCheckBox* checkBox = rowCheckBox(row);
        if (checkBox && hasPortId(row))
            checkBox->setChecked(tick);
    }
}

void MainWindow::on_comboBoxFunction_activated(int)
{
    const QBrush brush(functionUsesSnWwn(ui->comboBoxFunction->currentIndex()) ? Qt::black
                                                                               : Qt::gray);
    for (int row = 0; row < DriveRowCount; ++row) {
        for (int column : { int(ColumnSerialNo), int(ColumnWwn) }) {
            if (QTableWidgetItem* item = ui->tableWidget->item(row, column))
                item->setForeground(brush);
        }
    }
}

void MainWindow::resizeEvent(QResizeEvent*)
{
    adjustColumnWidths();
}

// ---------------------------------------------------------------------------
// File and folder choosers

namespace {
const char* const LogFolderCaption = "Select Log File Folder";
const char* const DriveConfigCaption = "Select DriveConfig File";
const char* const DriveConfigFilter = "DriveConfig Files(*.driveconfig *.edriveconfig)";
const char* const MfpCaption = "Select MFP File";
const char* const MfpFilter = "Manufacturing Package Files(*.mfp)";
const char* const IdentifyDataCaption = "Select Identify Data File";
const char* const TcgCaption = "Select TCG Provisioning File";
const char* const DestinationCaption = "Select Destination Filename";
const char* const DestinationFilter = "Log Files(*.bin)";
}

QString MainWindow::browseForFolder(const QString& caption, const QString& directory,
                                    QLineEdit* target)
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, caption, directory, QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return QString();
    if (target)
        target->setText(folder);
    return folder;
}

QString MainWindow::browseForFile(bool save, const QString& caption, const QString& directory,
                                  const QString& filter, const QString& defaultSuffix,
                                  QLineEdit* target)
{
    QFileDialog dialog(this, caption, directory, filter);
    dialog.setModal(true);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QString file = dialog.selectedFiles().value(0);
    if (!file.isEmpty() && target)
        target->setText(file);
    return file;
}

void MainWindow::on_PIN_pushButtonOutputFile_clicked()
{
    browseForFile(true, tr(DestinationCaption), QString(), tr(DestinationFilter),
                  QStringLiteral("bin"), ui->PIN_lineEditOutputFile);
}

void MainWindow::on_Logs_pushButtonDestinationFilename_clicked()
{
    browseForFile(true, tr(DestinationCaption), QString(), tr(DestinationFilter),
                  QStringLiteral("bin"), ui->Logs_lineEditDestinationFilename);
}

void MainWindow::on_Logs_pushButtonLogFolder_clicked()
{
    browseForFolder(tr(LogFolderCaption), QString(), ui->Logs_lineEditLogFolder);
}

void MainWindow::on_ProcessSSD_pushButtonDriveConfigFilename_clicked()
{
    browseForFile(false, tr(DriveConfigCaption), QString(), tr(DriveConfigFilter), QString(),
                  ui->ProcessSSD_lineEditDriveConfig);
}

void MainWindow::on_ProcessSSD_pushButtonMFPPackage_clicked()
{
    browseForFile(false, tr(MfpCaption), QString(), tr(MfpFilter), QString(),
                  ui->ProcessSSD_lineEditMFPPackage);
}

void MainWindow::on_ProcessSSD_pushButtonIdentifyData_clicked()
{
    browseForFile(false, tr(IdentifyDataCaption), QString(), QStringLiteral("*"), QString(),
                  ui->ProcessSSD_lineEditIdentifyData);
}

void MainWindow::on_ProcessSSD_pushButtonLogFolder_clicked()
{
    browseForFolder(tr(LogFolderCaption), QString(), ui->ProcessSSD_lineEditLogFolder);
}

void MainWindow::on_PIN_pushButtonLogFolder_clicked()
{
    browseForFolder(tr(LogFolderCaption), QString(), ui->PIN_lineEditLogFolder);
}

void MainWindow::on_ProductizeSSD_pushButtonDriveConfigFilename_clicked()
{
    browseForFile(false, tr(DriveConfigCaption), QString(), tr(DriveConfigFilter), QString(),
                  ui->ProductizeSSD_lineEditDriveConfig);
}

void MainWindow::on_ProductizeSSD_pushButtonMFPPackage_clicked()
{
    browseForFile(false, tr(MfpCaption), QString(), tr(MfpFilter), QString(),
                  ui->ProductizeSSD_lineEditMFPPackage);
}

void MainWindow::on_ProductizeSSD_pushButtonIdentifyData_clicked()
{
    browseForFile(false, tr(IdentifyDataCaption), QString(), QStringLiteral("*"), QString(),
                  ui->ProductizeSSD_lineEditIdentifyData);
}

void MainWindow::on_ProductizeSSD_pushButtonLogFolder_clicked()
{
    browseForFolder(tr(LogFolderCaption), QString(), ui->ProductizeSSD_lineEditLogFolder);
}

void MainWindow::on_FWUPdate_pushButtonTarvexFilename_clicked()
{
    browseForFile(false, tr("Select Tarvex Package File"), QString(), tr("Tarvex Files(*.ffp *.vic)"),
                  QString(), ui->FWUPdate_lineEditTarvexFilename);
}

void MainWindow::on_FWUPdate_pushButtonLogFolder_clicked()
{
    browseForFolder(tr(LogFolderCaption), QString(), ui->FWUPdate_lineEditLogFolder);
}

void MainWindow::on_DownloadMFB_pushButtonMFPPackage_clicked()
{
    browseForFile(false, tr(MfpCaption), QString(), tr(MfpFilter), QString(),
                  ui->DownloadMFB_lineEditMFPPackage);
}

void MainWindow::on_DownloadMFB_pushButtonDriveConfigFilename_clicked()
{
    browseForFile(false, tr(DriveConfigCaption), QString(), tr(DriveConfigFilter), QString(),
                  ui->DownloadMFB_lineEditDriveConfig);
}

void MainWindow::on_DownloadMFB_pushButtonLogFolder_clicked()
{
    browseForFolder(tr(LogFolderCaption), QString(), ui->DownloadMFB_lineEditLogFolder);
}

void MainWindow::on_FlashTest_pushButtonMFPPackage_clicked()
{
    browseForFile(false, tr(MfpCaption), QString(), tr(MfpFilter), QString(),
                  ui->FlashTest_lineEditMFPPackage);
}

void MainWindow::on_FlashTest_pushButtonDriveConfigFilename_clicked()
{
    browseForFile(false, tr(DriveConfigCaption), QString(), tr(DriveConfigFilter), QString(),
                  ui->FlashTest_lineEditDriveConfig);
}

void MainWindow::on_FlashTest_pushButtonLogFolder_clicked()
{
    browseForFolder(tr(LogFolderCaption), QString(), ui->FlashTest_lineEditLogFolder);
}

void MainWindow::on_ProcessSSD_pushButtonEEPROM_clicked()
{
    browseForFile(false, tr("Select EEPROM binary"), QString(), QStringLiteral("*.*"), QString(),
                  ui->ProcessSSD_lineEditEEPROM);
}

void MainWindow::on_ProcessSSD_pushButtonTCGFile_clicked()
{
    browseForFile(false, tr(TcgCaption), QString(), QStringLiteral("*.*"), QString(),
                  ui->ProcessSSD_lineEditTCGFile);
}

void MainWindow::on_TCGProvision_pushButtonTCGFilename_clicked()
{
    browseForFile(false, tr(TcgCaption), QString(), QStringLiteral("*.*"), QString(),
                  ui->TCGProvision_lineEditTCGFileName);
}

void MainWindow::on_MST_pushButtonLoFolder_clicked()
{
    browseForFolder(tr(LogFolderCaption), QString(), ui->MST_lineEditLogFolder);
}

void MainWindow::on_SecureErase_pushButtonLogFolder_clicked()
{
    browseForFolder(tr(LogFolderCaption), QString(), ui->SecureErase_lineEditLogFolder);
}

void MainWindow::on_SecureErase_pushButtonDriveConfigFilename_clicked()
{
    browseForFile(false, tr(DriveConfigCaption), QString(), tr(DriveConfigFilter), QString(),
                  ui->SecureErase_lineEditDriveConfig);
}

void MainWindow::on_ClearSmart_pushButtonLogFolder_clicked()
{
    browseForFolder(tr(LogFolderCaption), QString(), ui->ClearSmart_lineEditLogFolder);
}

void MainWindow::on_DisplayCdu_pushButtonLogFolder_clicked()
{
    browseForFolder(tr(LogFolderCaption), QString(), ui->DisplayCdu_lineEditLogFolder);
}

void MainWindow::on_ReadFlashID_pushButtonLogFolder_clicked()
{
    browseForFolder(tr(LogFolderCaption), QString(), ui->ReadFlashID_lineEditLogFolder);
}

void MainWindow::on_TCGProvision_pushButtonLogFolder_clicked()
{
    browseForFolder(tr(LogFolderCaption), QString(), ui->TCGProvision_lineEditLogFolder);
}

// ---------------------------------------------------------------------------
// Session menu and window title

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
}

void MainWindow::updateWindowTitle(const QString& fileName)
{
    sessionFileName = fileName;
    const QString name = sessionFileName.isEmpty() ? QStringLiteral("Untitled Session")
                                                   : QFileInfo(sessionFileName).baseName();
    // TODO(session): mark a modified session with "*".
    setWindowTitle(name + QStringLiteral(" - ") + QCoreApplication::applicationName()
                   + QLatin1Char(' ') + QCoreApplication::applicationVersion());
}

void MainWindow::on_actionSave_triggered() {}
void MainWindow::on_actionSave_As_triggered() {}

void MainWindow::on_actionExit_triggered()
{
    close();
}

void MainWindow::on_actionNew_triggered() {}
void MainWindow::on_actionOpen_triggered() {}

// ---------------------------------------------------------------------------
// Serial number and WWN assignment

void MainWindow::on_ProcessSSD_pushButtonUpdateSN_WWN_clicked() {}
void MainWindow::on_ProductizeSSD_pushButtonUpdateSN_WWN_clicked() {}

// ---------------------------------------------------------------------------
// Advanced settings

void MainWindow::on_actionAdvanced_Settings_triggered() {}

// ---------------------------------------------------------------------------
// Help pane

void MainWindow::on_comboBoxFunction_highlighted(int) {}

// ---------------------------------------------------------------------------
// Start and terminate cycle

void MainWindow::on_pushButtonStart_clicked() {}
void MainWindow::ElapsedUpdate() {}
void MainWindow::process_NewStatusMessage(ProcessManager*, QString) {}
void MainWindow::process_CommandCompleted(ProcessManager*) {}

// ---------------------------------------------------------------------------
// Results dialog and CDU display

void MainWindow::viewLog_clicked(bool) {}
void MainWindow::process_DisplayCdu(ProcessManager*, bool) {}
