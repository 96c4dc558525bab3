#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QSize>
#include <QString>

#include <array>

namespace ostra {

// A word-wrapped label that lays its text out once for each size it is asked. The widget kit lays
// a wrapped text out anew for every height asked, a rich one twice (at that width and back), and
// measures it anew for its size hints whenever anything about the label changed: the layouts of a
// window being readied asked its labels a thousand times at a few widths, and its texts took a
// whole slack at a time, several times over.
class WrappedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit WrappedLabel(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

private:
    // What the sizes follow from besides the width.
    struct Shape
    {
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        QFont font;
        Qt::Alignment alignment;
        bool wordWrap = false;
        int margin = 0;
        int indent = 0;
        QMargins contents;
        // A wrapped text is measured at its least width at the narrowest.
        QSize least;
        // Text is measured in the screen's pixels.
        int dpi = 0;

        bool operator==(const Shape &other) const;
    };
    struct Measured
    {
        int width = -1;
        int height = 0;
    };

    // Forgets what was measured once the shape is not the one it was measured at; false when
    // nothing is to be remembered.
    bool remembers() const;
    // `kept`, measured first if need be.
    template<typename Measure>
    QSize remembered(QSize &kept, Measure measure) const;

    mutable Shape m_shape;
    mutable QSize m_sizeHint;
    mutable QSize m_minimumSizeHint;
    // The last widths asked and their heights.
    mutable std::array<Measured, 4> m_heights{};
    mutable size_t m_next = 0;
};

} // namespace ostra
