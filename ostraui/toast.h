#pragma once

#include <QTextLayout>
#include <QWidget>

class QTimer;
class QVariantAnimation;

namespace ostra {

// The short message bubble at the bottom of a window; one per window, reused. It stands where it
// hides no control, and stands there again when the window's size or the controls under it
// change. It takes no click: every press reaches what lies under it, as it would without it.
class Toast : public QWidget
{
    Q_OBJECT
public:
    explicit Toast(QWidget *window);

    QString text() const { return m_text; }
    double opacity() const { return m_opacity; }
    void showMessage(const QString &text);
    // Gone at once, as what it spoke of left the view.
    void putAway();

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setOpacity(double opacity);
    void fadeOut();
    void place();
    int clearTop() const;
    QRect restingArea() const;
    void watchWindow(bool on);

    QString m_text;
    QTextLayout m_lines;
    QSizeF m_textSize;
    // Where it rests in its window, as it was placed, and the controls it covers there (none
    // where there was room).
    int m_top = 0;
    QList<QRect> m_covered;
    double m_opacity = 0;
    QVariantAnimation *m_fade;
    QTimer *m_hideTimer;
    QTimer *m_recheck;
};

// Shows the text in the toast of the widget's window, creating the toast on first use; not at all
// when the widget is out of view (a toast that falls due after its page has gone).
void showToast(QWidget *widget, const QString &text);
// Puts the toast of the widget's window away, if it shows.
void putAwayToast(QWidget *widget);

} // namespace ostra
