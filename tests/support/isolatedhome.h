#pragma once
// Each test executable runs in a home of its own: the settings, the cache's working folder and
// the alert requests of one never meet another's, whatever runs beside it. Call before the
// application object exists (the platform reads the runtime folder once).
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

inline void UseIsolatedHome()
{
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/pultaro-test-home-XXXXXX"));
    if (!home.isValid())
        qFatal("no temporary home: %s", qPrintable(home.errorString()));
    const struct {
        const char *variable;
        const char *folder;
    } places[] = {{"XDG_CONFIG_HOME", ".config"},
                  {"XDG_CACHE_HOME", ".cache"},
                  {"XDG_DATA_HOME", ".local/share"},
                  {"XDG_RUNTIME_DIR", "runtime"}};
    qputenv("HOME", QFile::encodeName(home.path()));
    for (const auto &p : places) {
        const QString path = home.filePath(QLatin1String(p.folder));
        QDir().mkpath(path);
        qputenv(p.variable, QFile::encodeName(path));
    }
    // The runtime folder must be the user's alone, or the platform complains.
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
