#pragma once
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The progress window of a download: not modal; its close box only hides it.
class TLoadForm : public QWidget {
    Q_OBJECT
public:
    explicit TLoadForm(QWidget *parent = nullptr);

    // The bar runs from 0 to maximum; a value past it shows a full bar.
    void SetProgressRange(int maximum);
    void SetProgress(qint64 value);

private:
    void FormCreate();
    void BitBtn1Click();

    QLabel *Label1;
    QProgressBar *ProgressBar;
    QPushButton *BitBtn1;
};

// Whether the next activation's reload downloads: true until the first progress window.
extern bool LoadOnActivate;
// Set by the progress window's "Отмена" during the current download.
extern bool CancelDownload;
// The progress window of the last download, if any.
extern TLoadForm *LoadForm;
// How long a silent server is waited for; tests shorten it.
extern int DownloadTimeoutMs;
// The largest archive taken, announced or received (MaxArchiveSize); tests lower it.
extern qint64 MaxDownloadSize;

// Whether a download empties the clipboard first, as a download the user asks for does.
enum class Clipboard { Clear, Keep };

// Shows a progress window, checks the announced size and downloads url into path.
// Messages go through ShowInfo; Cancel, and the program's quitting, end it without one.
// True when the whole archive arrived.
bool DownloadArchive(const QString &url, const QString &path, Clipboard clipboard = Clipboard::Clear);
