/*
 * Runs setup dialogs under a guard for edits not yet stored, and finds guards with pending edits.
 * execSetupDialog records the dialog's values as it opens. While the dialog shows and its values
 * differ from that record, the guard counts them as pending. The guard's save stores them and
 * accepts the dialog if nothing changed during the store. On close, the guard is deleted and an
 * accepted dialog not yet stored is stored.
 */
#include "ostraui/unsavededits.h"

#include <QDialog>
#include <QPointer>

#include <memory>

#include "ostraui/tickpace.h"

namespace ostra {

UnsavedEdits::UnsavedEdits(QObject *holder, const QString &what, std::function<bool()> pending, Save save)
    : QObject(holder)
    , m_what(what)
    , m_pending(std::move(pending))
    , m_save(std::move(save))
{
}

// Null roots are skipped, and a guard found under two roots (one inside the other) is listed once,
// in the order first found.
QList<UnsavedEdits *> UnsavedEdits::pendingUnder(const QList<QObject *> &roots)
{
    QList<UnsavedEdits *> pending;
    for (QObject *root : roots) {
        if (!root)
            continue;
        for (UnsavedEdits *edits : root->findChildren<UnsavedEdits *>()) {
            if (edits->pending() && !pending.contains(edits))
                pending.append(edits);
        }
    }
    return pending;
}

void execSetupDialog(QDialog *dialog, const std::function<QJsonValue()> &edits, const UnsavedEdits::Save &store,
                     std::function<void(int result)> done)
{
    // Edits undone back to these opening values count as none pending.
    const QJsonValue opened = edits();
    // Outlives the dialog: a store may report after the dialog has gone another way.
    const auto storedHere = std::make_shared<bool>(false);
    auto *guard = new UnsavedEdits(
        dialog, dialog->windowTitle(), [dialog, edits, opened] { return dialog->isVisible() && edits() != opened; },
        [dialog, edits, store, storedHere](const UnsavedEdits::Stored &stored) {
            // A dialog that checks its values and refuses them reports the save as failed, storing
            // nothing.
            if (auto *confirms = dynamic_cast<ConfirmsValues *>(dialog); confirms && !confirms->confirmValues()) {
                stored(false);
                return;
            }
            const QPointer<QDialog> alive(dialog);
            const QJsonValue saved = edits();
            store([alive, edits, saved, storedHere, stored](bool ok) {
                // Edited again while the disk worked: those edits are not stored, and keep it open.
                ok = ok && alive && alive->isVisible() && edits() == saved;
                if (ok) {
                    *storedHere = true;
                    // Confirmed before the store: not asked again.
                    alive->done(QDialog::Accepted);
                }
                stored(ok);
            });
        });
    execAfterTick(dialog, [guard, store, storedHere, done = std::move(done)](int result) {
        delete guard;
        // A dialog accepted by its own button is stored here, with a default Stored; one the
        // guard's save already stored is not stored twice.
        if (result == QDialog::Accepted && !*storedHere)
            store(UnsavedEdits::Stored());
        if (done)
            done(result);
    });
}

} // namespace ostra
