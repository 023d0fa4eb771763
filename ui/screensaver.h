#pragma once

#include <QWidget>

class QTimer;
namespace Ui {
class CScreenSaver;
}

// The full-screen clock the live view lays over the camera picture in place
// of a dark screen: the time of day in 12-hour form with digit pictures, an
// AM or PM mark and a colon that blinks every half second. A touch closes it
// (it deletes itself on close).
class CScreenSaver : public QWidget {
    Q_OBJECT
public:
    explicit CScreenSaver(QWidget* parent = nullptr);
    ~CScreenSaver() override;

    // Shows a time of day (hour 0..23); ChageTime() gives it the clock's.
    void ShowTime(int hour, int minute);

public slots:
    void ChageTime();
    void FlickerColon();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Ui::CScreenSaver* ui;
    QTimer* m_pClockTimer;
    QTimer* m_pColonTimer;
    int m_nHour;
    int m_nMinute;
};
