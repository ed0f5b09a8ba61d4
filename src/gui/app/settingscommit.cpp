/*
 * Applies a change to the settings and saves it, restoring every earlier value and returning the
 * message when the save fails.
 */
#include "settingscommit.h"

#include <QDir>

QString CommitSettings(Settings &settings, const std::function<void(Settings &)> &change,
                       const std::function<bool(QString *error)> &save)
{
    const Settings before = settings;
    change(settings);
    QString error;
    if (save(&error))
        return QString();
    // The whole copy taken before the change is put back.
    settings = before;
    return SettingsNotSaved(error);
}

QString SettingsNotSaved(const QString &reason)
{
    return QStringLiteral("Настройки не сохранены: не удалось записать файл %1 (%2).")
        .arg(QDir::toNativeSeparators(settingsFilePath()), reason);
}
