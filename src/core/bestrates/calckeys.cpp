#include "calckeys.h"

QChar calcKeyFilter(QChar c)
{
    if (c == u',')
        return u'.';
    if (c == QChar(8) || c == QChar(13) || c == u'.' || (c >= u'0' && c <= u'9'))
        return c;
    return {};
}
