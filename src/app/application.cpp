#include "application.h"

#include "util/errors.h"
#include "util/ui.h"

#include <QNetworkProxyFactory>

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("pultaro-monitor"));
    setApplicationDisplayName(StartTitle);
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const PultaroError &e) {
        ShowError(e.text());
    } catch (const std::exception &e) {
        ShowError(QString::fromLocal8Bit(e.what()));
    }
    return false;
}
