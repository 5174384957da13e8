#ifndef SESSIONDUMP_H
#define SESSIONDUMP_H

#include "sessiondata.h"

#include <QString>
#include <QStringList>

// One line per record, for comparing what a read gave with what a test
// expects: "page 3 pageA{a=1,b=} table 2x2 0,1=p". Null cells are left out;
// a cell holding the empty text shows as r,c="" unless empty and null cells
// are to be taken alike.
inline QString describeSession(const SessionData& data, bool emptyCellsAsNull = false)
{
    if (data.isEmpty())
        return QStringLiteral("empty");
    QStringList parts{ QStringLiteral("page %1").arg(data.currentPage) };
    for (auto page = data.pageValues.constBegin(); page != data.pageValues.constEnd(); ++page) {
        QStringList values;
        for (auto value = page.value().constBegin(); value != page.value().constEnd(); ++value)
            values << value.key() + QLatin1Char('=') + value.value();
        parts << page.key() + QLatin1Char('{') + values.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    parts << QStringLiteral("table %1x%2").arg(data.rowCount).arg(data.columnCount);
    for (int row = 0; row < data.cells.size(); ++row) {
        for (int column = 0; column < data.cells.at(row).size(); ++column) {
            const QString& text = data.cells.at(row).at(column);
            if (text.isNull() || (emptyCellsAsNull && text.isEmpty()))
                continue;
            parts << QStringLiteral("%1,%2=%3")
                         .arg(row)
                         .arg(column)
                         .arg(text.isEmpty() ? QStringLiteral("\"\"") : text);
        }
    }
    return parts.join(QLatin1Char(' '));
}

// The record's cells hold exactly rowCount rows of columnCount texts.
inline bool cellsMatchCounts(const SessionData& data)
{
    if (data.cells.size() != data.rowCount)
        return false;
    for (const QVector<QString>& row : data.cells) {
        if (row.size() != data.columnCount)
            return false;
    }
    return true;
}

#endif // SESSIONDUMP_H
