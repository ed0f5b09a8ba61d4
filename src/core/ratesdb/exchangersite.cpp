#include "exchangersite.h"

#include <QRegularExpression>

bool isWebAddress(const QString &url)
{
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString webAddress(const QString &stored)
{
    const QString address = stored.trimmed();
    if (isWebAddress(address))
        return address;
    // Labels of letters (any script: a Cyrillic domain too), digits and hyphens, at least two, an
    // optional port, then a path, a query or a fragment. A drive letter, a backslash or another
    // scheme never matches.
    static const QRegularExpression bareHost(
        QStringLiteral(
            R"(^[\p{L}\p{N}](?:[\p{L}\p{N}-]*[\p{L}\p{N}])?(?:\.[\p{L}\p{N}](?:[\p{L}\p{N}-]*[\p{L}\p{N}])?)+\.?(?::\d{1,5})?(?:[/?#]\S*)?$)"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (!bareHost.match(address).hasMatch())
        return {};
    return QStringLiteral("http://") + address;
}
