/*
 * Runs the main window of a tool that starts one ProcessManager job per ticked row of a fixed-size
 * drive table, either all at once or chained one row after another. The Start button doubles as
 * Terminate, and its text is the running state: setRunningState locks the table and argument pages
 * by it, and the close prompt and completion handlers read it. Jobs report through direct
 * connections, so process_CommandCompleted decides inside the job's own call whether to start the
 * next row, go idle or show collected CDU text. startPassRunning and terminatePassRunning hold
 * that decision back while a start or terminate pass is still walking the rows. Session state
 * lives in sessionManager and is compared on demand against its file or a blank form, both to mark
 * the title and to prompt before new, open and close.
 */
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "advancedsettingsdialog.h"
#include "filechecks.h"
#include "kestreltypes.h"
#include "displaycdudialog.h"
#include "processmanager.h"
#include "progresslabel.h"
#include "resultsdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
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
#include <QScopeGuard>
#include <QStyleFactory>
#include <QTableWidgetItem>

// The pictures live in the core library; make sure its resources are
// registered before the form asks for them.
static void initPictureResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why it sits in this file-scope
    // function; the constructor calls it before setupUi loads the form's icons.
    Q_INIT_RESOURCE(pictures);
}

namespace {
// The drive a Port ID names, for the duplicate check: a device node can be
// written through a link (/dev/disk/by-id/...) or with doubled slashes, and
// one drive must never get two tools. An address stays as it is.
QString driveOfPortId(const QString& portId)
{
    // Anything not starting with a slash is compared by its exact text, so two rows must spell an
    // address identically to count as the same drive.
    if (!portId.startsWith(QLatin1Char('/')))
        return portId;
    // canonicalFilePath follows links but returns an empty string for a path that does not exist.
    // The cleanPath fallback still folds "/dev//sda" and "/dev/./sda" into "/dev/sda", so a
    // missing node is matched by its tidied spelling.
    const QString resolved = QFileInfo(portId).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(portId) : resolved;
}

// Reports carry what the operator typed or chose (paths, Port IDs, file
// names); a box would take one that looks like markup for rich text and drop
// its tags.
void report(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    // The box is built by hand instead of through the static helpers so that setTextFormat can be
    // applied before exec.
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
}

// Settings are loaded first, resources before setupUi, and the drive table before the first
// colouring call. The timers are connected last, once the label they update exists.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , sessionFileName()
    , myEventFilter(this)
    , elapsedLabel(nullptr)
    , updateTimer(this)
    , runAllAtOnce(false)
    , advancedSettings(nullptr)
    , startPassRunning(false)
    , terminatePassRunning(false)
    , pressGuard(this)
    , heldKeyGuard(this, this)
{
    // The Advanced Settings dialog later edits this same object through a pointer, so whatever is
    // loaded here is what it starts from.
    advancedSettings.load();
    // cduText accumulates pieces of CDU output across a chained run; it must start empty so the
    // first run shows only its own pieces.
    cduText = QStringLiteral("");

    initPictureResources();
    ui->setupUi(this);
    // Made after setupUi's by-name connections, so on_comboBoxFunction_activated
    // runs before the page switches.
    connect(ui->comboBoxFunction, QOverload<int>::of(&QComboBox::activated),
            ui->stackedWidgetArguments, &QStackedWidget::setCurrentIndex);
    // Page 0 is shown to match function entry 0, which the call to on_comboBoxFunction_activated
    // below colours the table for.
    ui->stackedWidgetArguments->setCurrentIndex(0);

    // The widgets must be handed over before clearWidgets. Clearing here gives a blank form, which
    // isSessionModified treats as unmodified, so a new window opens without the modified mark.
    sessionManager.setWidgets(ui->stackedWidgetArguments, ui->comboBoxFunction, ui->tableWidget);
    sessionManager.installEventFilters(&myEventFilter);
    sessionManager.clearWidgets();

    ui->comboBoxFunction->installEventFilter(&myEventFilter);
    ui->stackedWidgetArguments->installEventFilter(&myEventFilter);
    ui->pushButtonStart->installEventFilter(&myEventFilter);
    ui->tableWidget->installEventFilter(&myEventFilter);
    // pressGuard is told of Start/Terminate changes through meaningChanged, both here via the
    // start handler and in setRunningState.
    pressGuard.guard(ui->pushButtonStart);

    // An empty name gives the title "Untitled Session - " followed by the application name and
    // version.
    updateWindowTitle(QString());

    // The label is created without a parent; addWidget reparents it into the status bar, which
    // then owns it.
    elapsedLabel = new QLabel(QStringLiteral("  Elapsed:"));
    elapsedLabel->setStyleSheet(QStringLiteral("background-color:#FFFFFF;"));
    elapsedLabel->setMinimumWidth(200);
    ui->statusBar->addWidget(elapsedLabel, 0);

    // The style is set for the whole application, not only this window, so every later dialog uses
    // it too.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("windows")));
    // With the focus, which it keeps after every choice from its list, the
    // function box draws its text in the highlighted-text colour, and the
    // function area's style sheet leaves the field under it white.
    QPalette functionPalette = ui->comboBoxFunction->palette();
    // Copying the normal text colour into HighlightedText keeps the focused box's text readable on
    // the white field.
    functionPalette.setColor(QPalette::HighlightedText, functionPalette.color(QPalette::Text));
    ui->comboBoxFunction->setPalette(functionPalette);

    initDriveTable();
    // The argument is ignored; the handler reads the combo box's current index, so any value works
    // here.
    on_comboBoxFunction_activated(0);

    // The timer only runs while a job set is running; setRunningState starts it at 100 ms and
    // stops it.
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
    // Every later loop runs over DriveRowCount rather than rowCount, so the two must stay equal
    // for all rows to be seen.
    table->setRowCount(DriveRowCount);
    for (int row = 0; row < DriveRowCount; ++row) {
        // The checkbox is wrapped in a container widget with a layout, which is why rowCheckBox
        // finds it with findChild instead of reading the cell widget directly.
        QCheckBox* checkBox = new QCheckBox(table);
        checkBox->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
        QWidget* selectCell = new QWidget(table);
        QGridLayout* selectLayout = new QGridLayout(selectCell);
        selectLayout->setSpacing(0);
        selectLayout->setContentsMargins(3, 3, 3, 3);
        selectLayout->addWidget(checkBox, 0, 0, Qt::AlignTop | Qt::AlignHCenter);
        table->setCellWidget(row, ColumnSelect, selectCell);

        // Empty items are created up front so that text reads, colouring and flag changes have an
        // item to work on in every row.
        table->setItem(row, ColumnPortId, new QTableWidgetItem());

        ProgressLabel* statusCell = new ProgressLabel(table);
        table->setCellWidget(row, ColumnCurrentTask, statusCell);
        // statusCells caches each row's label by row index, so its order must follow the rows;
        // setRowStatus repairs an entry that has gone null.
        statusCells.append(statusCell);

        QPushButton* logButton = new QPushButton(table);
        logButton->setIcon(QIcon(QStringLiteral(":pics/viewLog")));
        // viewLog_clicked reads this property back from sender() to learn which row's job to show.
        logButton->setProperty("PROPERTY_LOG_BUTTON_INDEX", row);
        connect(logButton, &QPushButton::clicked, this, &MainWindow::viewLog_clicked);
        logButton->setFlat(true);
        table->setCellWidget(row, ColumnLog, wrapInCenteredCell(table, logButton));

        table->setItem(row, ColumnSerialNo, new QTableWidgetItem());
        table->setItem(row, ColumnWwn, new QTableWidgetItem());
    }
    adjustColumnWidths();
}

// Example: a 1000 px window and a 7 px character width leave rest = 935; the known columns take
// 28+77+0+35+154+126 = 420, so Current Task gets 515 px.
void MainWindow::adjustColumnWidths()
{
    // Widths in character cells; Current Task takes what the others leave.
    static const int columnCells[] = { 4, 11, 0, 5, 22, 18 };
    static const int knownColumns = int(sizeof(columnCells) / sizeof(columnCells[0]));

    QTableWidget* table = ui->tableWidget;
    // The width of a '0' serves as one character cell, so the widths follow the table's font.
    const int charWidth = QFontMetrics(table->font()).horizontalAdvance(QLatin1Char('0'));
    // 65 pixels of the window width are held back from the columns before sharing out the rest.
    int rest = width() - 65;
    for (int column = 0; column < table->columnCount(); ++column) {
        const int columnWidth = column < knownColumns ? columnCells[column] * charWidth : 0;
        table->horizontalHeader()->resizeSection(column, columnWidth);
        rest -= columnWidth;
    }
    // Current Task was sized 0 in the loop and subtracted nothing, so this sets it to exactly what
    // the others left.
    table->horizontalHeader()->resizeSection(ColumnCurrentTask, rest);
}

// With no margins or spacing the widget sits centred in the cell. The layout and the new container
// own the widget once it is added.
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
    // Rows outside the table are ignored, so a job reporting for a row that no longer exists
    // changes nothing.
    if (row < 0 || row >= ui->tableWidget->rowCount())
        return;
    ProgressLabel* label = row < statusCells.size() ? statusCells.at(row).data() : nullptr;
    // A null cache entry, or a row beyond the cache, is looked up from the table again.
    // qobject_cast yields null if that cell holds anything but a ProgressLabel, and then the
    // update is dropped.
    if (!label) {
        label = qobject_cast<ProgressLabel*>(ui->tableWidget->cellWidget(row, ColumnCurrentTask));
        if (row < statusCells.size())
            statusCells[row] = label;
    }
    if (label)
        label->setStatus(text, state, progress);
}

QCheckBox* MainWindow::rowCheckBox(int row)
{
    QWidget* cell = ui->tableWidget->cellWidget(row, ColumnSelect);
    // Returns null when the row has no cell widget or the cell holds no checkbox; every caller
    // skips such a row.
    return cell ? cell->findChild<QCheckBox*>() : nullptr;
}

QString MainWindow::rowPortId(int row) const
{
    const QTableWidgetItem* item = ui->tableWidget->item(row, ColumnPortId);
    // The text is trimmed, and a missing item reads as empty, which the selection toggle treats as
    // a row without a Port ID.
    return item ? item->text().trimmed() : QString();
}

// The header click toggles the selection of rows that have a Port ID. If any such row is unticked,
// all of them are ticked; otherwise all are unticked. With three filled rows of which two are
// ticked, one click ticks all three and the next unticks them.
void MainWindow::tableHeader_clicked(int index)
{
    if (index != ColumnSelect)
        return;
    // Ticks are frozen while running, because the terminate and chaining code read them to decide
    // which rows to act on.
    if (isRunning())
        return;

    QTableWidget* table = ui->tableWidget;
    auto hasPortId = [this](int row) { return !rowPortId(row).isEmpty(); };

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

// Serial No. and WWN text is drawn black when the current function uses those values and grey when
// it does not. The current index is read instead of the argument, and the constructor's connection
// order makes this run before the page changes.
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
    // Widths are recomputed from the new window width on every resize, so Current Task keeps
    // absorbing the slack.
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

// Returns an empty string on cancel and then leaves the target field as it was; the target may be
// null when only the path is wanted.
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

// In save mode QFileDialog adds defaultSuffix to a typed name that has none, so "run" becomes
// "run.bin". value(0) gives an empty string if nothing was selected, and an empty result never
// overwrites the target.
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
    // An empty starting directory leaves the dialog's starting folder to QFileDialog.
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
    // The "*" filter lists every file, since identify data has no set extension here.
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
    // A running set is detected from the button text; answering No ignores the close and leaves
    // the window and its jobs as they are.
    if (isRunning()) {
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
    // The name must be stored before isSessionModified runs, because that check compares against
    // the stored file.
    sessionFileName = fileName;
    QString name = sessionFileName.isEmpty() ? QStringLiteral("Untitled Session")
                                             : QFileInfo(sessionFileName).baseName();
    if (isSessionModified())
        name += QLatin1Char('*');
    setWindowTitle(name + QStringLiteral(" - ") + QCoreApplication::applicationName()
                   + QLatin1Char(' ') + QCoreApplication::applicationVersion());
}

// A titled session differing from its file is modified. A titled session that matches is not,
// because it falls through to return false. An untitled session is modified only when the form is
// not blank.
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
    // Passing the current file as the directory argument preselects it; the "xml" suffix is added
    // to a name typed without one.
    const QString path = browseForFile(
        true, tr("Save Session"),
        sessionFileName.isEmpty() ? QStringLiteral("Untitled Session") : sessionFileName,
        tr(SessionFilter), QStringLiteral("xml"), nullptr);
    // Cancelling returns false, which maybeSaveSession passes on so that new, open or close is
    // abandoned.
    if (path.isEmpty())
        return false;
    return writeSession(path);
}

bool MainWindow::saveSession()
{
    if (sessionFileName.isEmpty())
        return saveSessionAs();
    return writeSession(sessionFileName);
}

bool MainWindow::writeSession(const QString& path)
{
    // A nonzero return means the file was not written; the title and stored name are left
    // unchanged, so the session stays marked as before.
    if (sessionManager.writeSessionFile(path) != 0) {
        report(this, QMessageBox::Critical, tr("Error"), sessionManager.lastError);
        return false;
    }
    // A save that reached the file but may not last is the session's file
    // all the same, and says so.
    updateWindowTitle(path);
    // The warning is shown after the title update, so the window already names the new file while
    // the warning is open.
    if (!sessionManager.saveWarning.isEmpty())
        report(this, QMessageBox::Warning, tr("Warning"), sessionManager.saveWarning);
    return true;
}

bool MainWindow::maybeSaveSession()
{
    // Returning true means the caller may go ahead; nothing is asked when there is nothing to
    // lose.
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
    // Discard lands here and lets the caller go ahead without saving.
    default:
        return true;
    }
}

void MainWindow::newSession()
{
    if (!maybeSaveSession())
        return;
    // Clearing the widgets makes the form blank, and the empty title name then makes
    // isSessionModified false.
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

    // The first load is strict (false); only when it reports problems is the operator asked, and a
    // Yes repeats the load with true.
    if (sessionManager.loadSessionFile(path, false) == 0) {
        updateWindowTitle(path);
        return;
    }

    QMessageBox question(this);
    question.setTextFormat(Qt::PlainText);
    question.setText(tr("The selected Session file has following problem(s):\n\n")
                     + sessionManager.lastError);
    question.setInformativeText(tr("Try to load anyway?"));
    question.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    question.setDefaultButton(QMessageBox::No);
    if (question.exec() == QMessageBox::No)
        return;

    if (sessionManager.loadSessionFile(path, true) == 0) {
        report(this, QMessageBox::Warning, tr("Warning"),
               tr("Loaded file with following warnings:\n\n") + sessionManager.lastError);
        updateWindowTitle(path);
    } else {
        report(this, QMessageBox::Critical, tr("Error"),
               tr("Error loading selected Session file:\n") + sessionManager.lastError);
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
    // close() goes through closeEvent, so Exit gets the same running-jobs and unsaved-session
    // prompts as the window's close button.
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

namespace {
// Values are carried in 64 bits so that a batch of 32 drives can run past
// the 32-bit limits without overflow. A value that leaves 0..2147483647 is
// written in full: a negative one with its minus sign ahead of the zero
// padding ("-005"), one above 2147483647 with all its digits; such a
// Variable text then no longer parses, so the next press reports the field.
QString assignedText(const QString& fixed, qint64 value, int width, int base)
{
    // Example: fixed "sn", value 26, width 4, base 16 gives digits "1a" and two zeros of padding,
    // so the result is "SN001A". The whole string, fixed part included, is upper-cased.
    const QString digits = QString::number(quint64(value < 0 ? -value : value), base);
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    // Width counts the sign, so -5 at width 4 becomes "-005": one sign, one digit, two zeros.
    const int padding = qMax(0, width - int(sign.size() + digits.size()));
    return (fixed + sign + QString(padding, QLatin1Char('0')) + digits).toUpper();
}
}

// Each field is checked in turn (Serial Variable, Serial Increment, WWN Variable, WWN Increment),
// and the first that fails returns its message before any cell changes. On success ticked rows get
// consecutive values and the empty string is returned.
QString MainWindow::assignSerialNoAndWwn(const QString& serialFixed, QLineEdit* serialVariable,
                                         const QString& serialIncrement, bool serialHex,
                                         const QString& wwnFixed, QLineEdit* wwnVariable,
                                         const QString& wwnIncrement, bool wwnHex)
{
    const int serialBase = serialHex ? 16 : 10;
    const int wwnBase = wwnHex ? 16 : 10;
    bool ok = false;

    // Widths are those of the texts as typed: blanks, signs and prefixes count.
    const int serialWidth = int(serialVariable->text().size());
    // toInt parses into a 32-bit int before widening, which is why a Variable text past 2147483647
    // fails on the next press. QString::toInt also accepts surrounding blanks.
    qint64 serialValue = serialVariable->text().toInt(&ok, serialBase);
    if (!ok)
        return QStringLiteral("Please enter a valid value for 'Serial No.-Variable' field.");
    const qint64 serialStep = serialIncrement.toInt(&ok, serialBase);
    if (!ok)
        return QStringLiteral("Please enter a valid value for 'Serial No.-Increment' field.");

    const int wwnWidth = int(wwnVariable->text().size());
    qint64 wwnValue = wwnVariable->text().toInt(&ok, wwnBase);
    if (!ok)
        return QStringLiteral("Please enter a valid value for 'WWN-Variable' field.");
    const qint64 wwnStep = wwnIncrement.toInt(&ok, wwnBase);
    if (!ok)
        return QStringLiteral("Please enter a valid value for 'WWN-Increment' field.");

    QTableWidget* table = ui->tableWidget;
    int assigned = 0;
    for (int row = 0; row < DriveRowCount; ++row) {
        QCheckBox* checkBox = rowCheckBox(row);
        QTableWidgetItem* serialItem = table->item(row, ColumnSerialNo);
        QTableWidgetItem* wwnItem = table->item(row, ColumnWwn);
        // Unticked rows, and rows missing their checkbox or items, keep their text and do not
        // consume a value.
        if (!checkBox || !serialItem || !wwnItem || !checkBox->isChecked())
            continue;
        serialItem->setText(assignedText(serialFixed, serialValue, serialWidth, serialBase));
        wwnItem->setText(assignedText(wwnFixed, wwnValue, wwnWidth, wwnBase));
        // Example: Variable "0099", Increment "1", decimal, three ticked rows: the rows get 0099,
        // 0100 and 0101, and the Variable field becomes "0102".
        serialValue += serialStep;
        wwnValue += wwnStep;
        ++assigned;
    }

    // The Variable fields continue the sequence for the next batch.
    serialVariable->setText(assignedText(QString(), serialValue, serialWidth, serialBase));
    wwnVariable->setText(assignedText(QString(), wwnValue, wwnWidth, wwnBase));

    if (assigned == 0)
        return QStringLiteral("Please select at least one drive to assign Serial No. and WWN.");
    return QString();
}

void MainWindow::on_ProcessSSD_pushButtonUpdateSN_WWN_clicked()
{
    const QString error = assignSerialNoAndWwn(
        ui->ProcessSSD_lineEditSerialNoFixed->text(), ui->ProcessSSD_lineEditSerialNoVariable,
        ui->ProcessSSD_lineEditSerialNoIncrement->text(),
        ui->ProcessSSD_radioButtonSerialNoHex->isChecked(), ui->ProcessSSD_lineEditWWNFixed->text(),
        ui->ProcessSSD_lineEditWWNVariable, ui->ProcessSSD_lineEditWWNIncrement->text(),
        ui->ProcessSSD_radioButtonWWNHex->isChecked());
    // An empty return means success; any message is shown as plain text through report.
    if (!error.isEmpty())
        report(this, QMessageBox::Critical, QStringLiteral("Error"), error);
}

void MainWindow::on_ProductizeSSD_pushButtonUpdateSN_WWN_clicked()
{
    const QString error = assignSerialNoAndWwn(
        ui->ProductizeSSD_lineEditSerialNoFixed->text(), ui->ProductizeSSD_lineEditSerialNoVariable,
        ui->ProductizeSSD_lineEditSerialNoIncrement->text(),
        ui->ProductizeSSD_radioButtonSerialNoHex->isChecked(),
        ui->ProductizeSSD_lineEditWWNFixed->text(), ui->ProductizeSSD_lineEditWWNVariable,
        ui->ProductizeSSD_lineEditWWNIncrement->text(),
        ui->ProductizeSSD_radioButtonWWNHex->isChecked());
    if (!error.isEmpty())
        report(this, QMessageBox::Critical, QStringLiteral("Error"), error);
}

// ---------------------------------------------------------------------------
// Advanced settings

void MainWindow::on_actionAdvanced_Settings_triggered()
{
    // The dialog works on the window's advancedSettings object through a pointer, so its changes
    // are there once exec returns.
    AdvancedSettingsDialog dialog(&advancedSettings, this);
    dialog.exec();
}

// ---------------------------------------------------------------------------
// Help pane

void MainWindow::on_comboBoxFunction_highlighted(int index)
{
    // Entry and page share the index; an empty page help empties the pane.
    QWidget* page = ui->stackedWidgetArguments->widget(index);
    // A null page, for an index with no page, leaves the pane as it was.
    if (page)
        ui->textExplanation->setText(page->toolTip());
}

// ---------------------------------------------------------------------------
// Start and terminate cycle

bool MainWindow::isRunning() const
{
    // The window has no flag of its own: the button's text is the state.
    return ui->pushButtonStart->text() == QLatin1String("Terminate");
}

// One button does both jobs. When running it terminates every job that may still have a tool and
// returns to idle. When idle it validates, builds a fresh job for each ticked row, and starts
// either all of them or only the first.
void MainWindow::on_pushButtonStart_clicked()
{
    // The pass blocks the window (the drive lookups take a while), and the
    // presses made meanwhile arrive after it: the change counts from here.
    const bool wasRunning = isRunning();
    // The guard runs on every return below, so pressGuard hears of a change from any exit path.
    const auto noteMeaning = qScopeGuard([this, wasRunning]() {
        if (isRunning() != wasRunning)
            pressGuard.meaningChanged();
    });

    if (wasRunning) {
        // Set for the whole pass so that completion reports arriving while tools are stopped do
        // not start the next chained row.
        terminatePassRunning = true;
        for (int row = 0; row < DriveRowCount; ++row) {
            ProcessManager* job = jobs.value(row);
            if (!job)
                continue;
            // A finished LOGS phase may already be starting its unbundle
            // tool: whatever the job's state says, no tool may outlive the
            // run.
            const QCheckBox* checkBox = rowCheckBox(row);
            // A ticked row whose job was created or running is terminated, as is any row whose
            // tool is still active.
            const bool unfinished = checkBox && checkBox->isChecked()
                                    && (job->jobState == ProcessManager::JobCreated
                                        || job->jobState == ProcessManager::JobRunning);
            if (unfinished || isToolActive(job))
                job->terminateCommand();
        }
        // Idle is set before terminatePassRunning is cleared, so a late report finds the window
        // idle and returns without chaining.
        setRunningState(false);
        terminatePassRunning = false;
        return;
    }

    // Validation reports its own errors, so a failure just returns here.
    if (validateDriveSelection() != 0)
        return;
    const QString argumentError = ProcessManager::checkArguments(this);
    if (!argumentError.isEmpty()) {
        report(this, QMessageBox::Critical, QStringLiteral("Error"), argumentError);
        return;
    }
    // Decided per press: when true all ticked rows start together, otherwise they run one after
    // another in row order.
    runAllAtOnce = ProcessManager::hasMemoryForParallelRuns(this);

    QList<int> tickedRows;
    for (int row = 0; row < DriveRowCount; ++row) {
        QCheckBox* checkBox = rowCheckBox(row);
        if (!checkBox || !checkBox->isChecked())
            continue;
        tickedRows.append(row);
        setRowStatus(row, QString(), ProgressLabel::StateIdle, 0);
        // The old job is still in jobs until after validation, which lets validateDriveSelection
        // compare against the previous run's values.
        ProcessManager* job = new ProcessManager(this, row);
        // The window is idle, so none of the old job's code is on the stack;
        // a tool it might still have dies with it, unheard.
        delete jobs.value(row);
        jobs.insert(row, job);
        // Direct connections make the slots run inside the job's own emitting call, which is why
        // the pass flags must be set around any call that may report.
        connect(job, &ProcessManager::CommandCompleted, this,
                &MainWindow::process_CommandCompleted, Qt::DirectConnection);
        connect(job, &ProcessManager::NewStatusMessage, this,
                &MainWindow::process_NewStatusMessage, Qt::DirectConnection);
    }

    // Running is set before any job starts, so a job that reports at once finds the window already
    // running.
    setRunningState(true);

    startPassRunning = true;
    // startPassRunning keeps process_CommandCompleted from going idle while rows are still being
    // started in parallel mode.
    if (runAllAtOnce) {
        for (int row : tickedRows)
            jobs.value(row)->startCommand(false);
    } else if (!tickedRows.isEmpty()) {
        // In chained mode only the first ticked row starts here; startNextJob starts each later
        // one when the previous tool has ended.
        jobs.value(tickedRows.first())->startCommand(false);
    }
    startPassRunning = false;
    // A job that ended inside the pass (its arguments no longer passed) did
    // not return the window to idle while others were still to be started.
    if (runAllAtOnce && isRunning() && !isAnyJobRunning())
        setRunningState(false);
}

// Returns 0 to go ahead and -1 after showing an error or after the operator declines. Rows are
// checked in order and the first problem ends the check; reused values are gathered across all
// rows and offered as a single question.
int MainWindow::validateDriveSelection()
{
    QTableWidget* table = ui->tableWidget;
    auto cellText = [table](int row, int column) {
        const QTableWidgetItem* item = table->item(row, column);
        return item ? item->text() : QString();
    };
    auto fail = [this](const QString& message) {
        report(this, QMessageBox::Critical, QStringLiteral("Error"), message);
        return -1;
    };

    QList<int> tickedRows;
    QStringList drives;
    for (int row = 0; row < DriveRowCount; ++row) {
        QCheckBox* checkBox = rowCheckBox(row);
        if (!checkBox || !checkBox->isChecked())
            continue;
        // Blanks alone give the tool no port and match every drive; blanks
        // inside would give it two.
        const QString portId = rowPortId(row);
        const QString problem = ProcessManager::rowValueProblem(ProcessManager::FieldPortId, portId, row);
        if (!problem.isEmpty())
            return fail(problem);
        const QString drive = driveOfPortId(portId);
        // Example: row 1 "/dev/sda" and row 3 "/dev//sda" both become "/dev/sda", so the check
        // stops with "Duplicate Port ID /dev//sda specified in row 3". Row numbers are shown
        // counting from 1.
        if (drives.contains(drive))
            return fail(QStringLiteral("Duplicate Port ID %1 specified in row %2")
                            .arg(portId, QString::number(row + 1)));
        tickedRows.append(row);
        drives.append(drive);
    }
    if (tickedRows.isEmpty())
        return fail(QStringLiteral("Please select at least one drive to process."));

    // Functions that do not use Serial No. and WWN skip those checks, so greyed values are never
    // validated.
    if (!functionUsesSnWwn(ui->comboBoxFunction->currentIndex()))
        return 0;

    QString reused;
    for (int row : qAsConst(tickedRows)) {
        const QString serialNo = cellText(row, ColumnSerialNo);
        const QString wwn = cellText(row, ColumnWwn);
        for (const QString& problem :
             { ProcessManager::rowValueProblem(ProcessManager::FieldSerialNo, serialNo, row),
               ProcessManager::rowValueProblem(ProcessManager::FieldWwn, wwn, row) }) {
            if (!problem.isEmpty())
                return fail(problem);
        }
        const ProcessManager* job = jobs.value(row);
        // Only a job that finished on the same row is compared, and only against the values it ran
        // with; a match is listed but not refused.
        if (job && job->jobState == ProcessManager::JobFinished) {
            if (job->serialNumber == serialNo)
                reused += QStringLiteral("Serial No. '%1' for row %2\n").arg(serialNo, QString::number(row + 1));
            if (job->wwn == wwn)
                reused += QStringLiteral("WWN '%1' for row %2\n").arg(wwn, QString::number(row + 1));
        }
    }
    if (reused.isEmpty())
        return 0;

    QMessageBox question(this);
    question.setTextFormat(Qt::PlainText);
    question.setText(QStringLiteral("The following values were already used in the previous run:\n\n")
                     + reused);
    question.setInformativeText(QStringLiteral("Do you wish to continue anyway?"));
    question.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    question.setDefaultButton(QMessageBox::No);
    // No is the default, so pressing Enter or closing the box does not start the run.
    return question.exec() == QMessageBox::Yes ? 0 : -1;
}

void MainWindow::setRunningState(bool running)
{
    QTableWidget* table = ui->tableWidget;
    // While running, the Port ID, Serial No. and WWN items lose their editable flag and the
    // checkboxes are disabled; idle restores both.
    const Qt::ItemFlags flags = running ? Qt::ItemFlags(Qt::ItemIsEnabled)
                                        : Qt::ItemFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
    auto lockRows = [&]() {
        for (int row = 0; row < DriveRowCount; ++row) {
            for (int column : { int(ColumnPortId), int(ColumnSerialNo), int(ColumnWwn) }) {
                if (QTableWidgetItem* item = table->item(row, column))
                    item->setFlags(flags);
            }
            if (QCheckBox* checkBox = rowCheckBox(row))
                checkBox->setEnabled(!running);
        }
    };

    // This comparison must come before the button text changes, since isRunning reads that text.
    if (running != isRunning())
        pressGuard.meaningChanged();
    if (running) {
        ui->pushButtonStart->setText(QStringLiteral("Terminate"));
        ui->comboBoxFunction->setEnabled(false);
        ui->stackedWidgetArguments->setEnabled(false);
        // The elapsed clock restarts with each run, and the label is refreshed every 100 ms until
        // idle.
        elapsedTimer.start();
        updateTimer.start(100);
        lockRows();
    } else {
        ui->comboBoxFunction->setEnabled(true);
        ui->stackedWidgetArguments->setEnabled(true);
        updateTimer.stop();
        ui->pushButtonStart->setText(QStringLiteral("Start"));
        lockRows();
        // The final reading is written once after the timer stops, so the label keeps the run's
        // total time while idle.
        elapsedLabel->setText(formatElapsed(elapsedTimer.elapsed()));
    }
}

bool MainWindow::isToolActive(const ProcessManager* job)
{
    // A tool that is still starting counts: the window must not offer Start
    // (which replaces jobs) while any tool may yet run. So does a crashed
    // tool until its job has handled the end (its second report), which may
    // yet start a further phase.
    return job->state() != QProcess::NotRunning || job->jobState == ProcessManager::JobRunning;
}

// jobs keeps one job per row that has ever been started, finished ones included; an empty map
// gives false.
bool MainWindow::isAnyJobRunning()
{
    for (ProcessManager* job : qAsConst(jobs)) {
        if (isToolActive(job))
            return true;
    }
    return false;
}

void MainWindow::process_NewStatusMessage(ProcessManager* pProcess, QString Message)
{
    // Messages without "] - " are dropped and leave the row's status unchanged.
    const int marker = Message.indexOf(QLatin1String("] - "));
    if (marker < 0)
        return;
    // "[first second third] - text" is shown as "[third] - text": the third
    // part runs on into the rest, so one copy from the last blank makes it.
    int blanks = 0;
    int lastBlank = -1;
    const QChar* text = Message.constData();
    for (int i = 0; i < marker; ++i) {
        if (text[i] == QLatin1Char(' ')) {
            ++blanks;
            lastBlank = i;
        }
    }
    QString rowText;
    // Example: "[A B C] - copying" has blanks at positions 2 and 4 before the marker, so the row
    // shows "[C] - copying". Any other count of blanks shows the message whole.
    if (blanks == 2) {
        const QStringView thirdAndRest = QStringView(Message).mid(lastBlank + 1);
        rowText.reserve(1 + thirdAndRest.size());
        rowText.append(QLatin1Char('[')).append(thirdAndRest);
    } else {
        rowText = Message;
    }
    // The job's current progress is passed along, so the label's bar moves with each message.
    setRowStatus(pProcess->row, rowText, ProgressLabel::StateRunning, pProcess->progress);
}

void MainWindow::process_CommandCompleted(ProcessManager* pProcess)
{
    QString text;
    int state;
    // PASSED needs both a zero exit code and no result code. A termination is shown as TERMINATED
    // whatever the exit code; anything else shows the job's status text, or FAILED when that is
    // empty.
    if (pProcess->toolExitCode == 0 && pProcess->resultCode == ProcessManager::ResultNone) {
        text = QStringLiteral("PASSED");
        state = ProgressLabel::StatePassed;
    } else if (pProcess->resultCode == ProcessManager::ResultTerminated) {
        text = QStringLiteral("TERMINATED");
        state = ProgressLabel::StateTerminated;
    } else {
        text = pProcess->statusText.isEmpty() ? QStringLiteral("FAILED") : pProcess->statusText;
        state = ProgressLabel::StateFailed;
    }
    setRowStatus(pProcess->row, text, state, 0);

    // Only a passing run whose command line carries -DISPLAY_CDU adds its output. In parallel mode
    // each piece is shown at once; in chained mode the pieces collect until startNextJob reaches
    // the end.
    if (pProcess->commandLine.contains(QLatin1String("-DISPLAY_CDU"))
        && state == ProgressLabel::StatePassed)
        process_DisplayCdu(pProcess, runAllAtOnce);

    if (runAllAtOnce) {
        // In parallel mode the window goes idle on the first report after which no job has an
        // active tool, unless the start pass is still under way.
        if (!startPassRunning && !isAnyJobRunning())
            setRunningState(false);
        return;
    }
    // During a terminate pass, or once the window is idle, a report must not start another row.
    if (terminatePassRunning || !isRunning())
        return;
    startNextJob(pProcess);
}

// Starts the first ticked row after the completed one that has a job. When none remains, collected
// CDU text is shown and the window goes idle.
void MainWindow::startNextJob(ProcessManager* completed)
{
    // A crashed tool reports twice and a LOGS job reports after each phase;
    // only the report after which the row's tool has really ended moves the
    // chain on.
    if (isToolActive(completed))
        return;

    // Rows before the completed one are never revisited, so the chain runs once through the rows
    // in ascending order.
    for (int row = completed->row + 1; row < DriveRowCount; ++row) {
        QCheckBox* checkBox = rowCheckBox(row);
        ProcessManager* job = jobs.value(row);
        if (checkBox && checkBox->isChecked() && job) {
            job->startCommand(false);
            return;
        }
    }
    if (!cduText.isEmpty())
        showCollectedCdu();
    setRunningState(false);
}

// Example: 3723456 ms is 1 h, 2 min, 3 s and 456 ms, shown as " Elapsed: 01:02:03.456". 45000 ms
// shows as " Elapsed: 00:45.000", and 250 ms as " Elapsed: 250 msec.".
QString MainWindow::formatElapsed(qint64 milliseconds)
{
    qint64 rest = milliseconds;
    const qint64 days = rest / 86400000;
    rest -= days * 86400000;
    const qint64 hours = rest / 3600000;
    rest -= hours * 3600000;
    const qint64 minutes = rest / 60000;
    rest -= minutes * 60000;
    const qint64 seconds = rest / 1000;
    const qint64 msecs = rest - seconds * 1000;

    auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    auto three = [](qint64 value) { return QStringLiteral("%1").arg(value, 3, 10, QLatin1Char('0')); };
    if (days != 0)
        return QStringLiteral(" Elapsed: %1 day(s) %2:%3:%4.%5")
            .arg(days).arg(two(hours), two(minutes), two(seconds), three(msecs));
    if (hours != 0)
        return QStringLiteral(" Elapsed: %1:%2:%3.%4")
            .arg(two(hours), two(minutes), two(seconds), three(msecs));
    if (minutes != 0 || seconds != 0)
        return QStringLiteral(" Elapsed: %1:%2.%3").arg(two(minutes), two(seconds), three(msecs));
    return QStringLiteral(" Elapsed: %1 msec.").arg(three(msecs));
}

void MainWindow::ElapsedUpdate()
{
    // Called by updateTimer every 100 ms while running.
    elapsedLabel->setText(formatElapsed(elapsedTimer.elapsed()));
}

// ---------------------------------------------------------------------------
// Results dialog and CDU display

void MainWindow::viewLog_clicked(bool)
{
    bool isRow = false;
    // A null sender or a property that is not an int leaves isRow false, and nothing happens.
    const int row = sender() ? sender()->property("PROPERTY_LOG_BUTTON_INDEX").toInt(&isRow) : 0;
    if (!isRow)
        return;
    ProcessManager* job = jobs.value(row);
    // A row that has never been started has no job, so its button does nothing.
    if (!job)
        return;

    ResultsDialog dialog(this, job);
    // These connections feed the open dialog live reports from a job that may still be running. Qt
    // drops them when the dialog is destroyed at the end of this method.
    connect(job, &ProcessManager::CommandCompleted, &dialog,
            &ResultsDialog::process_CommandCompleted);
    connect(job, &ProcessManager::NewStatusMessage, &dialog,
            &ResultsDialog::process_NewStatusMessage);
    dialog.exec();
}

// Example: separators at 10 and 200 give start 10 and length 200 - 10 + 70 + 1 = 261, ending one
// character after the last separator. With none, start and length become 0 and 70, giving the
// first 70 characters.
QString MainWindow::cduPiece(const QString& output)
{
    static const QString separator(70, QLatin1Char('*'));
    const qsizetype first = output.indexOf(separator);
    const qsizetype last = output.lastIndexOf(separator);
    // From the first separator through the line end after the last one; with
    // no separator the bounds start before the text and are clipped.
    qsizetype start = first;
    qsizetype length = last - first + separator.length() + 1;
    if (start < 0) {
        length += start;
        start = 0;
    }
    // Clipping keeps the piece inside the output when the last separator ends the text with no
    // line end after it.
    length = qBound<qsizetype>(0, length, output.length() - start);
    return output.mid(start, length);
}

void MainWindow::process_DisplayCdu(ProcessManager* pProcess, bool isFinalDrive)
{
    // Pieces are appended in the order the rows complete.
    cduText += cduPiece(pProcess->output);
    if (isFinalDrive)
        showCollectedCdu();
}

void MainWindow::showCollectedCdu()
{
    DisplayCduDialog dialog(this, cduText);
    dialog.exec();
    // Cleared after the dialog closes, so the next run's pieces start fresh.
    cduText = QStringLiteral("");
}
