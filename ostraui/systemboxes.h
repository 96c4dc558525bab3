#pragma once

#include <QObject>

class QDialog;
class QWidget;

namespace ostra {

// Dresses Qt's own message and input boxes (errors, confirmations, name prompts) in the dialog
// chrome as they are built, so that they look as the kit's dialogs do. Installed on the
// application by the theme.
class SystemBoxes : public QObject
{
    Q_OBJECT

public:
    explicit SystemBoxes(QObject *parent);
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Shows a box the program opens by itself (it tells, and waits for no answer) over its parent
// without blocking it: a click or key on its way to the window beneath as the box opens, a Stop,
// reaches its control; a blocked window's would be dropped unseen. Where the keys go follows the
// run (setTransmitting).
void showReport(QDialog *box);

// The one rule for the keys around such boxes, both ways: while a vehicle transmits from the
// window no box of ours holds them, so Space on Stop stops the run; while nothing transmits the
// box takes them, as a modal one would. Told each time a run starts or stops, whether the box or
// the run came first; a user who is in none of the program's windows keeps the keys elsewhere.
void setTransmitting(QWidget *window, bool transmitting);

} // namespace ostra
