#include "ostraui/txbutton.h"

#include <QMouseEvent>

#include "ostraui/dot.h"
#include "ostraui/theme.h"

namespace ostra {

TxButton::TxButton(QWidget *parent)
    : QPushButton(parent)
    , m_dot(new Dot(this, 8))
{
    setProperty("big", true);
    m_dot->setColor(Qt::white);
    m_dot->hide();
    setState(TxLocked);
    connect(this, &QAbstractButton::pressed, this, [this] { m_pressStops = m_state == TxStop; });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_pressStops)
            stopAimed();
        else
            emit startClicked();
    });
}

void TxButton::setState(int state)
{
    // Locking lets a press up without a click.
    const bool stopCutShort = state == TxLocked && isDown() && m_pressStops;
    m_state = state;
    switch (state) {
    case TxLocked:
    case TxGo:
        setText(tr("Start transmission"));
        if (state == TxLocked)
            holdFocus();
        setEnabled(state == TxGo);
        setStyleState(this, "txState", state == TxGo ? QStringLiteral("go") : QStringLiteral("locked"));
        m_dot->setPulsing(false);
        m_dot->hide();
        break;
    case TxStop:
        setText(QStringLiteral("     ") + tr("Stop transmission"));
        setEnabled(true);
        setStyleState(this, "txState", QStringLiteral("stop"));
        m_dot->show();
        m_dot->setPulsing(true, 1200);
        break;
    default:
        break;
    }
    m_stopUnclicked = (m_stopUnclicked || state == TxStop) && state != TxGo;
    setCursor(state > TxLocked ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
    if (state > TxLocked)
        takeFocusBack();
    placeDot();
    // Told once the page that set the state is done with it.
    if (stopCutShort)
        QMetaObject::invokeMethod(this, &TxButton::stopAimed, Qt::QueuedConnection);
}

void TxButton::stopAimed()
{
    m_stopUnclicked = false;
    emit stopClicked();
}

void TxButton::holdFocus()
{
    if (!isEnabled() || isWindow() || window()->focusWidget() != this)
        return;
    // The nearest holder that takes focus from a click alone (a page's scroll body, as a click on
    // its background), else the window: neither is a control that keys press.
    QWidget *holder = parentWidget();
    while (!holder->isWindow() && holder->focusPolicy() != Qt::ClickFocus)
        holder = holder->parentWidget();
    m_focusHolder = holder;
    holder->setFocus(Qt::OtherFocusReason);
}

void TxButton::takeFocusBack()
{
    QWidget *holder = m_focusHolder.data();
    m_focusHolder = nullptr;
    if (holder && isVisible() && window()->focusWidget() == holder)
        setFocus(Qt::OtherFocusReason);
}

bool TxButton::event(QEvent *event)
{
    // A disabled button is handed the press, which it drops.
    if (event->type() == QEvent::MouseButtonPress && m_state == TxLocked && m_stopUnclicked
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        stopAimed();
        return true;
    }
    return QPushButton::event(event);
}

void TxButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    placeDot();
}

void TxButton::placeDot()
{
    const int w = QFontMetrics(uiFont(15, 600)).horizontalAdvance(text().trimmed());
    m_dot->move((width() - w) / 2 - 12, (height() - m_dot->height()) / 2);
}

} // namespace ostra
