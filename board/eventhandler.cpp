#include "board/eventhandler.h"

#include "base/boardroot.h"
#include "base/trace.h"
#include "board/system.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "media/quenorctrl.h"
#include "media/recuserdata.h"

#include <QDateTime>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Averages in one evaluation. The oldest leaves after each, so once the window is full every new
// average is evaluated.
constexpr int kWindow = 20;
// Threshold while g_Log.bACC is false; the trigger level setting has no part in it.
constexpr int kParkingThreshold = 6;
// A sample must differ from the average by more than this, so by 11 or more, to count as a spike.
constexpr int kSpikeLimit = 10;

// nSensitivity by the "Acc Trigger Level" setting 0..6.
constexpr int kSensitivity[7] = {0, 80, 65, 58, 50, 40, 30};

QString eventPath(int number) {
    return QStringLiteral("/dev/input/event%1").arg(number);
}

std::uint8_t axis(const GSENSOR_DATA& d, int a) {
    return a == 0 ? d.X : a == 1 ? d.Y : d.Z;
}
std::uint8_t axis(const CEventHandler::GSENSORDATA& d, int a) {
    return a == 0 ? d.X : a == 1 ? d.Y : d.Z;
}

} // namespace

CEventHandler::CEventHandler(QObject* parent)
    : QObject(parent), nEvtFd(-1), UserData{}, CurData{}, AvgData{}, m_pNotifier(nullptr),
      bEventActive(false), EvtBuf{}, m_nEvtCount(0), m_nEvtIndex(0), nEvtNum(3),
      ucAxisMask(0), m_sSum{}, m_sDiff{}, sSpikeX(0), sSpikeY(0), sSpikeZ(0), sSpikeTotal(0), sPhase(0),
      nThreshold(0), nSensitivity(0), sRequired(3), m_nReopenMs(1000), m_nPartialBytes(0),
      m_pReopenTimer(new QTimer(this)) {
    m_pReopenTimer->setObjectName(QStringLiteral("pReopenTimer"));
    // Single shot, because each failed look starts the timer again itself.
    m_pReopenTimer->setSingleShot(true);
    connect(m_pReopenTimer, &QTimer::timeout, this, &CEventHandler::ReopenDevice);
    SetSensitivity();
}

CEventHandler::~CEventHandler() {
    if (m_pNotifier) {
        m_pNotifier->setEnabled(false);
        m_pNotifier->deleteLater();
    }
    if (nEvtFd >= 0)
        ::close(nEvtFd);
}

void CEventHandler::SetSensitivity() {
    const int level = g_SettingInfo.m_nAccTriggerLevel;
    if (level >= 0 && level <= 6)
        nSensitivity = kSensitivity[level];
}

// The input device's name; a device that cannot answer the name request (the
// simulated board's event FIFO) is named by its sysfs attribute, the same
// name the kernel shows there.
bool CEventHandler::readDeviceName(int fd, int number, char* name, int size) {
    // The name is always terminated within size. On false it stays "Unknown", which the search for
    // "bma250" does not match, so callers need not test the result.
    std::memset(name, 0, size);
    std::strncpy(name, "Unknown", size - 1);
    if (::ioctl(fd, EVIOCGNAME(size - 1), name) >= 0) {
        name[size - 1] = '\0';
        return true;
    }
    QFile attribute(boardroot::path(QStringLiteral("/sys/class/input/input%1/name").arg(number)));
    if (!attribute.open(QIODevice::ReadOnly))
        return false;
    // trimmed() takes off the newline that ends a sysfs attribute.
    const QByteArray text = attribute.read(size - 1).trimmed();
    if (text.isEmpty())
        return false;
    std::memset(name, 0, size);
    std::memcpy(name, text.constData(), size_t(text.size()));
    return true;
}

void CEventHandler::CheckIEvt() {
    // Device 3 is tried before device 2, and the first one with a matching name wins.
    for (int number : {3, 2}) {
        // Without O_NONBLOCK, opening a FIFO that has no writer would block the GUI thread. This
        // descriptor serves the name check only; OpenEvent() opens its own.
        const int fd = ::open(boardroot::nativePath(eventPath(number)).constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            continue;
        char name[256];
        readDeviceName(fd, number, name, sizeof(name));
        ::close(fd);
        if (!std::strstr(name, "bma250"))
            continue;
        nEvtNum = number;
        g_SystemFn.SetGSensorDelay(50, number);
        g_SystemFn.SetGSensorPower(true, number);
        cDebug(32, "BMA250 Found \r\n");
        OpenEvent();
        return;
    }
    cDebug(31, "BMA250 is not found \r\n");
}

// Closes a device that is still open first, so a repeated call leaks nothing. On failure nEvtFd
// stays negative, which ReopenDevice() takes as the sign to wait again.
void CEventHandler::OpenEvent() {
    closeDevice();
    const QString path = eventPath(nEvtNum);
    nEvtFd = ::open(boardroot::nativePath(path).constData(), O_RDONLY | O_NONBLOCK);
    cDebug(32, "Acc : %s,  Evt : %d", qPrintable(path), nEvtFd);
    if (nEvtFd < 0)
        return;
    ::ioctl(nEvtFd, EVIOCGRAB, 0);
    char name[256];
    readDeviceName(nEvtFd, nEvtNum, name, sizeof(name));
    cDebug(32, "\r\n\r\n  GSensor Name = %s \r\n\r\n", name);
    // Bytes kept from an earlier stream would shift every event of the new one.
    m_nPartialBytes = 0;
    m_pNotifier = new QSocketNotifier(nEvtFd, QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &CEventHandler::ReadGSensorEvtData);
}

void CEventHandler::closeDevice() {
    if (m_pNotifier) {
        // Disabled before the descriptor is closed, so that the notifier does not watch a number
        // that another file may get.
        m_pNotifier->setEnabled(false);
        m_pNotifier->disconnect(this);
        // Deleted later, not at once, because this can run inside the notifier's own activated()
        // signal.
        m_pNotifier->deleteLater();
        m_pNotifier = nullptr;
    }
    if (nEvtFd >= 0) {
        ::close(nEvtFd);
        nEvtFd = -1;
    }
}

void CEventHandler::deviceLost(const char* why) {
    closeDevice();
    m_nPartialBytes = 0;
    cDebug(31, "G-sensor %s: reading stopped, next look in %d ms", why, m_nReopenMs);
    m_pReopenTimer->start(m_nReopenMs);
}

// Does nothing when the device has been opened by another way in the meantime, and ends the
// retries on a shutdown.
void CEventHandler::ReopenDevice() {
    if (g_SystemFn.bSystemReboot || g_SystemFn.bSystemDestory || nEvtFd >= 0)
        return;
    CheckIEvt();
    if (nEvtFd < 0)
        m_pReopenTimer->start(m_nReopenMs);
}

int CEventHandler::ReadGSensorEvtData(int) {
    if (g_SystemFn.bSystemReboot || g_SystemFn.bSystemDestory) {
        closeDevice();
        return -1;
    }
    if (nEvtFd < 0)
        return -1;

    char* buffer = reinterpret_cast<char*>(EvtBuf);
    const int capacity = int(sizeof(EvtBuf));
    // Reading goes on behind the bytes kept last time. With 24-byte events, 40 bytes followed by
    // EAGAIN are all kept, one whole event and 16 bytes of the next; 8 more bytes then make 48,
    // two whole events.
    int total = m_nPartialBytes;
    std::memset(buffer + total, 0, size_t(capacity - total));
    m_nPartialBytes = 0;
    do {
        const ssize_t n = ::read(nEvtFd, buffer + total, size_t(capacity - total));
        if (n == 0) {
            cDebug(31, "Got EOF from the input device.");
            deviceLost("end of file");
            return -1;
        }
        if (n < 0) {
            // The continue jumps to the loop condition. With a cut event in the buffer it reads
            // again; with nothing read yet the loop ends, and the notifier fires again as long as
            // data is waiting.
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                // The rest of a cut event is still on its way.
                m_nPartialBytes = total;
            } else {
                cDebug(31, "Could not read from input device: %s", std::strerror(errno));
                deviceLost("read error");
            }
            return -1;
        }
        total += int(n);
    } while (total % int(sizeof(input_event)) != 0 && total < capacity);

    m_nEvtCount = total / int(sizeof(input_event));
    if (m_nEvtCount == 0)
        return 0;
    assembleSamples();
    processSamples();
    return 0;
}

void CEventHandler::assembleSamples() {
    // Axes of an earlier read do not count towards a full sample, though their values stay in
    // CurData.
    ucAxisMask = 0;
    for (m_nEvtIndex = 0; m_nEvtIndex < m_nEvtCount; ++m_nEvtIndex) {
        const input_event& ev = EvtBuf[m_nEvtIndex];
        const std::int8_t v = std::int8_t(ev.value & 0xff);
        // Shifts the signed byte to 0..255: -5 becomes 123, 0 becomes 128. A value beyond a signed
        // byte wraps first, so 200 is taken as -56 and becomes 72.
        const std::uint8_t c = std::uint8_t(v + 128);
        if (ev.type == EV_ABS) {
            if (ev.code == ABS_X) {
                CurData.X = c;
                CurData.RawX = v;
                ucAxisMask |= 1;
            } else if (ev.code == ABS_Y) {
                CurData.Y = c;
                CurData.RawY = v;
                ucAxisMask |= 2;
            } else if (ev.code == ABS_Z) {
                CurData.Z = c;
                CurData.RawZ = v;
                ucAxisMask |= 4;
            }
            if (ucAxisMask == 7) {
                // A working sensor at rest shows gravity on some axis, so 0 or -1 on all three at
                // once is taken as no reading and dropped.
                const bool allZero = CurData.RawX == 0 && CurData.RawY == 0 && CurData.RawZ == 0;
                const bool allOnes = CurData.RawX == -1 && CurData.RawY == -1 && CurData.RawZ == -1;
                if (allZero || allOnes)
                    cDebug(33, "All Zero Value.");
                else
                    SampleList.append(CurData);
                ucAxisMask = 0;
            }
        } else if (ev.type == EV_SYN) {
            // A sync ends the frame; one that brought fewer than three axes gives no sample.
            ucAxisMask = 0;
        }
    }
    // A read that ends before the sync still gives a sample, in which the axes not yet delivered
    // hold their earlier values.
    if (ucAxisMask != 0)
        SampleList.append(CurData);
}

void CEventHandler::processSamples() {
    sRequired = g_Log.bACC ? 3 : 8;
    if (SampleList.size() < sRequired)
        return;
    // ValueChanged() is emitted once the lists are consistent again, so a
    // receiver that runs the event loop cannot re-enter this processing.
    int impacts = 0;
    {
        QMutexLocker locker(&m_Mutex);
        const int passes = SampleList.size();
        for (int pass = 0; pass < passes && SampleList.size() >= sRequired; ++pass) {
            if (!g_Log.bACC)
                spikeFilter();
            for (int a = 0; a < 3; ++a)
                m_sSum[a] = std::int16_t(axis(SampleList.at(0), a) + axis(SampleList.at(1), a) +
                                         axis(SampleList.at(2), a));
            AvgData.X = std::uint8_t(m_sSum[0] / 3);
            AvgData.Y = std::uint8_t(m_sSum[1] / 3);
            AvgData.Z = std::uint8_t(m_sSum[2] / 3);
            AvgList.append(AvgData);
            if (AvgList.size() >= kWindow) {
                int range[3];
                for (int a = 0; a < 3; ++a) {
                    int lo = 255, hi = 0;
                    for (const GSENSORDATA& avg : qAsConst(AvgList)) {
                        lo = qMin(lo, int(axis(avg, a)));
                        hi = qMax(hi, int(axis(avg, a)));
                    }
                    range[a] = hi - lo;
                }
                bool compare = true;
                if (g_Log.bACC) {
                    nThreshold = nSensitivity * 10 / 32;
                    compare = nSensitivity != 0;
                } else {
                    nThreshold = kParkingThreshold;
                }
                // Set from a launcher sound request until 2 s after the last one.
                const bool blocked = g_Quenor.bEventBlock;
                if (compare && bEventActive && !blocked &&
                    (range[0] >= nThreshold || range[1] >= nThreshold || range[2] >= nThreshold))
                    ++impacts;

                const GSENSOR_DATA& third = SampleList.at(2);
                const QDateTime now = QDateTime::currentDateTime();
                UserData[0] = 0x24;
                UserData[1] = 0x4D;
                UserData[2] = std::uint8_t(range[0]);
                UserData[3] = std::uint8_t(range[1]);
                UserData[4] = std::uint8_t(range[2]);
                UserData[5] = std::uint8_t(third.RawX);
                UserData[6] = std::uint8_t(third.RawY);
                UserData[7] = std::uint8_t(third.RawZ);
                UserData[8] = std::uint8_t(now.date().year() % 1000);
                UserData[9] = std::uint8_t(now.date().month());
                UserData[10] = std::uint8_t(now.date().day());
                UserData[11] = std::uint8_t(now.time().hour());
                UserData[12] = std::uint8_t(now.time().minute());
                UserData[13] = std::uint8_t(now.time().second());
                UserData[14] = 0;
                UserData[15] = 0;
                RecUserdata().RecFileUserdataInfo(UserData, 16);
                AvgList.removeFirst();
            }
            SampleList.removeFirst();
        }
    }
    for (int i = 0; i < impacts; ++i)
        emit ValueChanged();
}

// With the vehicle parked a single-axis jolt of one sample is a sensor glitch
// rather than a knock: it is replaced by the sample before it.
void CEventHandler::spikeFilter() {
    const GSENSOR_DATA& newest = SampleList.last();
    std::int16_t* counter[3] = {&sSpikeX, &sSpikeY, &sSpikeZ};
    for (int a = 0; a < 3; ++a) {
        m_sDiff[a] = std::int16_t(int(axis(newest, a)) - int(axis(AvgData, a)));
        if (std::abs(m_sDiff[a]) > kSpikeLimit) {
            ++*counter[a];
            ++sSpikeTotal;
        }
    }
    if (sPhase >= 2) {
        if (sSpikeTotal <= 1 && SampleList.size() > 6) {
            GSENSOR_DATA& target = SampleList[6];
            const GSENSOR_DATA& source = SampleList.at(5);
            if (sSpikeZ == 1) {
                cDebug(33, " Z--COPY !!!");
                target.Z = source.Z;
                sSpikeZ = 0;
            }
            if (sSpikeY == 1) {
                cDebug(33, " Y--COPY !!!");
                target.Y = source.Y;
                sSpikeY = 0;
            }
            if (sSpikeX == 1) {
                cDebug(33, " X--COPY !!!");
                target.X = source.X;
                sSpikeX = 0;
            }
        }
        for (std::int16_t* c : counter) {
            if (*c != sPhase)
                *c = 0;
        }
        sSpikeTotal = 0;
    }
    if (++sPhase > 3)
        sPhase = 0;
}
