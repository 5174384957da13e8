#include "sessionmanager.h"

SessionManager::SessionManager()
    : QObject(nullptr)
    , argumentStack(nullptr)
    , functionComboBox(nullptr)
    , driveTable(nullptr)
{
}

SessionManager::~SessionManager() = default;

void SessionManager::setWidgets(QStackedWidget* stack, QComboBox* comboBox, QTableWidget* table)
{
    argumentStack = stack;
    functionComboBox = comboBox;
    driveTable = table;
}

bool SessionManager::checkWidgets()
{
    if (argumentStack && functionComboBox && driveTable)
        return true;
    lastError = QStringLiteral("Widgets not specified.");
    return false;
}
