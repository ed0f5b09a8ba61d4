#pragma once
#include <QLabel>
#include <QStringList>

// A panel of the status bar. It asks for its designed width, or its text's width when that is
// more, and gives way when the window is narrower: the text is then cut with an ellipsis and
// the whole text becomes the panel's tool tip. text() is always the whole text.
class StatusPanel : public QLabel {
    Q_OBJECT
public:
    StatusPanel(const QString &text, int designedWidth, QWidget *parent = nullptr);

    // A panel that keeps its whole text gives way only down to that text's width; the others
    // give way first, down to an ellipsis.
    void setKeepsWholeText(bool keeps);
    // The longest text the panel is made for (with the largest figures): it asks for that
    // text's width when that is more than the designed width.
    void setWidestText(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text as it fits the panel's present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textRect() const;
    int textWidth(const QString &text) const;

    int m_designedWidth;
    bool m_keepsWholeText = false;
    QString m_widestText;
};

// For each of the main window's four panels, the longest text it shows with ten-digit figures:
// the database's date and offer count, a table's row count, its average rate, its reserves' sum.
QStringList widestStatusTexts();
