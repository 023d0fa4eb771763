#pragma once

// The viewer's window: the list of recordings on the left, the pictures with
// their controls on the right, the G-sensor graph and the track below.

#include <QHash>
#include <QMainWindow>
#include <QTimer>
#include <QTranslator>
#include <QVector>
#include <memory>

#include "recordings.h"

namespace quenor::files {
struct DataTrack;
}

class CFileList;
class CFileWorker;
class CSeekBar;
class CGraphView;
class CPlayerCore;
class CTrackView;
class CVideoView;
class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QToolButton;

class CViewerWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit CViewerWindow(QWidget* parent = nullptr);
    ~CViewerWindow() override;

    void openFolder(const QString& folder);
    void openFiles(const QStringList& files);
    // Opens entry `index` of the list; false (and a message in the status
    // line) when it does not play.
    bool playEntry(int index);
    int currentEntry() const { return m_current; }
    // The files of the drive being played and the play position on its time line.
    QStringList driveFiles() const;
    double drivePositionSecs() const;
    bool seekDrive(double secs);
    bool nextFile();
    bool previousFile();

    void setStartMark(double secs) { m_markFrom = secs; }
    void setEndMark(double secs) { m_markTo = secs; }
    // Saves the marked span; `out` without ".mp4" gets it. An existing file is
    // replaced only when `replace` says so (never the recording itself).
    bool saveMp4(const QString& out, bool rear, QString* error = nullptr, bool replace = false);
    // The name the save dialog offers: "REC_…_FROM-TO.mp4" in the parent of
    // the recording's folder.
    QString suggestedMp4Path() const;
    bool saveStill(const QString& out);
    // The drive's track as GPX, its G-sensor trace as CSV: written on a
    // thread, driveDataSaved() when done; false when it cannot start.
    bool saveGpx(const QString& out, QString* error = nullptr);
    bool saveCsv(const QString& out, QString* error = nullptr);
    // Keeps entry `index` out of the camera's loop: moved (or copied) to the
    // card's EVENT folder as an event clip. The list is read again.
    bool protectEntry(int index, bool move, QString* error = nullptr);
    // Deletes entry `index`'s file, after asking when `ask` says so.
    bool deleteEntry(int index, bool ask, QString* error = nullptr);
    // Backs the entries up into `folder` on a thread, each copy read back
    // and compared; false when one is still running.
    bool backUp(const QVector<int>& entries, const QString& folder);
    bool backingUp() const { return m_backupWorker != nullptr; }
    // Of the last backup: copies checked, and what failed.
    int backedUp() const { return m_backupDone; }
    QStringList backupFailures() const { return m_backupFailures; }
    void setTileFolder(const QString& folder);
    void setInset(bool inset);
    void setSpeedInMph(bool mph);
    // The date, time and speed of the pictures shown, as the window shows them.
    QString pictureInfo() const;
    void showTrackTab();

    // "en" or "ko".
    void setLanguage(const QString& language);
    QString language() const { return m_language; }

    CPlayerCore* player() const { return m_player; }
    CFileList* fileList() const { return m_list; }
    CVideoView* videoView() const { return m_video; }
    CGraphView* graphView() const { return m_graph; }
    CTrackView* trackView() const { return m_track; }
    CSeekBar* seekBar() const { return m_slider; }
    QString statusMessage() const;
    // Files of the drive whose GPS and G-sensor data are in, of all of them.
    int driveDataLoaded() const;

signals:
    void driveDataSaved(bool ok, const QString& out);

protected:
    void changeEvent(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void buildMenus();
    void forgetPlayList();
    // The drive's GPS track as GPX or its G-sensor trace as CSV.
    bool saveDriveData(const QString& out, bool gpx, QString* error);
    void retranslate();
    void showPictures();
    void loadFileData();
    void loadDriveTrack();
    void rebuildTrack();
    void showProgress();
    void onDataTrack(const QString& path, std::shared_ptr<const quenor::files::DataTrack> track);
    void onWalked(int index, std::shared_ptr<const quenor::files::ChunkIndex> walk);
    QString entryReport(const RecordingEntry& e) const;
    void updateTime();
    double offsetOf(int driveIndex) const;
    void onEnded();
    void askOpenFolder();
    void askOpenFiles();
    void askSaveMp4();
    void askSaveStill();
    void askSaveGpx();
    void askSaveCsv();
    void askTileFolder();
    void askTileFile();
    void askDelete();
    void askBackUp(bool all);
    void reloadList();
    void report(const QString& message);
    // A failure shown in a dialog as well as in the status line.
    void reportError(const QString& what, const QString& detail);
    QString askSaveMp4Path(const QString& title, bool& replace);

    CFileList* m_list;
    QComboBox* m_filter;
    CVideoView* m_video;
    CPlayerCore* m_player;
    CGraphView* m_graph;
    CTrackView* m_track;
    CSeekBar* m_slider;
    QLabel* m_progress;
    CFileWorker* m_dataWorker;
    QHash<QString, std::shared_ptr<const quenor::files::DataTrack>> m_data;
    QHash<QString, std::shared_ptr<const quenor::files::ChunkIndex>> m_walks; // of files that need them
    QTimer m_trackTimer; // gathers the drive's data as it comes in
    QString m_sourceFolder; // what the list shows: a card folder, or files given one by one
    QStringList m_sourceFiles;
    CFileWorker* m_backupWorker = nullptr;
    CFileWorker* m_saveWorker = nullptr; // a GPX or CSV being written
    int m_backupTotal = 0, m_backupDone = 0;
    QStringList m_backupFailures;
    QString m_backupFolder;
    QLabel* m_time;
    QLabel* m_info; // date, time and speed of the pictures shown
    bool m_mph = false;
    QComboBox* m_speed;
    QComboBox* m_layout;
    QToolButton *m_play, *m_prev, *m_next, *m_stepBack, *m_stepForward;
    QLabel* m_marks;
    QTabWidget* m_tabs;
    QMenu *m_fileMenu, *m_playMenu, *m_viewMenu, *m_languageMenu;
    QAction *m_openFolder, *m_openFiles, *m_saveMp4, *m_saveMp4Front, *m_saveStill, *m_saveGpx, *m_saveCsv,
        *m_tiles, *m_tileFile, *m_quit, *m_protect, *m_copyProtect, *m_delete, *m_backupSelected, *m_backupAll;
    QAction *m_playPause, *m_back, *m_forward, *m_frameBack, *m_frameForward, *m_prevFile, *m_nextFile,
        *m_markStart, *m_markEnd, *m_swap, *m_kmh, *m_mphAction;
    QAction *m_english, *m_korean;
    QTranslator m_translator;
    QTranslator m_qtTranslator; // Qt's own dialogs and buttons
    QString m_language = QStringLiteral("en");
    QString m_lastMessage;

    int m_current = -1;
    QVector<int> m_drive; // entry indices of the drive, in time order
    int m_driveIndex = -1;
    double m_markFrom = -1, m_markTo = -1;
    bool m_sliderHeld = false;
};
