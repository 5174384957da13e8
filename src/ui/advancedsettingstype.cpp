/*
 * Keeps the additional parameters in memory and under one key in one group of the QSettings store.
 * Each call opens its own QSettings object, so a load sees what an earlier store wrote.
 */
#include "advancedsettingstype.h"

#include <QSettings>

namespace {
const char* const SettingsOrganization = "Tessaline";
const char* const SettingsApplication = "KestrelDashboard";
const char* const SettingsGroup = "AdvancedSettings";
const char* const SettingsKey = "AdditionalParameters";
}

AdvancedSettingsType::AdvancedSettingsType(QObject* parent)
    : QObject(parent)
{
}

void AdvancedSettingsType::load()
{
    QSettings settings(SettingsOrganization, SettingsApplication);
    settings.beginGroup(SettingsGroup);
    // A missing key gives an invalid QVariant, which converts to the empty text.
    additionalParameters = settings.value(SettingsKey).toString();
    settings.endGroup();
}

void AdvancedSettingsType::store(const QString& text)
{
    additionalParameters = text;
    QSettings settings(SettingsOrganization, SettingsApplication);
    settings.beginGroup(SettingsGroup);
    settings.setValue(SettingsKey, text);
    settings.endGroup();
}
