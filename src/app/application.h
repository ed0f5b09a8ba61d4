#pragma once
#include <QApplication>

// The application object. An error raised inside any handler abandons that handler and is
// shown here, in a message box captioned with the application title; the program goes on.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// The program's name and version, for the settings' and cache's paths and --version.
void SetApplicationIdentity();

inline const QString StartTitle = QStringLiteral("Pultaro-Monitor");
inline const QString MainTitle = QStringLiteral("Pultaro Monitor 1.3 - Лучшие курсы валют");
