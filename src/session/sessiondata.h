#ifndef SESSIONDATA_H
#define SESSIONDATA_H

#include <QMap>
#include <QString>
#include <QVector>

// The state of one session: the shown page, the page widgets' values and
// the drive table's cell texts. A null cell text means the table has no item
// there.
class SessionData
{
public:
    typedef QMap<QString, QString> WidgetValues;

    SessionData();

    void reset();
    bool isEmpty() const;

    int currentPage;
    QMap<QString, WidgetValues> pageValues;
    int rowCount;
    int columnCount;
    QVector<QVector<QString>> cells;
};

#endif // SESSIONDATA_H
