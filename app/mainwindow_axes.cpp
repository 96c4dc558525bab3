// The launcher of the axis configuration dialog.
#include "app/mainwindow.h"

#include "bridge/corvanecontroller.h"
#include "dialogs/axisconfigdialog.h"
#include "ostraui/unsavededits.h"

void MainWindow::onConfigureAxes()
{
    auto *dialog = new corvane::AxisConfigDialog(m_controller, this);
    dialog->setAxisSettings(m_controller->axisSettings());
    // The dialog starts from the controller's current axis settings; the lambda serialises the
    // dialog's settings to JSON, and the callback given to profileStore copies them back into the
    // controller.
    ostra::execSetupDialog(dialog, [dialog] { return dialog->axisSettings().toJson(); },
                           m_controller->profileStore([this, dialog] { m_controller->setAxisSettings(dialog->axisSettings()); }));
}
