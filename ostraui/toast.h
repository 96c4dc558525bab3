#pragma once

#include <QPointer>
#include <QWidget>

class QTimer;
class QVariantAnimation;

namespace ostra {

// The short message bubble at the bottom of a window; one per window, reused.
class Toast : public QWidget
{
    Q_OBJECT
public:
    explicit Toast(QWidget *window);

    QString text() const { return m_text; }
    double opacity() const { return m_opacity; }
    void showMessage(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setOpacity(double opacity);
    void fadeOut();

    QString m_text;
    // The highest bar the toast keeps clear of, as it was shown.
    QPointer<QWidget> m_clearOf;
    double m_opacity = 0;
    QVariantAnimation *m_fade;
    QTimer *m_hideTimer;
};

// Shows the text in the toast of the widget's window, creating the toast on first use.
void showToast(QWidget *widget, const QString &text);
// The toasts of the bar's window stand above the bar while it shows: a row of buttons at the
// window's foot that a toast would cover.
void keepToastsAbove(QWidget *bar);

} // namespace ostra
