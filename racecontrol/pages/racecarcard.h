#pragma once

#include "ostraui/card.h"

class QLabel;
class QPushButton;

namespace ostra {
class Meter;
class Pill;
}

namespace corvane {

class RaceControl;

// One car's tile on the race control page: number, name and driver, state, gear, own cap, live
// gas, brake and steering, and its stop / resume button. It keeps nothing of its own: every
// refresh redraws it from the station's entry.
class RaceCarCard : public ostra::Card
{
    Q_OBJECT
public:
    RaceCarCard(RaceControl *control, const QString &stationId, QWidget *parent = nullptr);

    QString stationId() const { return m_stationId; }
    void refresh(int index);

    // A car that takes race control and is stopped, or held stopped from here, is framed in red.
    bool hasAlertFrame() const { return m_alertFrame; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void cycleSpeedCap();
    void toggleStop();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    RaceControl *m_control;
    QString m_stationId;
    // What the card shows, laid out by the card itself: a new text or value re-lays out this card
    // alone, and the page only when the height the card asks for changes.
    QWidget *m_body;
    // Unknown until the body is first laid out: its hints before it is polished are not its own.
    int m_hintHeight = -1;
    int m_minimumHeight = -1;
    QLabel *m_number;
    QLabel *m_name;
    QLabel *m_subline;
    ostra::Pill *m_pill;
    QLabel *m_gear;
    QPushButton *m_capButton;
    ostra::Meter *m_gas;
    ostra::Meter *m_brake;
    ostra::Meter *m_steer;
    QLabel *m_gasValue = nullptr;
    QLabel *m_brakeValue = nullptr;
    QLabel *m_steerValue = nullptr;
    QPushButton *m_stopButton;
    bool m_alertFrame = false;
};

} // namespace corvane
