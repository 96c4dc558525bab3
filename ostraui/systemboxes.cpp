#include "ostraui/systemboxes.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QInputDialog>
#include <QMessageBox>

#include "ostraui/dialogchrome.h"

namespace ostra {

namespace {

// Room for a sentence or a profile name on one line.
constexpr int kMinContentWidth = 380;

const char kReport[] = "ostraReport";
const char kTransmitting[] = "ostraTransmitting";

bool transmitsUnder(const QWidget *box)
{
    for (const QWidget *over = box->parentWidget(); over; over = over->parentWidget()) {
        if (over->property(kTransmitting).toBool())
            return true;
    }
    return false;
}

// Also when the last request for the keys is still on its way to the display server: the window
// asked for now gets them after it.
void placeKeys(QDialog *box, bool opening)
{
    QWidget *under = box->parentWidget() ? box->parentWidget()->window() : nullptr;
    const bool transmitting = transmitsUnder(box);
    const QWidget *active = QApplication::activeWindow();
    const bool here = active == box || (active && active == under);
    if (transmitting) {
        // One shown during the run never had them.
        if (!opening && here && under)
            under->activateWindow();
    } else if (here || opening) {
        // Without a window manager only a modal window is handed the keyboard as it shows.
        box->activateWindow();
    }
}

} // namespace

SystemBoxes::SystemBoxes(QObject *parent)
    : QObject(parent)
{
}

bool SystemBoxes::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ChildAdded && type != QEvent::Polish)
        return QObject::eventFilter(watched, event);
    auto *box = qobject_cast<QDialog *>(watched);
    if (!box || (!qobject_cast<QMessageBox *>(box) && !qobject_cast<QInputDialog *>(box))
        || box->property("ostraDialog").toBool())
        return QObject::eventFilter(watched, event);
    if (type == QEvent::ChildAdded) {
        // The card's window must be asked for before the native one exists, that is while the
        // box is still being built.
        if (!box->testAttribute(Qt::WA_WState_Created) && !(box->windowFlags() & Qt::FramelessWindowHint))
            requestCardWindow(box);
        return QObject::eventFilter(watched, event);
    }
    if (!(box->windowFlags() & Qt::FramelessWindowHint))
        return QObject::eventFilter(watched, event);
    applyDialogChrome(box);
    if (QWidget *content = box->findChild<QWidget *>(QStringLiteral("ostraDialogContent"))) {
        content->setMinimumWidth(kMinContentWidth);
        // The card's scroll area passes the content's least width on to the box's layout.
        if (QWidget *scroll = box->findChild<QWidget *>(QStringLiteral("ostraDialogScroll")))
            scroll->updateGeometry();
    }
    return QObject::eventFilter(watched, event);
}

void showReport(QDialog *box)
{
    box->setWindowModality(Qt::NonModal);
    box->setProperty(kReport, true);
    box->setAttribute(Qt::WA_ShowWithoutActivating, transmitsUnder(box));
    box->show();
    placeKeys(box, true);
}

void setTransmitting(QWidget *window, bool transmitting)
{
    if (window->property(kTransmitting).toBool() == transmitting)
        return;
    window->setProperty(kTransmitting, transmitting);
    for (QDialog *box : window->findChildren<QDialog *>()) {
        if (box->isVisible() && box->property(kReport).toBool())
            placeKeys(box, false);
    }
}

} // namespace ostra
