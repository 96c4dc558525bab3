#include "ostraui/toast.h"

#include <QEvent>
#include <QPainter>
#include <QSet>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <climits>

#include "ostraui/alphacolor.h"
#include "ostraui/shadowlayer.h"
#include "ostraui/theme.h"

namespace ostra {

namespace {

// How far the toast rises as it fades in.
constexpr int kRise = 10;

// What a toast must not hide: the window's controls, those Tab reaches that hold no such control
// (a card's buttons, not the card), in window pixels, cut to what their scroll areas show.
QList<QRect> controlsShown(QWidget *window)
{
    QList<QWidget *> controls;
    QSet<const QWidget *> holders;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (widget->window() != window || !(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(window))
            continue;
        controls.append(widget);
        for (QWidget *holder = widget->parentWidget(); holder != window; holder = holder->parentWidget())
            holders.insert(holder);
    }
    QList<QRect> shown;
    for (QWidget *control : controls) {
        if (holders.contains(control))
            continue;
        QRect rect = control->rect();
        for (QWidget *widget = control; widget != window; widget = widget->parentWidget())
            rect = rect.translated(widget->pos()) & widget->parentWidget()->rect();
        if (!rect.isEmpty())
            shown.append(rect);
    }
    return shown;
}

} // namespace

Toast::Toast(QWidget *window)
    : QWidget(window)
    , m_fade(new QVariantAnimation(this))
    , m_hideTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("ostraToast"));
    hide();

    m_fade->setEasingCurve(motionCurve());
    connect(m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setOpacity(value.toDouble()); });
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        if (m_opacity <= 0.01)
            hide();
    });

    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer, &QTimer::timeout, this, &Toast::fadeOut);
}

void Toast::showMessage(const QString &text)
{
    m_text = text;
    resize(QFontMetrics(uiFont(13.5, 500)).horizontalAdvance(text) + 56, 64);
    m_top = clearTop();
    show();
    raise();

    m_fade->stop();
    const int duration = animDuration(350);
    m_fade->setDuration(duration);
    if (duration == 0) {
        setOpacity(1);
    } else {
        m_fade->setStartValue(m_opacity);
        m_fade->setEndValue(1.0);
        m_fade->start();
    }
    m_hideTimer->start(1800);
}

void Toast::fadeOut()
{
    m_fade->stop();
    const int duration = animDuration(250);
    if (duration == 0) {
        m_opacity = 0;
        hide();
        return;
    }
    m_fade->setDuration(duration);
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(0.0);
    m_fade->start();
}

// The lowest place, centred, where the toast hides no control as it rises and rests; with no
// such place, 46 px above the window's foot (the bubble ends 18 px above the toast's).
int Toast::clearTop() const
{
    QWidget *window = parentWidget();
    if (!window)
        return 0;
    const int lowest = window->height() - 28 - height();
    const QList<QRect> controls = controlsShown(window);
    QRect place((window->width() - width()) / 2, lowest, width(), height() + kRise);
    while (place.top() >= 0) {
        int highest = INT_MAX;
        for (const QRect &control : controls) {
            if (control.intersects(place))
                highest = std::min(highest, control.top());
        }
        if (highest == INT_MAX)
            return place.top();
        place.moveBottom(highest - 1);
    }
    return lowest;
}

void Toast::setOpacity(double opacity)
{
    m_opacity = opacity;
    if (QWidget *window = parentWidget())
        move((window->width() - width()) / 2, m_top + int((1 - opacity) * kRise));
    update();
}

// Whatever it hides, even what moved under it after it came, takes no press through it: the press
// puts the toast away instead.
bool Toast::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        m_hideTimer->stop();
        fadeOut();
        return true;
    default:
        return QWidget::event(event);
    }
}

void Toast::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    const QRectF bubble = QRectF(rect()).adjusted(12, 6, -12, -18);
    const double radius = bubble.height() / 2;
    paintShadow(&painter, bubble, radius, 10, 20, -10, withAlpha(ThemeColors::shadow, 0.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ThemeColors::inverseSurface);
    painter.drawRoundedRect(bubble, radius, radius);
    painter.setFont(uiFont(13.5, 500));
    painter.setPen(ThemeColors::inverseText);
    painter.drawText(bubble, Qt::AlignCenter, m_text);
}

void showToast(QWidget *widget, const QString &text)
{
    if (!widget)
        return;
    QWidget *window = widget->window();
    auto *toast = window->findChild<Toast *>(QStringLiteral("ostraToast"), Qt::FindDirectChildrenOnly);
    if (!toast)
        toast = new Toast(window);
    toast->showMessage(text);
}

} // namespace ostra
