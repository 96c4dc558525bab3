#include "ostraui/pagestack.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

#include <cmath>

#include "ostraui/theme.h"
#include "ostraui/tickpace.h"
#include "ostraui/toast.h"

namespace ostra {

namespace {

// Opaque, and paints nothing: nothing under it is painted either, so the window keeps the picture
// it had there. Clicks on it are dropped: what it shows is no longer there.
class Curtain : public QWidget
{
public:
    explicit Curtain(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

PageStack::PageStack(QWidget *parent)
    : QStackedWidget(parent)
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(motionCurve());
    // A toast speaks of the page it came over: it goes with it.
    connect(this, &QStackedWidget::currentChanged, this, [this] { putAwayToast(this); });
}

void PageStack::setCurrentIndexAnimated(int index)
{
    if (index == currentIndex() || index < 0 || index >= count())
        return;
    finishTransition();
    setCurrentIndex(index);
    QWidget *page = currentWidget();
    if (!page)
        return;
    // Each step of the fade paints the whole page again, as would showing it at once.
    if (TickPace::instance()->ticksComing()) {
        if (isVisible())
            revealInBands();
        return;
    }
    if (!animationsEnabled())
        return;

    auto *effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(0.0);
    page->setGraphicsEffect(effect);
    m_incoming = page;
    m_incomingPos = page->pos();

    m_animation->disconnect(this);
    connect(m_animation, &QVariantAnimation::valueChanged, this, &PageStack::onAnimationValue);
    connect(m_animation, &QVariantAnimation::finished, this, &PageStack::finishTransition);
    m_animation->setDuration(animDuration(360));
    m_animation->start();
}

void PageStack::onAnimationValue(const QVariant &value)
{
    if (!m_incoming)
        return;
    const double v = value.toDouble();
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_incoming->graphicsEffect()))
        effect->setOpacity(v);
    m_incoming->move(m_incomingPos.x(), m_incomingPos.y() + int(std::lround((1.0 - v) * 10.0)));
}

void PageStack::finishTransition()
{
    m_animation->stop();
    if (m_incoming) {
        m_incoming->setGraphicsEffect(nullptr);
        m_incoming->move(m_incomingPos);
    }
    m_incoming = nullptr;
    dropCurtain();
}

void PageStack::revealInBands()
{
    m_bands = slackBands(size());
    m_shownBands = 0;
    // One curtain over all that is not shown yet, shortened from the top band by band: each
    // widget shown or taken away under the pointer asks the display server where the pointer is.
    m_curtain = new Curtain(this);
    layCurtain();
    m_curtain->show();
    m_curtain->raise();
    // A new size of the window's takes the picture the curtain keeps with it.
    window()->installEventFilter(this);
    TickPace::instance()->afterTick(this, [this] { revealNextBand(); });
}

void PageStack::layCurtain()
{
    if (!m_curtain)
        return;
    const QRect first = slackBand(rect(), m_shownBands, m_bands);
    m_curtain->setGeometry(QRect(first.topLeft(), rect().bottomRight()));
}

void PageStack::revealNextBand()
{
    if (!m_curtain)
        return;
    const QRect band = slackBand(rect(), m_shownBands++, m_bands);
    if (m_shownBands < m_bands)
        layCurtain();
    else
        dropCurtain();
    // Painted in the job, not asked for: a band asked for would wait for the window's next
    // repaint and could share it with the next band.
    repaint(band);
    if (m_curtain)
        TickPace::instance()->afterTick(this, [this] { revealNextBand(); });
}

void PageStack::dropCurtain()
{
    delete m_curtain.data();
    window()->removeEventFilter(this);
}

bool PageStack::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window() && event->type() == QEvent::Resize)
        dropCurtain();
    return QStackedWidget::eventFilter(watched, event);
}

bool PageStack::event(QEvent *event)
{
    // The kit tells every widget of a window that a modal dialog blocks it, and again as the
    // dialog closes, also those of the pages not shown (the main window's thousands, 3 to 5 ms as
    // a dialog opened). Nothing there listens: only what is shown hears.
    if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked) {
        for (QObject *child : children()) {
            auto *widget = qobject_cast<QWidget *>(child);
            if (widget && !widget->isWindow() && !widget->isHidden())
                QCoreApplication::sendEvent(widget, event);
        }
        return true;
    }
    return QStackedWidget::event(event);
}

void PageStack::resizeEvent(QResizeEvent *event)
{
    QStackedWidget::resizeEvent(event);
    // Moved with what is around it (a page header of another height): the bands not shown yet
    // stay covered, the picture kept under them a little off for the moment.
    layCurtain();
}

void PageStack::hideEvent(QHideEvent *event)
{
    dropCurtain();
    QStackedWidget::hideEvent(event);
}

} // namespace ostra
