#pragma once

#include <QWidget>

class QTimer;
class QVariantAnimation;

namespace ostra {

// The short message bubble at the bottom of a window; one per window, reused. It stands where it
// hides no control, and a press on it puts it away, never reaching what lies beneath.
class Toast : public QWidget
{
    Q_OBJECT
public:
    explicit Toast(QWidget *window);

    QString text() const { return m_text; }
    double opacity() const { return m_opacity; }
    void showMessage(const QString &text);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setOpacity(double opacity);
    void fadeOut();
    int clearTop() const;

    QString m_text;
    // Where it rests in its window, as it was shown.
    int m_top = 0;
    double m_opacity = 0;
    QVariantAnimation *m_fade;
    QTimer *m_hideTimer;
};

// Shows the text in the toast of the widget's window, creating the toast on first use.
void showToast(QWidget *widget, const QString &text);

} // namespace ostra
