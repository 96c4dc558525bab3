/*
 * Draws a rounded surface with an outline, plus a focus ring when clickable, and keeps the
 * container's shadow layer told where the card stands. Hover enter and leave are swallowed in
 * event, so a hover repaints only the outline band and the shadow. A clickable card emits clicked
 * on a left release inside it that follows a press on it, or on a press key. Moves, resizes,
 * shows, hides and dimming each refresh the shadow.
 */
#include "ostraui/card.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ostraui/focusring.h"
#include "ostraui/shadowlayer.h"
#include "ostraui/theme.h"

namespace ostra {

Card::Card(QWidget *parent, int elevation)
    : QFrame(parent)
    , m_elevation(elevation)
{
    setAttribute(Qt::WA_Hover);
    setContentsMargins(0, 0, 0, 0);
}

QVBoxLayout *Card::contentLayout()
{
    if (!m_content) {
        // Made on first call, so a card that never asks for it keeps no layout.
        m_content = new QVBoxLayout(this);
        m_content->setContentsMargins(22, 22, 22, 22);
        m_content->setSpacing(16);
    }
    return m_content;
}

void Card::setClickable(bool clickable)
{
    m_clickable = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
}

void Card::setDimmed(bool dimmed)
{
    m_dimmed = dimmed;
    if (dimmed) {
        auto *effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.6);
        setGraphicsEffect(effect);
    } else {
        setGraphicsEffect(nullptr);
    }
    refreshShadow();
}

void Card::refreshShadow(const QRect &before)
{
    if (ShadowLayer *layer = shadowLayerFor(parentWidget())) {
        layer->updateShadowOf(geometry());
        if (before.isValid())
            layer->updateShadowOf(before);
    }
}

QRegion Card::interior(const QRect &geometry)
{
    const int r = cornerRadius;
    // Two crossed rectangles, each inset by the radius on one axis and a pixel on the other: with
    // r = 18 on a 200×100 rect they are 164×98 and 198×64, leaving out the outline and the rounded
    // corners.
    return QRegion(geometry.adjusted(r, 1, -r, -1)) + QRegion(geometry.adjusted(1, r, -1, -r));
}

bool Card::event(QEvent *event)
{
    // The kit repaints a hovered widget whole, and with it all it holds: a whole card of lists and
    // buttons painted again, in a held repaint of its own, as a window opening over it takes the
    // pointer. A hover changes the outline only (repaintHover).
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        return true;
    return QFrame::event(event);
}

void Card::repaintHover()
{
    // Only the band outside the interior, where the outline lies, is repainted.
    update(QRegion(rect()) - interior(rect()));
    refreshShadow();
}

void Card::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_clickable && m_hovered ? ThemeColors::borderStrong : ThemeColors::borderLight, 1));
    painter.setBrush(ThemeColors::surface);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    if (m_clickable && showsFocusRing(this))
        paintFocusRing(&painter, rect(), cornerRadius);
}

void Card::enterEvent(QEnterEvent *event)
{
    QFrame::enterEvent(event);
    m_hovered = true;
    if (m_clickable)
        repaintHover();
}

void Card::leaveEvent(QEvent *event)
{
    QFrame::leaveEvent(event);
    // A press outlives the pointer's leaving (a window opening over the card takes it too): the
    // release decides, by where it comes.
    m_hovered = false;
    if (m_clickable)
        repaintHover();
}

void Card::mousePressEvent(QMouseEvent *event)
{
    if (m_clickable && event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void Card::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = m_pressed;
    m_pressed = false;
    // The release must land inside the card: a press dragged off and released outside emits
    // nothing.
    if (m_clickable && wasPressed && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint())) {
        emit clicked();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void Card::keyPressEvent(QKeyEvent *event)
{
    if (m_clickable && isPressKey(event)) {
        event->accept();
        emit clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

void Card::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    refreshShadow();
}

void Card::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    refreshShadow();
}

void Card::moveEvent(QMoveEvent *event)
{
    QFrame::moveEvent(event);
    // The old rectangle is the old position at the current size, so the shadow left there is
    // redrawn too.
    refreshShadow(QRect(event->oldPos(), size()));
}

void Card::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The old rectangle is the current position at the old size.
    refreshShadow(QRect(pos(), event->oldSize()));
}

} // namespace ostra
