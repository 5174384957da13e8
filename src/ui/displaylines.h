#ifndef DISPLAYLINES_H
#define DISPLAYLINES_H

#include <QString>

// Tool output as the text panes show it. Laying out one paragraph costs with
// the square of its length, so a line longer than MaxLength characters goes
// on in a new paragraph after every MaxLength of its characters.
class DisplayLines
{
public:
    // A tool's long line reaches the job in pieces of this length: a pane
    // shows it alike whether it was open while the line came or not.
    static const int MaxLength = 511;

    static QString bounded(const QString& text);
};

#endif // DISPLAYLINES_H
