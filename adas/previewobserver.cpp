// The preview observer's reports: motion and driver assistance. They arrive
// on the media library's threads; what the GUI thread needs is copied here
// and handed over (the callback queue, or the controller's hand-over box that
// the same timer empties), so no member of the controller is written on these
// threads.
#include "adas/adasrecords.h"
#include "adas/elapsedclock.h"
#include "base/boardroot.h"
#include "base/trace.h"
#include "media/observers.h"
#include "media/quenorctrl.h"

#include <QSaveFile>

#include <algorithm>

namespace {

const char* const kAdasTableFile = "/mnt/extsd/AdasTable.txt";

bool laneWarning(unsigned char value) {
    return value == 128 || value == 255;
}

QLine screenLine(int x1, int y1, int x2, int y2) {
    return QLine(AdasScreenX(x1), AdasScreenY(y1), AdasScreenX(x2), AdasScreenY(y2));
}

void putLE(QByteArray& out, quint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

} // namespace

CPreviewObserver::CPreviewObserver(CQuenorCtrl* ctrl) : m_pCtrl(ctrl) {}

// A report passes only after a second without any report, passed or dropped.
// Whether the system wants motion reports is decided on the GUI thread.
void CPreviewObserver::onMotionDetected(int camera, int value) {
    nTmpCheckTime = float(MotionDetectTime.elapsed());
    if (nTmpCheckTime - nCheckTime < 1000) {
        nCheckTime = nTmpCheckTime;
        return;
    }
    MotionDetectTime.restart();
    nCheckTime = float(MotionDetectTime.elapsed());
    m_pCtrl->CallObserverSignal(CB_PREVIEW_MOTION, 0, camera, value);
}

void CPreviewObserver::onAdasCarCrashWarning(int camera, quenor::ui::CarInfo& car) {
    cDebug(32, "onAdasCarCrashWarning = %d\r\n", camera);
    cDebug(32, "distance = %f, time = %f \r\n", double(car.distance), double(car.time));
    car.type = 2;
    m_pCtrl->m_AdasHandOver.PutCrash();
}

void CPreviewObserver::onAdasLane(int camera, quenor::ui::LaneInfo& lane, unsigned char lt_warn,
                                  unsigned char rt_warn) {
    cDebug(32, "onAdasLane = %d     isDisp = %d, lt_warn = %d, rt_warn = %d \r\n", camera, int(lane.isDisp),
           int(lt_warn), int(rt_warn));
    if (laneWarning(lt_warn))
        m_pCtrl->CallObserverSignal(CB_ADAS_LANE_LEFT, 0, 0, 0);
    else if (laneWarning(rt_warn))
        m_pCtrl->CallObserverSignal(CB_ADAS_LANE_RIGHT, 0, 0, 0);
    const QLine left = screenLine(lane.lt_x1, lane.lt_y1, lane.lt_x2, lane.lt_y2);
    const QLine right = screenLine(lane.rt_x1, lane.rt_y1, lane.rt_x2, lane.rt_y2);
    m_pCtrl->m_AdasHandOver.PutLane(left, right);
}

void CPreviewObserver::onAdasCars(int, int num_cars, quenor::ui::CarInfo* cars) {
    AdasCarReport report;
    // No vehicle any more: the boxes go. A report with vehicles whose first
    // has no distance or time is not believed and leaves the boxes as they are.
    if (num_cars == 0) {
        m_pCtrl->m_AdasHandOver.PutCars(report);
        return;
    }
    if (!cars || num_cars < 0 || cars[0].distance == 0 || cars[0].time == 0)
        return;
    report.nCarNum = num_cars;
    const int n = std::min(num_cars, kAdasCarRecords);
    for (int i = 0; i < n; ++i) {
        const quenor::ui::CarInfo& c = cars[i];
        AdasCarRect& r = report.cars[i];
        const int left = AdasScreenX(c.x);
        const int top = AdasScreenY(c.y);
        r.rect = QRect(QPoint(left, top),
                       QPoint(left + AdasScreenX(c.width) - 1, top + AdasScreenY(c.height) - 1));
        r.nType = c.type;
        r.fDistance = c.distance;
        r.fTime = c.time;
        if (c.type == 1)
            report.bYellow = true;
    }
    m_pCtrl->m_AdasHandOver.PutCars(report);
}

void CPreviewObserver::onAdasPlates(int camera, int num_plates, quenor::ui::PlateInfo*) {
    cDebug(32, "onAdasPlates = %d, num_plates = %d \r\n", camera, num_plates);
}

// The calibration record: vanish line (16 bits), its valid flag (8 bits),
// table width and height (32 bits each), then the table row after row, all
// little-endian. Written aside and renamed into place, so a cut leaves the
// previous calibration whole.
void CPreviewObserver::onAdasSaveData(int, unsigned short vanishline, unsigned char vanishline_ok, int width,
                                      int height, unsigned short* data) {
    cDebug(32, "onAdasSaveData vanishline = %d, vanishline_ok = %d \r\n", int(vanishline),
           int(vanishline_ok));
    const qint64 count = (data && width > 0 && height > 0) ? qint64(width) * height : 0;
    QByteArray record;
    record.reserve(int(11 + 2 * count));
    putLE(record, vanishline, 2);
    putLE(record, vanishline_ok, 1);
    putLE(record, quint32(width), 4);
    putLE(record, quint32(height), 4);
    for (qint64 i = 0; i < count; ++i)
        putLE(record, data[i], 2);
    QSaveFile file(boardroot::path(QLatin1String(kAdasTableFile)));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(record);
        if (!file.commit())
            cDebug(31, "onAdasSaveData write error");
    }
    m_pCtrl->m_AdasHandOver.PutSaved();
}
