#include "exchangersite.h"

bool isWebAddress(const QString &url)
{
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString exchangerSiteByName(const RatesDb &db, const QString &name)
{
    const int at = db.IndexOfObmennikByName(name);
    if (at < 0 || !isWebAddress(db.Obmenniks[at].url))
        return {};
    return db.Obmenniks[at].url;
}
