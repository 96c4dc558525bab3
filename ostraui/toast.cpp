#include "ostraui/toast.h"

#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include "ostraui/alphacolor.h"
#include "ostraui/shadowlayer.h"
#include "ostraui/theme.h"

namespace ostra {

namespace {

// Marks a bar that toasts stand above.
const char *const kClearedBar = "ostraToastClears";

} // namespace

Toast::Toast(QWidget *window)
    : QWidget(window)
    , m_fade(new QVariantAnimation(this))
    , m_hideTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("ostraToast"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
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
    m_clearOf = nullptr;
    if (QWidget *window = parentWidget()) {
        for (QWidget *bar : window->findChildren<QWidget *>()) {
            if (bar->property(kClearedBar).toBool() && bar->isVisible()
                && (!m_clearOf || bar->mapTo(window, QPoint()).y() < m_clearOf->mapTo(window, QPoint()).y()))
                m_clearOf = bar;
        }
    }
    resize(QFontMetrics(uiFont(13.5, 500)).horizontalAdvance(text) + 56, 64);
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

void Toast::setOpacity(double opacity)
{
    m_opacity = opacity;
    if (QWidget *window = parentWidget()) {
        // The bubble ends 18 px above the toast's foot: 46 px above the window's, or 8 px above
        // the bar it keeps clear of.
        const int foot = m_clearOf && m_clearOf->isVisible() ? m_clearOf->mapTo(window, QPoint()).y() + 10
                                                             : window->height() - 28;
        move((window->width() - width()) / 2, foot - height() + int((1 - opacity) * 10));
    }
    update();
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

void keepToastsAbove(QWidget *bar)
{
    bar->setProperty(kClearedBar, true);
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
