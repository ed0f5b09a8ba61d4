#pragma once
#include <QComboBox>
#include <QStyledItemDelegate>

// Paints one currency item: highlight when selected, else the selector's background; the text
// at the top-left corner in highlight text, window text when enabled, or gray.
void DrawValutaItem(QPainter *painter, const QWidget *control, const QString &text, const QRect &rect, bool selected,
                    bool enabled);

// A currency selector whose items are drawn by the program from a list of availability marks.
class ValutaCombo : public QComboBox {
    Q_OBJECT
public:
    explicit ValutaCombo(QWidget *parent = nullptr);

    // Whether the item at a position is painted enabled; an item the marks have no entry for is
    // not painted at all. The selector and its open list repaint with the new marks.
    void setMarks(const QVector<bool> &marks);
    const QVector<bool> &marks() const { return m_marks; }

    QString selectedText() const { return currentIndex() < 0 ? QString() : currentText(); }
    void showPopup() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // Raised when the list opens, before it is shown.
    void dropDown();

private:
    QVector<bool> m_marks;
};
