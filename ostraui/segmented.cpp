/*
 * Paints a rounded track, a thumb whose left edge is m_thumbX with the current segment's size, and
 * a label for each option. Segments share the width less a 4-pixel inset equally.
 * setCurrentIndex() either slides m_thumbX with m_slide or moves it at once, and a resize snaps it
 * back to the current segment. Presses and arrow keys pick only enabled options, and mouse
 * tracking colours the label under the pointer.
 */
#include "ostraui/segmented.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

#include "ostraui/alphacolor.h"
#include "ostraui/focusring.h"
#include "ostraui/shadowlayer.h"
#include "ostraui/theme.h"

namespace ostra {

namespace {

void paintThumbShadow(QPainter *painter, const QRectF &thumb)
{
    // Two layers at corner radius 11: a tight one 1 px down with blur 2, and a wider one 6 px down
    // with blur 14 whose spread of -6 shrinks the shape so it shows mostly below the thumb.
    paintShadow(painter, thumb, 11, 1, 2, 0, withAlpha(ThemeColors::shadow, 0.08));
    paintShadow(painter, thumb, 11, 6, 14, -6, withAlpha(ThemeColors::shadow, 0.2));
}

} // namespace

Segmented::Segmented(const QStringList &options, QWidget *parent)
    : QWidget(parent)
    , m_slide(new QVariantAnimation(this))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_slide->setEasingCurve(motionCurve());
    // Each animated value is the thumb's new left edge; its width and height still come from
    // segmentRect().
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_thumbX = value.toDouble();
        update();
    });
    setOptions(options);
}

void Segmented::setOptions(const QStringList &options)
{
    m_options = options;
    // Every option starts enabled again: earlier setOptionEnabled() calls do not carry over.
    m_enabled = QList<bool>(options.size(), true);
    // An index past the new list falls back to the first option without emitting
    // currentIndexChanged.
    if (m_current >= options.size())
        m_current = 0;
    m_thumbX = segmentRect(m_current).left();
    updateGeometry();
    update();
}

void Segmented::setCurrentIndex(int index, bool animate)
{
    if (index < 0 || index >= m_options.size())
        return;
    // The thumb is still placed when the index is unchanged; the signal fires only on a real
    // change.
    const bool changed = index != m_current;
    m_current = index;
    m_slide->stop();
    const double target = segmentRect(index).left();
    if (animate && isVisible() && animationsEnabled()) {
        m_slide->setDuration(380);
        // Starting from the thumb's present x lets a press during a slide turn it without a jump.
        m_slide->setStartValue(m_thumbX);
        m_slide->setEndValue(target);
        m_slide->start();
    } else {
        m_thumbX = target;
        update();
    }
    if (changed)
        emit currentIndexChanged(index);
}

void Segmented::setOptionEnabled(int index, bool enabled)
{
    if (index < 0 || index >= m_enabled.size())
        return;
    m_enabled[index] = enabled;
    update();
}

bool Segmented::isOptionEnabled(int index) const
{
    // An index past the list counts as enabled, a negative one as disabled.
    return index >= m_enabled.size() || (index >= 0 && m_enabled.at(index));
}

QRectF Segmented::segmentRect(int index) const
{
    // For example, width 308 with 3 options gives w = 100, so segment 1 spans x 104 to 204 and y 4
    // to height - 4. An empty list divides by 1 instead of 0.
    const double w = (width() - 8.0) / std::max<qsizetype>(m_options.size(), 1);
    return QRectF(4 + index * w, 4, w, height() - 8);
}

int Segmented::indexAt(const QPoint &pos) const
{
    for (int i = 0; i < m_options.size(); ++i) {
        if (segmentRect(i).contains(pos))
            return i;
    }
    return -1;
}

QSize Segmented::sizeHint() const
{
    const QFontMetrics metrics(uiFont(14, 600));
    int width = 8;
    bool twoLines = false;
    for (const QString &option : m_options) {
        // Only the first line sets the width: each option adds its text width plus 32, on top of
        // the 8 of the two insets.
        width += metrics.horizontalAdvance(option.section(QLatin1Char('\n'), 0, 0)) + 32;
        twoLines = twoLines || option.contains(QLatin1Char('\n'));
    }
    return QSize(width, twoLines ? 60 : 52);
}

QSize Segmented::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // The width is capped at 240, so a long set of options can still be squeezed by a layout.
    return QSize(std::min(hint.width(), 240), hint.height());
}

void Segmented::prepareShadows()
{
    // The image is thrown away: painting into it only fills the shadow cache.
    QImage scratch(96, 64, QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    QPainter painter(&scratch);
    paintThumbShadow(&painter, QRectF(24, 12, 48, 28));
}

void Segmented::paintEvent(QPaintEvent *)
{
    using namespace ThemeColors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(windowBg);
    painter.drawRoundedRect(QRectF(rect()), 14, 14);
    if (m_options.isEmpty())
        return;

    QRectF thumbRect = segmentRect(m_current);
    // Only x follows the slide; during it the thumb sits between segments.
    thumbRect.moveLeft(m_thumbX);
    if (isEnabled())
        paintThumbShadow(&painter, thumbRect);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDarkTheme() ? borderHover : thumb);
    painter.drawRoundedRect(thumbRect, 11, 11);

    for (int i = 0; i < m_options.size(); ++i) {
        const QRectF seg = segmentRect(i);
        const bool enabled = isEnabled() && isOptionEnabled(i);
        QColor color = textSecondary;
        if (!enabled)
            color = textDisabled;
        else if (i == m_current)
            color = ink;
        else if (i == m_hoverIndex)
            color = textHover;

        const QString &option = m_options.at(i);
        // The main line is drawn bottom-aligned ending 2 px below the centre; the part after the
        // break is drawn smaller and muted, top-aligned from 3 px below it.
        const int lineBreak = option.indexOf(QLatin1Char('\n'));
        painter.setPen(color);
        if (lineBreak < 0) {
            painter.setFont(uiFont(14, 600));
            painter.drawText(seg, Qt::AlignCenter, option);
            continue;
        }
        const double centre = seg.center().y();
        painter.setFont(uiFont(14.5, 600));
        painter.drawText(QRectF(seg.left(), seg.top(), seg.width(), centre + 2 - seg.top()),
                         Qt::AlignHCenter | Qt::AlignBottom, option.left(lineBreak));
        painter.setFont(uiFont(12, 400));
        painter.setPen(enabled ? textMuted : textDisabled);
        painter.drawText(QRectF(seg.left(), centre + 3, seg.width(), seg.bottom() - centre - 3),
                         Qt::AlignHCenter | Qt::AlignTop, option.mid(lineBreak + 1));
    }
    if (showsFocusRing(this))
        paintFocusRing(&painter, rect(), 14);
}

void Segmented::mousePressEvent(QMouseEvent *event)
{
    const int i = indexAt(event->position().toPoint());
    if (i < 0 || !isEnabled() || !isOptionEnabled(i))
        return;
    setCurrentIndex(i, true);
}

void Segmented::keyPressEvent(QKeyEvent *event)
{
    int step = 0;
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Up)
        step = -1;
    else if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Down)
        step = 1;
    if (step == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Walks past disabled options in the key's direction and stops at either end without wrapping;
    // with none enabled that way the key is consumed and nothing changes.
    for (int i = m_current + step; i >= 0 && i < m_options.size(); i += step) {
        if (isOptionEnabled(i)) {
            setCurrentIndex(i, true);
            break;
        }
    }
}

void Segmented::mouseMoveEvent(QMouseEvent *event)
{
    const int i = indexAt(event->position().toPoint());
    // Repaints only when the pointer crosses into another segment, not on every move.
    if (i != m_hoverIndex) {
        m_hoverIndex = i;
        update();
    }
}

void Segmented::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hoverIndex = -1;
    update();
}

void Segmented::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A running slide would end at an edge computed for the old width, so it is stopped and the
    // thumb snapped to the current segment.
    m_slide->stop();
    m_thumbX = segmentRect(m_current).left();
}

} // namespace ostra
