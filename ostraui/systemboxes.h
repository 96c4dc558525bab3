#pragma once

#include <QObject>

class QDialog;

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
// reaches its control; a blocked window's would be dropped unseen. With `takeKeys` the box takes
// the keyboard as a modal one would, else the keys stay where they are.
void showReport(QDialog *box, bool takeKeys);

} // namespace ostra
