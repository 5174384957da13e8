#ifndef ADVANCEDSETTINGSTYPE_H
#define ADVANCEDSETTINGSTYPE_H

#include <QObject>
#include <QString>

// Holder of the additional parameters appended to every tool command line.
class AdvancedSettingsType : public QObject
{
public:
    explicit AdvancedSettingsType(QObject* parent = nullptr);

    // Replaces additionalParameters with the value kept in the settings store
    // (the empty text when the key is missing). The window and the dialog
    // both load through here.
    void load();
    // Sets additionalParameters and writes it to the settings store.
    void store(const QString& text);

    QString additionalParameters;
};

#endif // ADVANCEDSETTINGSTYPE_H
