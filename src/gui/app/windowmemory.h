#pragma once
#include "settings/settings.h"

#include <QObject>

#include <array>

class QMainWindow;
class QTableWidget;
class SortCommands;

// The main window as the user left it: its place, size and maximized state, the best-rates
// table's column widths and its order. Read from the settings before the window is first shown,
// written into them at every save, the last one at close.
class WindowMemory : public QObject {
    Q_OBJECT
public:
    WindowMemory(QMainWindow *window, QTableWidget *lv, SortCommands *sort);

    void restore(const Settings &settings);
    void keep(Settings &settings) const;
    // The widths of the table's columns at its present width: the ones the user dragged, in
    // proportion, or the designed shares.
    void lvResize();

private:
    std::array<int, 5> columnWidths() const;
    void restoreGeometry(const QByteArray &saved);

    QMainWindow *m_window;
    QTableWidget *lv;
    SortCommands *m_sort;
    QString m_userColumns; // as the settings keep them; empty while the designed shares hold
    bool m_applyingWidths = false;
};
