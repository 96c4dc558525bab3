#pragma once

#include <QPointer>
#include <QPushButton>

namespace ostra {

class Dot;

enum TxButtonState { TxLocked = 0, TxGo = 1, TxStop = 2 };

// The large start/stop transmission button. A click is told by what it was aimed at: a press made
// while the button read Stop is a Stop, whatever the button reads at its release (the run may have
// ended meanwhile, the button turned to Start under it, or locked, which lets a press up
// unclicked). Once the button has read Stop, until a Stop is clicked or it reads Start again, a
// press on it while locked is that Stop, late: a locked button takes no click of its own, and the
// run ended by itself as the user reached for it.
// Locking does not hand its keyboard focus on down the chain, where Space or Return would press a
// control the user never chose: what holds the button keeps it, pressing nothing, and the button
// takes it back when it unlocks, unless the user has moved it meanwhile.
class TxButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TxButton(QWidget *parent = nullptr);

    int state() const { return m_state; }
    void setState(int state);

signals:
    void startClicked();
    void stopClicked();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeDot();
    void stopAimed();
    void holdFocus();
    void takeFocusBack();

    int m_state = TxLocked;
    Dot *m_dot;
    // The press in progress was made while the button read Stop.
    bool m_pressStops = false;
    // Read Stop, and no Stop was clicked since.
    bool m_stopUnclicked = false;
    // Holds the focus the lock took.
    QPointer<QWidget> m_focusHolder;
};

} // namespace ostra
