#include "filechecks.h"

#include "kestreltypes.h"

#include <sys/stat.h>

int fileExists(const char* path)
{
    struct stat info;
    return (path && stat(path, &info) == 0) ? 1 : 0;
}

int directoryExists(const char* path)
{
    struct stat info;
    if (!path || stat(path, &info) != 0)
        return 0;
    return (info.st_mode & S_IFDIR) ? 1 : 0;
}

bool functionUsesSnWwn(int index)
{
    static const bool usesSnWwn[FunctionCount] = {
        false, // LOGS
        true,  // PROCESS_SSD
        true,  // PRODUCTIZE_SSD
        false, false, false, false, false, false, false, false, false, false
    };
    // Callers pass the combo box's current index, which is -1 when nothing
    // is chosen; such an index uses neither cell.
    if (index < 0 || index >= FunctionCount)
        return false;
    return usesSnWwn[index];
}
