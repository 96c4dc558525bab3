/*
 * Caches the label's size hints and the heights for its last four widths, reusing them while the
 * label's shape stays as it was measured. Every query first goes through remembers(), which
 * compares the label's current state with the stored Shape and drops every cached value on any
 * difference. An empty text skips the cache, so each query reaches QLabel afresh.
 */
#include "ostraui/wrappedlabel.h"

#include <algorithm>

namespace ostra {

WrappedLabel::WrappedLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setWordWrap(true);
}

bool WrappedLabel::Shape::operator==(const Shape &other) const
{
    return text == other.text && format == other.format && font == other.font && alignment == other.alignment
           && wordWrap == other.wordWrap && margin == other.margin && indent == other.indent
           && contents == other.contents && least == other.least && dpi == other.dpi;
}

bool WrappedLabel::remembers() const
{
    // The label's setters are not virtual: what it was measured at is compared instead.
    Shape now{text(), textFormat(), font(), alignment(), wordWrap(), margin(), indent(), contentsMargins(),
              minimumSize(), logicalDpiY()};
    // Comparing on every query catches a change made through any setter, since none of them can be
    // overridden.
    if (!(now == m_shape)) {
        m_shape = std::move(now);
        m_sizeHint = QSize();
        m_minimumSizeHint = QSize();
        // Emptied slots get width -1, which no lookup can match because negative widths never
        // reach the cache.
        m_heights.fill({});
    }
    // A picture is shown as the plain label would, measured afresh.
    return !m_shape.text.isEmpty();
}

template<typename Measure>
QSize WrappedLabel::remembered(QSize &kept, Measure measure) const
{
    if (!remembers())
        return measure();
    // An invalid QSize marks a hint not measured since the shape last changed.
    if (!kept.isValid())
        kept = measure();
    return kept;
}

QSize WrappedLabel::sizeHint() const
{
    return remembered(m_sizeHint, [this] { return QLabel::sizeHint(); });
}

QSize WrappedLabel::minimumSizeHint() const
{
    return remembered(m_minimumSizeHint, [this] { return QLabel::minimumSizeHint(); });
}

int WrappedLabel::heightForWidth(int width) const
{
    // A negative width goes straight to QLabel, so it neither reads nor fills the table.
    if (width < 0 || !remembers())
        return QLabel::heightForWidth(width);
    const auto known = std::find_if(m_heights.cbegin(), m_heights.cend(),
                                    [width](const Measured &measured) { return measured.width == width; });
    if (known != m_heights.cend())
        return known->height;
    const int height = QLabel::heightForWidth(width);
    // The four slots are reused in turn: after widths 100, 200, 300 and 400, asking for 500
    // overwrites the slot that held 100, and m_next wraps from 3 to 0.
    m_heights[m_next] = {width, height};
    m_next = (m_next + 1) % m_heights.size();
    return height;
}

} // namespace ostra
