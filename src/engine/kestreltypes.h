#ifndef KESTRELTYPES_H
#define KESTRELTYPES_H

// Position of a function in the function combo box; the page of
// stackedWidgetArguments at the same position holds its arguments.
enum FunctionIndex {
    FunctionLogs = 0,
    FunctionProcessSSD = 1,
    FunctionProductizeSSD = 2,
    FunctionFWUpdate = 3,
    FunctionMST = 4,
    FunctionDownloadMFB = 5,
    FunctionFlashTest = 6,
    FunctionSecureErase = 7,
    FunctionClearSmart = 8,
    FunctionDisplayCdu = 9,
    FunctionReadFlashID = 10,
    FunctionTCGProvision = 11,
    FunctionSetPSIDPin = 12
};

enum { FunctionCount = 13 };

enum { DriveRowCount = 32 };

enum DriveTableColumn {
    ColumnSelect = 0,
    ColumnPortId = 1,
    ColumnCurrentTask = 2,
    ColumnLog = 3,
    ColumnSerialNo = 4,
    ColumnWwn = 5
};

#endif // KESTRELTYPES_H
