#pragma once
#include <QIcon>
#include <QPixmap>

// The program's own drawing (data/icons/pultaro-monitor.svg), built into the executable.
QIcon programIcon();
// The same drawing as a picture of size x size pixels (the About window's logo).
QPixmap programPicture(int size);
