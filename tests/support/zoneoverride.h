#pragma once
// The process's time zone (TZ) changed for a scope and put back when the guard goes, however
// the scope ends (a failed QCOMPARE returns from the test), so that no test hands its zone on.
#include <QByteArray>
#include <QtGlobal>

#include <ctime>

class ZoneOverride {
public:
    explicit ZoneOverride(const QByteArray &zone) : m_saved(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneOverride()
    {
        if (m_had)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }
    ZoneOverride(const ZoneOverride &) = delete;
    ZoneOverride &operator=(const ZoneOverride &) = delete;

private:
    const QByteArray m_saved;
    const bool m_had;
};
