#include "ostraui/toast.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <climits>
#include <cmath>

#include "ostraui/alphacolor.h"
#include "ostraui/shadowlayer.h"
#include "ostraui/theme.h"

namespace ostra {

namespace {

// How far the toast rises as it fades in.
constexpr int kRise = 10;
// The widest its text runs before it wraps, and the bubble's one-line height.
constexpr int kMaxTextWidth = 560;
constexpr int kLineBubble = 40;
// Around the bubble, inside the widget: room for its shadow.
const QMargins kShadowRoom(12, 6, 12, 18);

bool holdsControl(const QWidget *widget)
{
    for (QObject *child : widget->children()) {
        auto *inner = qobject_cast<QWidget *>(child);
        if (inner && !inner->isWindow() && !inner->isHidden()
            && ((inner->focusPolicy() & Qt::TabFocus) || holdsControl(inner)))
            return true;
    }
    return false;
}

void addControlsIn(const QWidget *parent, const QPoint &origin, const QRect &shown, const QRect &area, QList<QRect> *controls)
{
    for (QObject *child : parent->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || widget->isWindow() || widget->isHidden())
            continue;
        const QRect rect = widget->geometry().translated(origin) & shown;
        if (!rect.intersects(area))
            continue;
        if ((widget->focusPolicy() & Qt::TabFocus) && !holdsControl(widget))
            controls->append(rect);
        else
            addControlsIn(widget, origin + widget->pos(), rect, area, controls);
    }
}

// The window's controls whose shown part meets the area, in window pixels: those Tab reaches that
// hold no such control (a card's buttons, not the card), cut to what their scroll areas show.
// Only what shows there is looked into, so the pages not in view cost nothing.
QList<QRect> controlsIn(const QWidget *window, const QRect &area)
{
    QList<QRect> controls;
    addControlsIn(window, QPoint(), window->rect(), area, &controls);
    return controls;
}

} // namespace

Toast::Toast(QWidget *window)
    : QWidget(window)
    , m_fade(new QVariantAnimation(this))
    , m_hideTimer(new QTimer(this))
    , m_recheck(new QTimer(this))
{
    setObjectName(QStringLiteral("ostraToast"));
    // Every click goes to what lies under it: a card's body is clickable too.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_lines.setTextOption(option);

    m_fade->setEasingCurve(motionCurve());
    connect(m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setOpacity(value.toDouble()); });
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        if (m_opacity <= 0.01)
            hide();
    });

    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer, &QTimer::timeout, this, &Toast::fadeOut);
    // What moves under it while it shows (a scroll, a card that opens, buttons that come) has it
    // stand elsewhere; a look at what shows where it rests is cheap.
    m_recheck->setInterval(100);
    m_recheck->setTimerType(Qt::CoarseTimer);
    connect(m_recheck, &QTimer::timeout, this, [this] {
        if (controlsIn(parentWidget(), restingArea()) != m_covered)
            place();
    });
}

void Toast::showMessage(const QString &text)
{
    m_text = text;
    // A line feed in a message breaks its line, as it did in one drawn text.
    m_lines.setText(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator));
    m_lines.setFont(uiFont(13.5, 500));
    place();
    show();
    raise();
    watchWindow(true);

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
    // Long enough to read.
    m_hideTimer->start(std::clamp(int(text.size()) * 60, 1800, 12000));
}

void Toast::putAway()
{
    m_fade->stop();
    m_hideTimer->stop();
    m_opacity = 0;
    hide();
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

// Wrapped to the window's width, at the lowest clear place.
void Toast::place()
{
    QWidget *window = parentWidget();
    const int most = std::clamp(window->width() - 104, 80, kMaxTextWidth);
    m_lines.beginLayout();
    qreal textHeight = 0;
    qreal widest = 0;
    for (QTextLine line = m_lines.createLine(); line.isValid(); line = m_lines.createLine()) {
        line.setLineWidth(most);
        line.setPosition(QPointF(0, textHeight));
        textHeight += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    m_lines.endLayout();
    for (int i = 0; i < m_lines.lineCount(); ++i) {
        QTextLine line = m_lines.lineAt(i);
        line.setPosition(QPointF((widest - line.naturalTextWidth()) / 2, line.y()));
    }
    m_textSize = QSizeF(widest, textHeight);
    const int bubbleHeight = std::max(kLineBubble, std::min(int(std::ceil(textHeight)) + 20, window->height() - 80));
    resize(int(std::ceil(widest)) + 32 + kShadowRoom.left() + kShadowRoom.right(),
           bubbleHeight + kShadowRoom.top() + kShadowRoom.bottom());
    m_top = clearTop();
    setOpacity(m_opacity);
    m_covered = controlsIn(window, restingArea());
}

// Where it rises and rests, in its window.
QRect Toast::restingArea() const
{
    return QRect((parentWidget()->width() - width()) / 2, m_top, width(), height() + kRise);
}

// The lowest place, centred, where the toast hides no control as it rises and rests; with no
// such place, 46 px above the window's foot (the bubble ends 18 px above the toast's).
int Toast::clearTop() const
{
    QWidget *window = parentWidget();
    const int lowest = window->height() - 28 - height();
    QRect place((window->width() - width()) / 2, lowest, width(), height() + kRise);
    const QList<QRect> controls = controlsIn(window, QRect(place.left(), 0, place.width(), place.bottom() + 1));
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

// While it shows it hears its window's new sizes.
void Toast::watchWindow(bool on)
{
    QWidget *window = parentWidget();
    window->removeEventFilter(this);
    m_recheck->stop();
    if (!on)
        return;
    window->installEventFilter(this);
    m_recheck->start();
}

bool Toast::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return false;
}

void Toast::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    watchWindow(false);
}

void Toast::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    const QRectF bubble = QRectF(rect().marginsRemoved(kShadowRoom));
    const double radius = kLineBubble / 2.0;
    paintShadow(&painter, bubble, radius, 10, 20, -10, withAlpha(ThemeColors::shadow, 0.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ThemeColors::inverseSurface);
    painter.drawRoundedRect(bubble, radius, radius);
    painter.setPen(ThemeColors::inverseText);
    painter.setClipRect(bubble);
    // More lines than the window has room for start at the top.
    m_lines.draw(&painter, QPointF(bubble.center().x() - m_textSize.width() / 2,
                                   bubble.top() + std::max(10.0, (bubble.height() - m_textSize.height()) / 2)));
}

void showToast(QWidget *widget, const QString &text)
{
    if (!widget)
        return;
    // What it speaks of is out of view in its window: its page has gone meanwhile.
    for (const QWidget *shown = widget; !shown->isWindow(); shown = shown->parentWidget()) {
        if (shown->isHidden())
            return;
    }
    QWidget *window = widget->window();
    auto *toast = window->findChild<Toast *>(QStringLiteral("ostraToast"), Qt::FindDirectChildrenOnly);
    if (!toast)
        toast = new Toast(window);
    toast->showMessage(text);
}

void putAwayToast(QWidget *widget)
{
    if (!widget)
        return;
    if (auto *toast = widget->window()->findChild<Toast *>(QStringLiteral("ostraToast"), Qt::FindDirectChildrenOnly))
        toast->putAway();
}

} // namespace ostra
