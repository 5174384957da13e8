#ifndef SESSIONMANAGER_H
#define SESSIONMANAGER_H

#include "sessiondata.h"

#include <QObject>
#include <QString>

class QAbstractButton;
class QComboBox;
class QFile;
class QStackedWidget;
class QTableWidget;

// Ties session files to the form: collects, compares, applies and clears
// the function pages' values and the drive table's texts.
class SessionManager : public QObject
{
    Q_OBJECT

public:
    SessionManager();
    ~SessionManager() override;

    void setWidgets(QStackedWidget* argumentStack, QComboBox* functionComboBox,
                    QTableWidget* driveTable);
    bool checkWidgets();
    void installEventFilters(QObject* filter);
    int clearWidgets();
    SessionData collectSessionData();
    bool isSessionBlank();
    bool matchesSessionFile(const QString& fileName);
    int loadSessionFile(const QString& fileName, bool continueOnError);
    int writeSessionFile(const QString& fileName);
    SessionData readSessionFile(const QString& fileName, bool continueOnError);

    QString lastError;
    // What the last save that succeeded warns of: the file holds the
    // session, but may not keep it. Empty when there is nothing to say.
    QString saveWarning;
    QStackedWidget* argumentStack;
    QComboBox* functionComboBox;
    QTableWidget* driveTable;

private:
    SessionData readRecord(const QString& fileName, bool continueOnError);
    bool openForReading(QFile& file, const QString& fileName);
    int applyRecord(const SessionData& data, bool continueOnError);
    void applyValue(QObject* object, const QString& value);
    bool listsProblem();
    void noteProblemsNotShown();
    QString unstorableField(const SessionData& data) const;
    int cannotOpenForWriting(const QString& fileName, const QString& reason);
    int cannotWriteFile(const QString& fileName, const QString& reason);
    void forgetCheckedInGroup(QAbstractButton* button);

    // Problems added to lastError by the current read or load, and those
    // counted but left out.
    int problemsShown;
    int problemsHidden;
};

#endif // SESSIONMANAGER_H
