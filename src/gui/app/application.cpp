#include "application.h"

#include "app/ui.h"
#include "app/programicon.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QNetworkProxyFactory>
#include <QStandardPaths>
#include <QTranslator>

#include <malloc.h>

void setApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("pultaro-monitor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PULTARO_VERSION));
}

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationIdentity();
    // Ties the windows to the menu entry, its name and icon (Wayland's app id, the taskbar's group).
    setDesktopFileName(QStringLiteral("example.pultaro.monitor"));
    // The title is the program's own, not Qt's display name, which the window system would
    // append to the caption of every window.
    applicationTitle() = StartTitle;
    // Where the desktop's icon themes live, for a platform that does not say so itself.
    QStringList searchPaths = QIcon::themeSearchPaths();
    const QStringList dataDirs = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                           QStandardPaths::LocateDirectory);
    for (const QString &dir : dataDirs)
        if (!searchPaths.contains(dir))
            searchPaths << dir;
    QIcon::setThemeSearchPaths(searchPaths);
    // The desktop's icon theme comes first and the one the set-up installs fills its gaps;
    // without a desktop (no theme, or only the bare "hicolor") that one is the theme.
    const QString installed = QStringLiteral("Adwaita");
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(installed);
    else
        QIcon::setFallbackThemeName(installed);
    setWindowIcon(programIcon());
    // Qt's own texts (the edits' context menus, the standard dialogs) in the program's language,
    // whatever the system's is. Without the translation they stay English; nothing else changes.
    auto *qtTexts = new QTranslator(this);
    if (qtTexts->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(qtTexts);
    else
        delete qtTexts;
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    // Every reload allocates the same large arrays again (a database of 300,000 offers is some
    // 12 MB of them). Kept by the allocator instead of handed back to the system, their pages
    // are reused instead of faulted in afresh at each reload.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    // The last resort: every handler runs under runHandler, so an error that arrives here
    // escaped one of them and has already unwound through Qt's dispatch.
    bool result = false;
    if (!runHandler([&] { result = QApplication::notify(receiver, event); }))
        qWarning("An error escaped its handler (event type %d)", int(event->type()));
    return result;
}
