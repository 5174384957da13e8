/*
 * Tests how the additional-parameters text moves between the settings store, MainWindow's
 * advancedSettings and the Advanced Settings dialog. init removes the store file before each test.
 * A test then builds a MainWindow and drives the dialog through runDialog. runDialog queues one
 * ModalAnswerer action and triggers the File-menu action, so the action edits and closes the
 * dialog while it is modal. storedValue reads the file back through an INI-format QSettings on its
 * path. This checks what was actually written, not what the writing QSettings object holds.
 */
#include "advancedsettingsdialog.h"
#include "mainwindow.h"
#include "testmain.h"
#include "ui_mainwindow.h"

#include "modalanswerer.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

// The additional parameters: kept in the settings store, loaded by the
// window, edited in the Advanced Settings dialog.
class TestAdvancedSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void emptyStart();
    void dialogForm();
    void okStoresTheTextExactly_data();
    void okStoresTheTextExactly();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void outsideChangeIsPickedUpWhenTheDialogOpens();

private:
    // The store as another program sees it.
    static QString storeFile()
    {
        // On Unix, QSettings built from an organization and application name writes its file here,
        // which is how storedValue finds what writeStore wrote.
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/Tessaline/KestrelDashboard.conf");
    }
    static void writeStore(const QString& text)
    {
        QSettings settings(QStringLiteral("Tessaline"), QStringLiteral("KestrelDashboard"));
        // Group and key together make the "AdvancedSettings/AdditionalParameters" path that
        // storedValue reads.
        settings.beginGroup(QStringLiteral("AdvancedSettings"));
        settings.setValue(QStringLiteral("AdditionalParameters"), text);
        settings.endGroup();
    }
    static QVariant storedValue()
    {
        // A new QSettings per call reads the file as it is on disk at that moment.
        QSettings settings(storeFile(), QSettings::IniFormat);
        return settings.value(QStringLiteral("AdvancedSettings/AdditionalParameters"));
    }
};

namespace {
typedef std::function<void(AdvancedSettingsDialog*, QLineEdit*, QDialogButtonBox*)> DialogAction;

// Opens the dialog through the File menu's action and runs the given
// action on it while it is modal. Returns what the field showed on opening.
QString runDialog(MainWindow& window, const DialogAction& action)
{
    // Returned as is when the modal widget was some other widget, which the action then closes
    // instead of answering.
    QString shown = QStringLiteral("<dialog not shown>");
    // Local, so its polling timer ends when this function returns.
    ModalAnswerer answerer;
    answerer.then([&](QWidget* widget) {
        AdvancedSettingsDialog* dialog = qobject_cast<AdvancedSettingsDialog*>(widget);
        if (!dialog) {
            widget->close();
            return;
        }
        QLineEdit* edit = dialog->findChild<QLineEdit*>(QStringLiteral("lineEditAdditionalParameters"));
        shown = edit->text();
        action(dialog, edit, dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")));
    });
    window.ui->actionAdvanced_Settings->trigger();
    // An action still queued means no modal widget came up while the menu action ran.
    if (!answerer.finished())
        return QStringLiteral("<dialog not answered>");
    return shown;
}

void typeText(QLineEdit* edit, const QString& text)
{
    // Selecting all and deleting leaves the field empty first, so it ends with exactly text; with
    // empty text only the deletion happens.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}
}

void TestAdvancedSettings::initTestCase()
{
    // CTest gives each test its own settings folder; run by hand, keep away
    // from the operator's settings all the same.
    if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))
        QStandardPaths::setTestModeEnabled(true);
}

void TestAdvancedSettings::init()
{
    // Removing the file and clearing the settings both start each test with no stored value.
    QFile::remove(storeFile());
    QSettings(QStringLiteral("Tessaline"), QStringLiteral("KestrelDashboard")).clear();
}

void TestAdvancedSettings::emptyStart()
{
    QVERIFY(!QFile::exists(storeFile()));
    MainWindow window;
    QCOMPARE(window.advancedSettings.additionalParameters, QString());
    // Rejecting must write nothing: the store stays without the key, so storedValue is invalid.
    const QString shown = runDialog(window, [](AdvancedSettingsDialog* dialog, QLineEdit*, QDialogButtonBox*) {
        dialog->reject();
    });
    QCOMPARE(shown, QString());
    QVERIFY(!storedValue().isValid());
}

void TestAdvancedSettings::dialogForm()
{
    // The dialog is built directly, without the window, to check its fixed form: size, geometries,
    // no layout.
    AdvancedSettingsType holder;
    AdvancedSettingsDialog dialog(&holder, nullptr);
    QCOMPARE(dialog.objectName(), QStringLiteral("AdvancedSettingsDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Advanced Settings"));
    QCOMPARE(dialog.size(), QSize(640, 160));
    QVERIFY(!dialog.layout());
    QDialogButtonBox* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QVERIFY(box);
    QCOMPARE(box->geometry(), QRect(160, 120, 461, 32));
    QCOMPARE(box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QLabel* label = dialog.findChild<QLabel*>(QStringLiteral("label"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Additional Parameters to Kestrel Executable:"));
    QCOMPARE(label->geometry(), QRect(10, 20, 611, 16));
    QLineEdit* edit = dialog.findChild<QLineEdit*>(QStringLiteral("lineEditAdditionalParameters"));
    QVERIFY(edit);
    QCOMPARE(edit->geometry(), QRect(10, 50, 611, 20));
}

void TestAdvancedSettings::okStoresTheTextExactly_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("typed");
    // Blanks at either end and doubled inside must be stored untouched, without trimming.
    QTest::newRow("leading and trailing blanks") << "" << "  -DEBUG  LEVEL=3 ";
    QTest::newRow("replacing a value") << "-OLD" << "-NEW=\"a b\"";
    // Clearing stores an empty text; the key stays present, so storedValue is a valid empty
    // string.
    QTest::newRow("cleared") << "-OLD" << "";
}

void TestAdvancedSettings::okStoresTheTextExactly()
{
    QFETCH(QString, before);
    QFETCH(QString, typed);
    // An empty before leaves the store unwritten, so the window starts from no stored value.
    if (!before.isEmpty())
        writeStore(before);

    MainWindow window;
    QCOMPARE(window.advancedSettings.additionalParameters, before);
    const QString shown = runDialog(window, [&](AdvancedSettingsDialog*, QLineEdit* edit, QDialogButtonBox* buttons) {
        typeText(edit, typed);
        buttons->button(QDialogButtonBox::Ok)->click();
    });
    QCOMPARE(shown, before);
    // The text that the next command line carries, and the store's copy,
    // which stays present even when empty.
    QCOMPARE(window.advancedSettings.additionalParameters, typed);
    QCOMPARE(storedValue(), QVariant(typed));

    // A second window reads the store afresh, showing the text survives to the next run.
    MainWindow nextRun;
    QCOMPARE(nextRun.advancedSettings.additionalParameters, typed);
}

void TestAdvancedSettings::cancelChangesNothing_data()
{
    QTest::addColumn<int>("how");
    // how selects the way the dialog is left: 0 the Cancel button, 1 Escape in the field, 2
    // close().
    QTest::newRow("Cancel button") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("closed") << 2;
}

void TestAdvancedSettings::cancelChangesNothing()
{
    QFETCH(int, how);
    writeStore(QStringLiteral("-KEEP"));
    MainWindow window;
    runDialog(window, [how](AdvancedSettingsDialog* dialog, QLineEdit* edit, QDialogButtonBox* buttons) {
        typeText(edit, QStringLiteral("-DISCARDED"));
        if (how == 0)
            buttons->button(QDialogButtonBox::Cancel)->click();
        else if (how == 1)
            QTest::keyClick(edit, Qt::Key_Escape);
        else
            dialog->close();
    });
    QCOMPARE(window.advancedSettings.additionalParameters, QStringLiteral("-KEEP"));
    QCOMPARE(storedValue(), QVariant(QStringLiteral("-KEEP")));
}

void TestAdvancedSettings::outsideChangeIsPickedUpWhenTheDialogOpens()
{
    writeStore(QStringLiteral("-AT_START"));
    MainWindow window;
    // Written after the window read the store, as another program would change it.
    writeStore(QStringLiteral("-FROM_OUTSIDE"));
    // Until the dialog opens, jobs keep the value read at start-up.
    QCOMPARE(window.advancedSettings.additionalParameters, QStringLiteral("-AT_START"));

    const QString shown = runDialog(window, [](AdvancedSettingsDialog* dialog, QLineEdit*, QDialogButtonBox*) {
        dialog->reject();
    });
    // Opening the dialog rereads the store, and the window takes the new value even though the
    // dialog was rejected.
    QCOMPARE(shown, QStringLiteral("-FROM_OUTSIDE"));
    QCOMPARE(window.advancedSettings.additionalParameters, QStringLiteral("-FROM_OUTSIDE"));
}

KESTREL_TEST_MAIN(TestAdvancedSettings)
#include "tst_advancedsettings.moc"
