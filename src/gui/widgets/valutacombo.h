#pragma once
#include <QComboBox>
#include <QStyledItemDelegate>

#include <functional>

// Paints one currency item: highlight when selected, else the selector's background; the text
// at the top-left corner in highlight text, window text when enabled, or gray.
void DrawValutaItem(QPainter *painter, const QWidget *control, const QString &text, const QRect &rect, bool selected,
                    bool enabled);

// A currency selector whose items are drawn by the program from a list of availability marks.
class ValutaCombo : public QComboBox {
    Q_OBJECT
public:
    explicit ValutaCombo(QWidget *parent = nullptr);

    // Whether the item at a position is painted enabled, or nothing when the marks list has no
    // entry for it (the item is then not painted at all).
    std::function<const QVector<bool> *()> marks;

    QString selectedText() const { return currentIndex() < 0 ? QString() : currentText(); }
    void showPopup() override;

signals:
    // Raised when the list opens, before it is shown.
    void dropDown();
};
