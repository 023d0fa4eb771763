/*
 * A black child widget that covers its whole parent while the light is off and is hidden
 * otherwise.
 */
#include "platform/panelshade.h"

#include <QPainter>

namespace platform {

PanelShade::PanelShade(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PanelShade"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (parent)
        setGeometry(parent->rect());
    hide();
}

void PanelShade::setLit(bool lit) {
    if (lit) {
        hide();
        return;
    }
    // The size is taken afresh at each darkening, because the parent may have been resized since.
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    raise();
    show();
}

void PanelShade::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Qt::black);
}

} // namespace platform
