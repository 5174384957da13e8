/*
 * Builds and clears a session record; page -1 with no values, no cells and a zero-size table
 * counts as empty.
 */
#include "sessiondata.h"

SessionData::SessionData()
    : currentPage(-1)
    , rowCount(0)
    , columnCount(0)
{
}

void SessionData::reset()
{
    currentPage = -1;
    pageValues.clear();
    rowCount = 0;
    columnCount = 0;
    cells.clear();
}

bool SessionData::isEmpty() const
{
    // Both the constructor and reset() leave exactly this state.
    return currentPage == -1 && pageValues.isEmpty() && rowCount == 0 && columnCount == 0
        && cells.isEmpty();
}
