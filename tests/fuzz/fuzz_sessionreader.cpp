// libFuzzer target: any bytes as a session file, read strictly and leniently,
// compared with and loaded into a small form. Besides the sanitizers it
// checks what must hold for every file: the record's cells match its counts,
// the counts and the current page stay bounded, a strict problem leaves no
// record behind, the list of problems stays short, the table keeps its grid
// after a load, and what a load put into the form saves and reads back
// strictly as the form holds it.
#include "kestreltypes.h"
#include "sessionmanager.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
struct Form
{
    Form()
    {
        QWidget* pageA = new QWidget;
        pageA->setObjectName(QStringLiteral("pageA"));
        QLineEdit* edit = new QLineEdit(pageA);
        edit->setObjectName(QStringLiteral("a_lineEdit"));
        QComboBox* combo = new QComboBox(pageA);
        combo->setObjectName(QStringLiteral("a_comboBox"));
        combo->addItems({ "one", "two", "three" });
        QWidget* box = new QWidget(pageA);
        box->setObjectName(QStringLiteral("a_box"));
        for (const char* name : { "a_radio1", "a_radio2" }) {
            QRadioButton* radio = new QRadioButton(box);
            radio->setObjectName(QLatin1String(name));
        }
        QWidget* pageB = new QWidget;
        pageB->setObjectName(QStringLiteral("pageB"));
        stack.addWidget(pageA);
        stack.addWidget(pageB);
        functions.addItems({ "A", "B" });

        table.setRowCount(Rows);
        table.setColumnCount(Columns);
        for (int row = 0; row < Rows; ++row)
            table.setItem(row, 1, new QTableWidgetItem);

        manager.setWidgets(&stack, &functions, &table);
        path = directory.filePath(QStringLiteral("input.xml"));
        savedPath = directory.filePath(QStringLiteral("saved.xml"));
    }

    static const int Rows = 4;
    static const int Columns = 3;
    QStackedWidget stack;
    QComboBox functions;
    QTableWidget table;
    SessionManager manager;
    QTemporaryDir directory;
    QString path;
    QString savedPath;
};

Form* form = nullptr;

void require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "session reader fuzz: %s\n", what);
    std::abort();
}

void checkRecord(const SessionData& data)
{
    require(data.currentPage >= -1 && data.currentPage < FunctionCount, "current page out of bounds");
    require(data.rowCount >= 0 && data.rowCount <= 1024, "row count out of bounds");
    require(data.columnCount >= 0 && data.columnCount <= 1024, "column count out of bounds");
    require(data.cells.size() == data.rowCount, "cells do not match the row count");
    for (const QVector<QString>& row : data.cells)
        require(row.size() == data.columnCount, "cells do not match the column count");
}

// Text that a load lost or changed on the way back, such as carriage
// returns, shows as a difference here.
void checkSavedForm()
{
    SessionManager& manager = form->manager;
    require(manager.writeSessionFile(form->savedPath) == 0, "the loaded form cannot be saved");
    const SessionData saved = manager.readSessionFile(form->savedPath, false);
    require(manager.lastError.isEmpty() && !saved.isEmpty(), "the saved form does not read back strictly");
    require(saved.currentPage == form->stack.currentIndex(), "the saved form reads back on another page");
    require(manager.matchesSessionFile(form->savedPath), "the saved form reads back different");
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_sessionreader";
    static char* argv[] = { name, nullptr };
    new QApplication(argc, argv);
    form = new Form;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile file(form->path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    SessionManager& manager = form->manager;
    const QString fatal = QStringLiteral("Session read error:\n");

    const SessionData strict = manager.readSessionFile(form->path, false);
    checkRecord(strict);
    require(manager.lastError.isEmpty() || strict.isEmpty(), "a strict read with a problem returned a record");

    const SessionData lenient = manager.readSessionFile(form->path, true);
    checkRecord(lenient);
    require(manager.lastError.isEmpty() || manager.lastError.startsWith(fatal)
                || manager.lastError.startsWith(QLatin1String("- ")),
            "a lenient read left an unexpected message");
    // A hundred problems at most, then the count of the rest.
    require(manager.lastError.count(QLatin1String("\n- ")) <= 100, "more than a hundred problems listed");

    manager.matchesSessionFile(form->path);
    for (bool continueOnError : { false, true }) {
        const int loaded = manager.loadSessionFile(form->path, continueOnError);
        require(form->table.rowCount() == Form::Rows && form->table.columnCount() == Form::Columns,
                "a load changed the table's grid");
        for (int row = 0; row < Form::Rows; ++row)
            require(form->table.item(row, 1) != nullptr, "a load removed a table item");
        if (loaded == 0)
            checkSavedForm();
        manager.clearWidgets();
    }
    return 0;
}
