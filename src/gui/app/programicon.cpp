/*
 * Renders the built-in SVG drawing into a transparent pixmap sized for the screen's pixel ratio,
 * and gathers eight sizes of it into one icon.
 */
#include "programicon.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

QPixmap programPicture(int size)
{
    // Without an application object, the pixmap stays at one pixel per point.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/icons/pultaro-monitor.svg"));
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(programPicture(size));
    return icon;
}
