/*
 * Shows a popup for each AccPopupAsked signal and, when stopOnClose is set, calls StopRecClose
 * once that popup is destroyed.
 */
#include "app/accpopups.h"

#include "board/workingprocedures.h"
#include "ui/popup.h"

void ConnectAccPopups(CWorkingProcedures* proc, QObject* context) {
    // Naming context ends the connection when that object is destroyed.
    QObject::connect(
        proc, &CWorkingProcedures::AccPopupAsked, context,
        [proc](int screen, int message, int icon, int msec, bool stopOnClose) {
            auto* popup = new CPopup();
            if (stopOnClose)
                QObject::connect(popup, &QObject::destroyed, proc, &CWorkingProcedures::StopRecClose);
            popup->SetScreen(static_cast<unsigned short>(screen), static_cast<unsigned short>(message),
                             static_cast<unsigned short>(icon), 6, msec);
            popup->show();
        });
}
