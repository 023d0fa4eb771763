#pragma once

#include <QWidget>

// What the panel shows with its backlight off: nothing. The board's panel
// goes dark by itself; on a PC display (the simulated board) this black
// layer over the whole main window stands for it. It takes no touches, so a
// tap reaches the screen under it, which switches the light on again.
namespace platform {

class PanelShade : public QWidget {
    Q_OBJECT
public:
    explicit PanelShade(QWidget* parent);

    // Follows the backlight: dark on top of every screen, or out of sight.
    void setLit(bool lit);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace platform
