#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

#include <sys/shm.h>

class QFile;

// The system log: one 27-byte record per start-up and per power-off reason in
// two files on the SD card that take turns, 1000 records each. Also the
// event-count and power-off marker files, the ACC state the launcher leaves in
// shared memory at start-up, and the process-wide state flags.
class CLog {
public:
    CLog();
    ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    void CheckLogFile();
    void InitLogFile();
    void SaveLogFile(const char* tag);
    void WriteLog(const char* tag);
    int ChangeLogFile(int file);
    int SaveEVTCntFile();
    void SavePoweroffLogFile(const char* reason);
    int GetSmAccStatus();
    int SaveFirstBootFile();

    // The record text for a six-character tag at a local time, 27 bytes.
    static QByteArray RecordText(const char* tag, const QDateTime& time);

    bool bACC;
    bool bSavedACC;
    bool bFrontHD;
    int nRearAdc;
    int nGpsAdc;
    int nTempAdc;
    int nGSensorDelay;
    bool bGPSFix;
    bool bGPSTimeSync;
    int m_nEvtFileNum;
    bool bDebugMode;
    bool bRecordStopped;
    bool bGPSDevice;
    QFile* pLogF1;
    QFile* pLogF2;
    int m_nFileMask;
    int m_nFullMask;
    int m_nShmId;
    int m_nSmAcc;
    char* m_pShmData;
    shmid_ds m_ShmStat;
    QDateTime m_LogTime;
    QString m_strLogLine;
    int m_nChangeResult;
    qint64 m_nCount1;
    qint64 m_nCount2;
    qint64 m_nCountChange;
    QElapsedTimer m_CheckTimer;
    QElapsedTimer m_ChangeTimer;
    QElapsedTimer m_WriteTimer;
};

extern CLog g_Log;
