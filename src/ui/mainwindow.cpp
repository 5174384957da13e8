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
#include <QMessageBox>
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
const char* const SessionFilter = "TL_Session Files(*.xml)";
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
    if (ui->pushButtonStart->text() == QLatin1String("Terminate")) {
        QMessageBox box(this);
        box.setText(tr("There are one or more tasks running.\n"
                       "Exiting now will cause uncomplete/corrupted outputs."));
        box.setInformativeText(tr("Do you wish to exit anyway?"));
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() == QMessageBox::No) {
            event->ignore();
            return;
        }
    }
    // Running tools are left alone: closing neither stops nor waits for them.
    if (maybeSaveSession())
        event->accept();
    else
        event->ignore();
}

void MainWindow::updateWindowTitle(const QString& fileName)
{
    sessionFileName = fileName;
    QString name = sessionFileName.isEmpty() ? QStringLiteral("Untitled Session")
                                             : QFileInfo(sessionFileName).baseName();
    if (isSessionModified())
        name += QLatin1Char('*');
    setWindowTitle(name + QStringLiteral(" - ") + QCoreApplication::applicationName()
                   + QLatin1Char(' ') + QCoreApplication::applicationVersion());
}

bool MainWindow::isSessionModified()
{
    // Worked out afresh each time: a titled session against its file as it
    // now is on disk, an untitled one against a blank form.
    if (!sessionFileName.isEmpty() && !sessionManager.matchesSessionFile(sessionFileName))
        return true;
    if (sessionManager.isSessionBlank())
        return false;
    return sessionFileName.isEmpty();
}

bool MainWindow::saveSessionAs()
{
    const QString path = browseForFile(
        true, tr("Save Session"),
        sessionFileName.isEmpty() ? QStringLiteral("Untitled Session") : sessionFileName,
        tr(SessionFilter), QStringLiteral("xml"), nullptr);
    if (path.isEmpty())
        return false;
    if (sessionManager.writeSessionFile(path) != 0) {
        QMessageBox::critical(this, tr("Error"), sessionManager.lastError);
        return false;
    }
    updateWindowTitle(path);
    return true;
}

bool MainWindow::saveSession()
{
    if (sessionFileName.isEmpty())
        return saveSessionAs();
    if (sessionManager.writeSessionFile(sessionFileName) == 0) {
        updateWindowTitle(sessionFileName);
        return true;
    }
    QMessageBox::critical(this, tr("Error"), sessionManager.lastError);
    return false;
}

bool MainWindow::maybeSaveSession()
{
    if (!isSessionModified())
        return true;

    QMessageBox box(this);
    box.setText(tr("The Session has been modified."));
    box.setInformativeText(tr("Do you want to save your changes?"));
    box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return false;
    case QMessageBox::Save:
        return saveSession();
    default:
        return true;
    }
}

void MainWindow::newSession()
{
    if (!maybeSaveSession())
        return;
    sessionManager.clearWidgets();
    updateWindowTitle(QString());
}

void MainWindow::openSession()
{
    if (!maybeSaveSession())
        return;

    const QString path = browseForFile(false, tr("Open Session"), QString(), tr(SessionFilter),
                                       QString(), nullptr);
    if (path.isEmpty())
        return;

    if (sessionManager.loadSessionFile(path, false) == 0) {
        updateWindowTitle(path);
        return;
    }

    QMessageBox question(this);
    question.setText(tr("The selected Session file has following problem(s):\n\n")
                     + sessionManager.lastError);
    question.setInformativeText(tr("Try to load anyway?"));
    question.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    question.setDefaultButton(QMessageBox::No);
    if (question.exec() == QMessageBox::No)
        return;

    if (sessionManager.loadSessionFile(path, true) == 0) {
        QMessageBox::warning(this, tr("Warning"),
                             tr("Loaded file with following warnings:\n\n")
                                 + sessionManager.lastError);
        updateWindowTitle(path);
    } else {
        QMessageBox::critical(this, tr("Error"),
                              tr("Error loading selected Session file:\n")
                                  + sessionManager.lastError);
    }
}

void MainWindow::on_actionSave_triggered()
{
    saveSession();
}

void MainWindow::on_actionSave_As_triggered()
{
    saveSessionAs();
}

void MainWindow::on_actionExit_triggered()
{
    close();
}

void MainWindow::on_actionNew_triggered()
{
    newSession();
}

void MainWindow::on_actionOpen_triggered()
{
    openSession();
}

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
