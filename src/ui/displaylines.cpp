/*
 * Splits text into paragraphs of at most MaxLength characters by inserting line feeds, copying
 * each unbroken stretch in one append.
 */
#include "displaylines.h"

QString DisplayLines::bounded(const QString& text)
{
    if (text.size() <= MaxLength)
        return text;
    QString shown;
    shown.reserve(text.size() + text.size() / MaxLength);
    const QChar* const begin = text.constData();
    const QChar* const end = begin + text.size();
    const QChar* copied = begin;
    qsizetype run = 0;
    for (const QChar* at = begin; at != end; ++at) {
        // A carriage return ends a paragraph in the panes as a line feed does.
        if (*at == QLatin1Char('\n') || *at == QLatin1Char('\r')) {
            run = 0;
            continue;
        }
        // Breaks before the character that would exceed MaxLength: with 511, a 1200-character line
        // becomes pieces of 511, 511 and 178.
        if (run == MaxLength) {
            shown.append(copied, at - copied);
            shown.append(QLatin1Char('\n'));
            copied = at;
            run = 0;
        }
        ++run;
    }
    shown.append(copied, end - copied);
    return shown;
}
