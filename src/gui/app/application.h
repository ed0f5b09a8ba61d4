#pragma once
#include <QApplication>

// The application object. Handlers catch their own errors (runHandler in util/ui.h); one that
// escapes is still shown here, and logged as a fault, and the program goes on.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// The program's name and version, for the settings' and cache's paths and --version.
void setApplicationIdentity();

inline const QString StartTitle = QStringLiteral("Pultaro-Monitor");
inline const QString MainTitle = QStringLiteral("Pultaro Monitor 1.3 - Лучшие курсы валют");
