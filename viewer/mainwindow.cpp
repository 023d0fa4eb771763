/*
 * Ties the list of recordings, the player and the views together in the main window. Opening a
 * folder or files fills the list; playEntry() then opens a recording, finds the drive it belongs
 * to and has the data worker read the drive's samples. The player's signals lead to
 * showPictures(), while finished reads come back through onDataTrack() and go on to the graph and
 * the track. m_current and m_drive hold places in the list, so forgetPlayList() has to run before
 * the list is replaced. Player, graph and slider count time from the start of the file, the track
 * from the start of the drive.
 */
#include "mainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QSaveFile>
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>

#include <quenor/reader.h>

#include "cardactions.h"
#include "filelist.h"
#include "fileworker.h"
#include "graphview.h"
#include "playercore.h"
#include "seekbar.h"
#include "trackview.h"
#include "videoview.h"

namespace {

// A G-sensor range this hard is marked as an impact on the graph.
constexpr double kImpactG = 1.0;
constexpr double kSeekStepSecs = 5.0;
// The constructor picks the normal speed by its place here, so a new value before 1.0 has to move
// that index too.
const double kSpeeds[] = {0.25, 0.5, 1.0, 1.5, 2.0, 4.0};

// Minutes, seconds and tenths, with the tenths cut and not rounded: 125.37 gives 2:05.3. Minutes
// run on past 59, as there is no field for hours.
QString clock(double secs) {
    const int s = int(std::max(0.0, secs));
    return QStringLiteral("%1:%2.%3")
        .arg(s / 60)
        .arg(s % 60, 2, 10, QLatin1Char('0'))
        .arg(int((secs - s) * 10) % 10);
}

// The media library's one-line reasons in the window's language: fixed texts
// as they stand, those that name a file or a time by their pattern.
QString inLanguage(const std::string& error) {
    // The macro leaves the text as it is and marks it for the translation tools, in the same
    // context that tr() looks in below. The comparison is for the whole text, so these must match
    // the library's wording letter by letter.
    static const char* const fixed[] = {
        QT_TRANSLATE_NOOP("CViewerWindow", "the span is empty or negative"),
        QT_TRANSLATE_NOOP("CViewerWindow", "no camera chosen"),
        QT_TRANSLATE_NOOP("CViewerWindow", "the file has no rear camera"),
        QT_TRANSLATE_NOOP("CViewerWindow", "the file has no pictures"),
        QT_TRANSLATE_NOOP("CViewerWindow", "no pictures in the span"),
    };
    const QString text = QString::fromStdString(error);
    for (const char* f : fixed)
        if (text == QLatin1String(f))
            return CViewerWindow::tr(f);
    // The patterns are built once, on the first call. Their captures are the name or the times,
    // which go into the translated sentence in place of %1 and %2.
    static const QRegularExpression exists(QStringLiteral("^(.*) exists already$"));
    static const QRegularExpression late(
        QStringLiteral("^the span begins at ([0-9.]+) s, after the end of the file \\(([0-9.]+) s\\)$"));
    static const QRegularExpression unreadable(QStringLiteral("^cannot open (.*)$"));
    if (const auto m = exists.match(text); m.hasMatch())
        return CViewerWindow::tr("%1 exists already").arg(m.captured(1));
    if (const auto m = late.match(text); m.hasMatch())
        return CViewerWindow::tr("The span begins at %1 s, after the end of the file (%2 s)")
            .arg(m.captured(1), m.captured(2));
    if (const auto m = unreadable.match(text); m.hasMatch())
        return CViewerWindow::tr("%1 cannot be opened").arg(m.captured(1));
    // A reason not known here is shown as the library gave it, so that it is not lost.
    return text;
}

// QSaveFile writes to a temporary file and puts it in place at commit(). When opening or writing
// fails, commit() is not reached and a file already at the path stays as it was.
bool writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

} // namespace

// Lets the shared pointer travel inside a QVariant, from the data worker's job to the handler of
// done(). It has to stand before the first fromValue() or value() with this type.
Q_DECLARE_METATYPE(std::shared_ptr<const quenor::files::DataTrack>)

CViewerWindow::CViewerWindow(QWidget* parent)
    : QMainWindow(parent), m_list(new CFileList), m_filter(new QComboBox), m_video(new CVideoView),
      m_player(new CPlayerCore(this)), m_graph(new CGraphView), m_track(new CTrackView),
      m_slider(new CSeekBar), m_progress(new QLabel),
      m_dataWorker(new CFileWorker(
          [](const QString& path) {
              // This runs on the worker's thread and uses nothing of the window. A shared pointer
              // to const data is handed over, so the samples are not copied again on their way to
              // the window.
              return QVariant::fromValue(std::shared_ptr<const quenor::files::DataTrack>(
                  std::make_shared<quenor::files::DataTrack>(quenor::files::readDataTrack(path.toStdString()))));
          },
          this)),
      m_time(new QLabel), m_info(new QLabel), m_speed(new QComboBox),
      m_layout(new QComboBox), m_play(new QToolButton), m_prev(new QToolButton), m_next(new QToolButton),
      m_stepBack(new QToolButton), m_stepForward(new QToolButton), m_marks(new QLabel),
      m_tabs(new QTabWidget) {
    setAcceptDrops(true);
    if (qEnvironmentVariableIsSet("DASHCAM_VIEWER_AUDIO_SINK"))
        m_player->setSoundOutput(qEnvironmentVariable("DASHCAM_VIEWER_AUDIO_SINK"));

    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(m_filter);
    leftLayout->addWidget(m_list);

    auto* controls = new QHBoxLayout;
    for (QToolButton* b : {m_prev, m_stepBack, m_play, m_stepForward, m_next})
        controls->addWidget(b);
    controls->addWidget(m_time);
    controls->addStretch(1);
    controls->addWidget(m_speed);
    controls->addWidget(m_layout);
    for (double s : kSpeeds)
        m_speed->addItem(QStringLiteral("%1×").arg(s), s);
    // Index 2 is 1.0 in kSpeeds. The box's signal is not connected yet, so the player is not told
    // of this choice.
    m_speed->setCurrentIndex(2);

    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(m_video, 3);
    rightLayout->addWidget(m_slider);
    rightLayout->addLayout(controls);
    // The span marked, and the date, time and speed of the pictures shown.
    auto* under = new QHBoxLayout;
    under->addWidget(m_marks);
    under->addStretch(1);
    under->addWidget(m_info);
    rightLayout->addLayout(under);
    m_tabs->addTab(m_graph, QString());
    m_tabs->addTab(m_track, QString());
    rightLayout->addWidget(m_tabs, 2);

    auto* split = new QSplitter;
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    split->setSizes({560, 720});
    setCentralWidget(split);
    // As large as the screen allows at any scale, up to the size the layout is made for.
    const QRect screenRoom = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 860);
    // A room of 1024 by 768 gives 972 by 729, while one of 1920 by 1080 gives the full 1280 by
    // 860.
    resize(std::min(1280, screenRoom.width() * 19 / 20), std::min(860, screenRoom.height() * 19 / 20));
    // Room for the longest usual text, so that the buttons do not shift as the digits change.
    m_time->setMinimumWidth(m_time->fontMetrics().horizontalAdvance(QStringLiteral("00:00.0 / 00:00.0")));
    statusBar()->addPermanentWidget(m_progress);
    // One rebuild of the track serves the files that come in within 150 ms, instead of one rebuild
    // for each file.
    m_trackTimer.setSingleShot(true);
    m_trackTimer.setInterval(150);
    connect(&m_trackTimer, &QTimer::timeout, this, &CViewerWindow::rebuildTrack);
    connect(m_dataWorker, &CFileWorker::done, this, [this](const QString& path, const QVariant& result) {
        onDataTrack(path, result.value<std::shared_ptr<const quenor::files::DataTrack>>());
    });
    connect(m_list, &CFileList::entryWalked, this, &CViewerWindow::onWalked);

    m_slider->setRange(0, 0);
    // While the handle is held, updateTime() leaves the slider alone; otherwise playing on would
    // pull it from under the mouse.
    connect(m_slider, &QSlider::sliderPressed, this, [this] { m_sliderHeld = true; });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { m_sliderHeld = false; });
    // A slider emits sliderMoved while its handle is held down, not for the setValue() in
    // updateTime(), so showing the position does not cause a seek.
    connect(m_slider, &QSlider::sliderMoved, this, [this](int ms) { m_player->seek(ms / 1000.0); });
    connect(m_play, &QToolButton::clicked, m_player, &CPlayerCore::togglePlay);
    connect(m_stepBack, &QToolButton::clicked, m_player, &CPlayerCore::stepBackward);
    connect(m_stepForward, &QToolButton::clicked, m_player, &CPlayerCore::stepForward);
    connect(m_prev, &QToolButton::clicked, this, &CViewerWindow::previousFile);
    connect(m_next, &QToolButton::clicked, this, &CViewerWindow::nextFile);
    connect(m_speed, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int i) { m_player->setSpeed(m_speed->itemData(i).toDouble()); });
    // The index is cast straight to the layout, so the items filled in by retranslate() must keep
    // the order of CVideoView::Layout. An empty box has index -1, hence the lower bound.
    connect(m_layout, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int i) { m_video->setLayoutMode(CVideoView::Layout(std::max(0, i))); });
    // Here too the order of the items in retranslate() has to be that of the enum,
    // CFileList::Filter.
    connect(m_filter, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int i) { m_list->setFilter(CFileList::Filter(i)); });
    connect(m_player, &CPlayerCore::picturesChanged, this, &CViewerWindow::showPictures);
    // The texts of the play button and its menu action depend on whether the player runs, and
    // retranslate() sets them.
    connect(m_player, &CPlayerCore::playingChanged, this, [this] { retranslate(); });
    connect(m_player, &CPlayerCore::ended, this, &CViewerWindow::onEnded);
    connect(m_list, &CFileList::entryActivated, this, &CViewerWindow::playEntry);
    // The graph's times are within the file and go to the player directly. The track's times count
    // from the start of the drive, so seekDrive() first has to find the file.
    connect(m_graph, &CGraphView::seekRequested, m_player, &CPlayerCore::seek);
    connect(m_track, &CTrackView::seekRequested, this, &CViewerWindow::seekDrive);

    // retranslate() writes to the menus and actions, so they have to be made before it is called.
    buildMenus();
    retranslate();
}

CViewerWindow::~CViewerWindow() {
    // The worker is a child of the window and is deleted by the base class, after the window's own
    // members are gone. It is stopped here, while they still exist.
    m_dataWorker->stop();
}

// Actions are made with empty texts, because retranslate() fills them in now and again at a change
// of language. Shortcuts do not depend on the language and are set here once.
void CViewerWindow::buildMenus() {
    m_fileMenu = menuBar()->addMenu(QString());
    m_openFolder = m_fileMenu->addAction(QString(), this, &CViewerWindow::askOpenFolder, QKeySequence::Open);
    m_openFiles = m_fileMenu->addAction(QString(), this, &CViewerWindow::askOpenFiles);
    m_fileMenu->addSeparator();
    m_saveMp4 = m_fileMenu->addAction(QString(), this, &CViewerWindow::askSaveMp4, QKeySequence::Save);
    // The same save as askSaveMp4(), with `rear` false so that the front camera alone is written.
    m_saveMp4Front = m_fileMenu->addAction(QString(), this, [this] {
        bool replace = false;
        const QString out = askSaveMp4Path(m_saveMp4Front->text(), replace);
        QString error;
        if (!out.isEmpty() && !saveMp4(out, false, &error, replace))
            reportError(tr("The span could not be saved as MP4."), error);
    });
    m_saveStill = m_fileMenu->addAction(QString(), this, &CViewerWindow::askSaveStill);
    m_saveGpx = m_fileMenu->addAction(QString(), this, &CViewerWindow::askSaveGpx);
    m_saveCsv = m_fileMenu->addAction(QString(), this, &CViewerWindow::askSaveCsv);
    m_fileMenu->addSeparator();
    auto protectSelected = [this](bool move) {
        QString error;
        for (int i : m_list->selectedEntries())
            if (!protectEntry(i, move, &error)) {
                reportError(tr("The recording could not be protected."), error);
                return;
            }
    };
    // The lambda is copied into the action, as the local one is gone by the time the action is
    // triggered.
    m_protect = m_fileMenu->addAction(QString(), this, [protectSelected] { protectSelected(true); });
    m_copyProtect = m_fileMenu->addAction(QString(), this, [protectSelected] { protectSelected(false); });
    m_delete = m_fileMenu->addAction(QString(), this, &CViewerWindow::askDelete, QKeySequence::Delete);
    m_backupSelected = m_fileMenu->addAction(QString(), this, [this] { askBackUp(false); });
    m_backupAll = m_fileMenu->addAction(QString(), this, [this] { askBackUp(true); });
    m_fileMenu->addSeparator();
    m_tiles = m_fileMenu->addAction(QString(), this, &CViewerWindow::askTileFolder);
    m_tileFile = m_fileMenu->addAction(QString(), this, &CViewerWindow::askTileFile);
    m_fileMenu->addSeparator();
    m_quit = m_fileMenu->addAction(QString(), this, &QWidget::close, QKeySequence::Quit);

    m_playMenu = menuBar()->addMenu(QString());
    m_playPause = m_playMenu->addAction(QString(), m_player, &CPlayerCore::togglePlay, Qt::Key_Space);
    m_back = m_playMenu->addAction(
        QString(), this, [this] { m_player->seek(m_player->positionSecs() - kSeekStepSecs); }, Qt::Key_Left);
    m_forward = m_playMenu->addAction(
        QString(), this, [this] { m_player->seek(m_player->positionSecs() + kSeekStepSecs); }, Qt::Key_Right);
    m_frameBack = m_playMenu->addAction(QString(), m_player, &CPlayerCore::stepBackward, Qt::Key_Comma);
    m_frameForward = m_playMenu->addAction(QString(), m_player, &CPlayerCore::stepForward, Qt::Key_Period);
    m_prevFile = m_playMenu->addAction(QString(), this, &CViewerWindow::previousFile, Qt::Key_PageUp);
    m_nextFile = m_playMenu->addAction(QString(), this, &CViewerWindow::nextFile, Qt::Key_PageDown);
    m_playMenu->addSeparator();
    m_markStart = m_playMenu->addAction(
        QString(), this,
        [this] {
            // The label with the span is written by retranslate(), so it has to follow the new
            // mark.
            setStartMark(m_player->positionSecs());
            retranslate();
        },
        Qt::Key_I);
    m_markEnd = m_playMenu->addAction(
        QString(), this,
        [this] {
            setEndMark(m_player->positionSecs());
            retranslate();
        },
        Qt::Key_O);

    m_viewMenu = menuBar()->addMenu(QString());
    m_swap = m_viewMenu->addAction(
        QString(), this, [this] { m_video->setSwapped(!m_video->swapped()); }, Qt::Key_S);
    m_viewMenu->addSeparator();
    m_kmh = m_viewMenu->addAction(QString(), this, [this] { setSpeedInMph(false); });
    m_mphAction = m_viewMenu->addAction(QString(), this, [this] { setSpeedInMph(true); });
    // A click on a checkable action flips its tick before the handler runs. retranslate() then
    // sets both ticks from m_mph, so choosing the unit already in use leaves its tick on.
    m_kmh->setCheckable(true);
    m_mphAction->setCheckable(true);

    m_languageMenu = menuBar()->addMenu(QString());
    // The languages are named in their own script and not translated, so that they can be found
    // whatever language is shown.
    m_english = m_languageMenu->addAction(QStringLiteral("English"), this,
                                          [this] { setLanguage(QStringLiteral("en")); });
    m_korean = m_languageMenu->addAction(QStringLiteral("한국어"), this,
                                         [this] { setLanguage(QStringLiteral("ko")); });
    m_english->setCheckable(true);
    m_korean->setCheckable(true);
    // The shortcuts work wherever the focus is in the window.
    for (QAction* a : m_playMenu->actions())
        a->setShortcutContext(Qt::WindowShortcut);
}

// Besides the texts this brings the ticks, the play and pause labels, the span, the progress and
// the time up to date. It is therefore called after a change of such state too, not just of the
// language, and must be harmless to repeat.
void CViewerWindow::retranslate() {
    setWindowTitle(tr("Dash camera viewer"));
    m_fileMenu->setTitle(tr("&File"));
    m_openFolder->setText(tr("Open card folder…"));
    m_openFiles->setText(tr("Open files…"));
    m_saveMp4->setText(tr("Save span as MP4 (both cameras)…"));
    m_saveMp4Front->setText(tr("Save span as MP4 (front camera)…"));
    m_saveStill->setText(tr("Save picture as PNG…"));
    m_saveGpx->setText(tr("Save track as GPX…"));
    m_saveCsv->setText(tr("Save G-sensor as CSV…"));
    m_tiles->setText(tr("Map tile folder…"));
    m_tileFile->setText(tr("Map tiles from an MBTiles file…"));
    m_protect->setText(tr("Protect (move to EVENT)"));
    m_copyProtect->setText(tr("Protect a copy (copy to EVENT)"));
    m_delete->setText(tr("Delete…"));
    m_backupSelected->setText(tr("Back up the selected recordings…"));
    m_backupAll->setText(tr("Back up all recordings…"));
    m_quit->setText(tr("Quit"));
    m_playMenu->setTitle(tr("&Play"));
    m_playPause->setText(m_player->isPlaying() ? tr("Pause") : tr("Play"));
    m_back->setText(tr("Back 5 seconds"));
    m_forward->setText(tr("Forward 5 seconds"));
    m_frameBack->setText(tr("Previous frame"));
    m_frameForward->setText(tr("Next frame"));
    m_prevFile->setText(tr("Previous file"));
    m_nextFile->setText(tr("Next file"));
    m_markStart->setText(tr("Mark span start"));
    m_markEnd->setText(tr("Mark span end"));
    m_viewMenu->setTitle(tr("&View"));
    m_swap->setText(tr("Swap cameras"));
    m_kmh->setText(tr("Speed in km/h"));
    m_mphAction->setText(tr("Speed in mph"));
    m_kmh->setChecked(!m_mph);
    m_mphAction->setChecked(m_mph);
    m_languageMenu->setTitle(tr("&Language"));
    m_english->setChecked(m_language == QLatin1String("en"));
    m_korean->setChecked(m_language == QLatin1String("ko"));

    m_play->setText(m_player->isPlaying() ? tr("Pause") : tr("Play"));
    m_prev->setText(tr("Previous"));
    m_next->setText(tr("Next"));
    m_stepBack->setText(tr("◀|"));
    m_stepForward->setText(tr("|▶"));
    m_stepBack->setToolTip(tr("Previous frame"));
    m_stepForward->setToolTip(tr("Next frame"));
    m_speed->setToolTip(tr("Speed"));
    // The items are texts and have to be made anew for the language. The choice is kept by its
    // index and the signals are blocked, or clearing and refilling the box would switch the
    // layout. On the first call the index is -1 and becomes 0.
    const int layout = m_layout->currentIndex();
    m_layout->blockSignals(true);
    m_layout->clear();
    m_layout->addItems({tr("Side by side"), tr("Inset"), tr("Front only"), tr("Rear only")});
    m_layout->setCurrentIndex(std::max(0, layout));
    m_layout->blockSignals(false);
    // Blocked for the same reason as the layout: clear() would signal -1, which the handler casts
    // to a filter without a lower bound.
    const int filter = m_filter->currentIndex();
    m_filter->blockSignals(true);
    m_filter->clear();
    m_filter->addItems({tr("All recordings"), tr("Continuous"), tr("Event"), tr("Parking motion")});
    m_filter->setCurrentIndex(std::max(0, filter));
    m_filter->blockSignals(false);
    m_tabs->setTabText(0, tr("G-sensor and speed"));
    m_tabs->setTabText(1, tr("Track"));
    // A negative mark means not set, and the span then runs from the file's start or to its end.
    m_marks->setText(tr("Span: %1 – %2")
                         .arg(m_markFrom >= 0 ? clock(m_markFrom) : tr("start"),
                              m_markTo >= 0 ? clock(m_markTo) : tr("end")));
    showProgress();
    updateTime();
}

// The built-in translations live in a resource of the static library.
static void initTranslations() {
    // A resource in a static library can be dropped by the linker when nothing refers to it, and
    // this macro makes the reference. It may not be used inside a namespace, hence a function of
    // its own out here.
    Q_INIT_RESOURCE(translations);
}

void CViewerWindow::setLanguage(const QString& language) {
    initTranslations();
    // Both translators go first, as loading replaces what they hold. English needs none, since the
    // texts in the code are English.
    qApp->removeTranslator(&m_translator);
    qApp->removeTranslator(&m_qtTranslator);
    // English until the Korean texts have really loaded, so that the tick in the menu shows the
    // language in use even when loading fails.
    m_language = QStringLiteral("en");
    // Dates in the list follow the language.
    QLocale::setDefault(language == QLatin1String("ko") ? QLocale(QLocale::Korean, QLocale::SouthKorea)
                                                        : QLocale::system());
    if (language == QLatin1String("ko") &&
        m_translator.load(QStringLiteral(":/translations/dashcam-viewer_ko.qm"))) {
        qApp->installTranslator(&m_translator);
        // These are the texts of Qt's own dialogs. Without them the window is still Korean and
        // only those texts stay as they are.
        if (m_qtTranslator.load(QStringLiteral("qtbase_ko"), QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
            qApp->installTranslator(&m_qtTranslator);
        m_language = language;
    }
    // The ticks follow m_language, which is set after the translators are installed, so a language
    // event may have come too early for them.
    retranslate();
}

// Installing or removing a translator makes Qt send this event to the windows.
void CViewerWindow::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QMainWindow::changeEvent(e);
}

// The text is kept as well, because the status bar shows it as a temporary message that others,
// such as a menu's status tips, can replace.
void CViewerWindow::report(const QString& message) {
    m_lastMessage = message;
    statusBar()->showMessage(message);
}

// The message goes to the status bar first, so it is there even without a dialog. The dialog runs
// an event loop of its own until it is closed, so other handlers can run before this returns.
void CViewerWindow::reportError(const QString& what, const QString& detail) {
    report(detail.isEmpty() ? what : what + QLatin1Char(' ') + detail);
    // Tests and scripts run without anyone to close a dialog.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    QMessageBox box(QMessageBox::Warning, windowTitle(), what, QMessageBox::Ok, this);
    box.setInformativeText(detail);
    box.exec();
}

QString CViewerWindow::statusMessage() const {
    return m_lastMessage;
}

// Call this before the list gets new entries. It ends with showPictures(), which looks up
// m_current in the list; that is why the indexes are set to -1 before it.
void CViewerWindow::forgetPlayList() {
    // The drive and the current file are places in the list being replaced.
    m_player->close();
    m_dataWorker->stop();
    m_data.clear();
    m_walks.clear();
    m_drive.clear();
    m_driveIndex = m_current = -1;
    m_track->setTrack({});
    m_graph->setData({}, 0, {});
    m_slider->setMarks({});
    m_progress->clear();
    showPictures();
}

// The source is kept for reloadList(): either the folder or the files are remembered and the other
// is cleared.
void CViewerWindow::openFolder(const QString& folder) {
    m_sourceFolder = folder;
    m_sourceFiles.clear();
    forgetPlayList();
    m_list->setEntries(scanFolder(folder));
    report(tr("%n recording(s) in %1", nullptr, m_list->entries().size()).arg(folder));
}

void CViewerWindow::openFiles(const QStringList& files) {
    m_sourceFolder.clear();
    m_sourceFiles = files;
    forgetPlayList();
    m_list->setEntries(describeFiles(files));
    report(tr("%n recording(s)", nullptr, m_list->entries().size()));
    // The first of the files given that plays is shown and played at once.
    const QVector<RecordingEntry>& entries = m_list->entries();
    // The outer loop goes by the order in which the files were given, which need not be the
    // list's. A file that fails to open does not end the search, and the next one is tried.
    for (const QString& f : files)
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i].path == f && entries[i].playable() && playEntry(i)) {
                m_player->play();
                return;
            }
}

// Opens the recording but does not start it; callers that want it to run call play() afterwards.
// False comes back for an index outside the list, an entry with a fault or a file the player
// cannot open.
bool CViewerWindow::playEntry(int index) {
    const QVector<RecordingEntry>& entries = m_list->entries();
    if (index < 0 || index >= entries.size())
        return false;
    const RecordingEntry& e = entries[index];
    // A fault found when the list was made serves as the error at once, and the player is then not
    // asked to open the file.
    QString error = e.fault;
    if (error.isEmpty() && m_player->open(e.path, &error)) {
        // A file without an index of its own plays from a walk of its chunks.
        const auto walk = m_walks.constFind(e.path);
        if (walk != m_walks.constEnd())
            m_player->useIndex(*walk);
        else if (e.integrity != Integrity::Whole && e.integrity != Integrity::Damaged)
            m_list->walkFirst(index); // not walked yet, or its walk no longer kept
        // Set before the calls below, as loadDriveTrack() puts this file first in the queue and
        // loadFileData() reads the entry at this place.
        m_current = index;
        // A file of the drive already shown keeps the drive and its track. For another one the
        // drive is worked out anew, and m_driveIndex must be right before loadDriveTrack(),
        // because rebuilding the track asks for the position in the drive.
        if (m_drive.indexOf(index) < 0) {
            m_drive = driveOf(entries, index);
            m_driveIndex = int(m_drive.indexOf(index));
            loadDriveTrack();
        }
        m_driveIndex = int(m_drive.indexOf(index));
        // The marks are times within a file and mean nothing in the next one.
        m_markFrom = m_markTo = -1;
        m_list->select(index);
        loadFileData();
        showPictures();
        retranslate();
        report(entryReport(e));
        return true;
    }
    report(tr("%1 cannot be played: %2").arg(QFileInfo(e.path).fileName(), error));
    return false;
}

QStringList CViewerWindow::driveFiles() const {
    QStringList files;
    for (int i : m_drive)
        files << m_list->entries()[i].path;
    return files;
}

// The sum of the files before this one: with lengths of 60, 60 and 45 s, index 2 starts at 120 s.
// An index of -1 gives 0. rebuildTrack() adds up the same lengths, so the track and the position
// on it agree.
double CViewerWindow::offsetOf(int driveIndex) const {
    double offset = 0;
    for (int i = 0; i < driveIndex && i < m_drive.size(); ++i)
        offset += m_list->entries()[m_drive[i]].durationSecs;
    return offset;
}

double CViewerWindow::drivePositionSecs() const {
    return offsetOf(m_driveIndex) + m_player->positionSecs();
}

// With files of 60, 60 and 45 s, 70 s is in the second file and becomes 10 s there. Exactly 60 s
// belongs to the second file too. A time past the end stays with the last file.
bool CViewerWindow::seekDrive(double secs) {
    if (m_drive.isEmpty())
        return false;
    int i = 0;
    while (i + 1 < m_drive.size() && secs >= offsetOf(i + 1))
        ++i;
    // Opening a file clears the span's marks, so it is left out when the time is in the current
    // one.
    if (i != m_driveIndex && !playEntry(m_drive[i]))
        return false;
    return m_player->seek(secs - offsetOf(i));
}

bool CViewerWindow::nextFile() {
    const QVector<RecordingEntry>& entries = m_list->entries();
    // Within a drive the next file in time; otherwise the next older one in the list.
    if (m_driveIndex >= 0 && m_driveIndex + 1 < m_drive.size())
        return playEntry(m_drive[m_driveIndex + 1]);
    // With no current file m_current is -1 and the search begins at the first entry. Entries that
    // cannot play are passed over.
    for (int i = m_current + 1; i < entries.size(); ++i)
        if (entries[i].playable())
            return playEntry(i);
    return false;
}

// The mirror of nextFile(): back within the drive first, then up the list from its current place.
// With no current file the loop ends at once and the result is false.
bool CViewerWindow::previousFile() {
    const QVector<RecordingEntry>& entries = m_list->entries();
    if (m_driveIndex > 0)
        return playEntry(m_drive[m_driveIndex - 1]);
    for (int i = m_current - 1; i >= 0; --i)
        if (entries[i].playable())
            return playEntry(i);
    return false;
}

// Unlike nextFile() this does not go on to another drive. playEntry() does not start the file,
// hence the call to play().
void CViewerWindow::onEnded() {
    // A drive plays on into its next file.
    if (m_driveIndex >= 0 && m_driveIndex + 1 < m_drive.size() && playEntry(m_drive[m_driveIndex + 1]))
        m_player->play();
}

// Brings the views in line with the player. The graph gets the time within the file, the track the
// time within the drive.
void CViewerWindow::showPictures() {
    m_video->setPictures(m_player->frontPicture(), m_player->rearPicture());
    m_graph->setPositionSecs(m_player->positionSecs());
    m_track->setPositionSecs(drivePositionSecs());
    updateTime();
}

void CViewerWindow::updateTime() {
    if (!m_sliderHeld) {
        // The range comes before the value, since a slider limits a value to its present range.
        // Both are in milliseconds, as a slider counts in whole numbers.
        m_slider->setRange(0, int(m_player->durationSecs() * 1000));
        m_slider->setValue(int(m_player->positionSecs() * 1000));
    }
    m_time->setText(
        QStringLiteral("%1 / %2").arg(clock(m_player->positionSecs()), clock(m_player->durationSecs())));
    m_info->setText(pictureInfo());
}

QString CViewerWindow::entryReport(const RecordingEntry& e) const {
    const QString status = CFileList::statusText(e);
    const QString name = QFileInfo(e.path).fileName();
    return status.isEmpty() ? name : tr("%1: %2").arg(name, status);
}

void CViewerWindow::onWalked(int index, std::shared_ptr<const quenor::files::ChunkIndex> walk) {
    // No walk, or one the file does not need, leaves the playing as it is.
    if (!walk || !walk->needed())
        return;
    const RecordingEntry& e = m_list->entries()[index];
    // Kept by path so that playEntry() can use it when this file is opened later, even if another
    // is playing now.
    m_walks.insert(e.path, walk);
    // A walk can end after the user has moved on, so the place in the list and the file in the
    // player must both match.
    if (index != m_current || m_player->path() != e.path)
        return;
    m_player->useIndex(walk);
    // The player's duration may differ with the index in use, and the graph's time axis is drawn
    // from it.
    loadFileData();
    if (m_drive.size() > 1)
        m_trackTimer.start();
    showPictures();
    report(entryReport(e));
}

// Counts within the present drive alone, since m_data also keeps files of drives shown before.
// contains() adds 0 or 1.
int CViewerWindow::driveDataLoaded() const {
    int n = 0;
    for (int i : m_drive)
        n += m_data.contains(m_list->entries()[i].path);
    return n;
}

void CViewerWindow::onDataTrack(const QString& path, std::shared_ptr<const quenor::files::DataTrack> track) {
    if (!track)
        return;
    // Kept even when the drive has been left meanwhile, so that coming back to it needs no second
    // read.
    m_data.insert(path, track);
    // The graph was left empty by the first loadFileData() and is filled by this second call.
    if (m_current >= 0 && m_list->entries()[m_current].path == path)
        loadFileData();
    // Gathered a few at a time while they come in; the last one at once.
    if (driveDataLoaded() == m_drive.size()) {
        m_trackTimer.stop();
        rebuildTrack();
    } else if (!m_trackTimer.isActive()) {
        // The timer is not started again while it runs, so a steady flow of files cannot put the
        // rebuild off.
        m_trackTimer.start();
    }
}

// Needs a valid m_current. For a file not read yet it empties the graph and asks the worker;
// onDataTrack() calls it again when the data is there, and that time it draws.
void CViewerWindow::loadFileData() {
    const QVector<RecordingEntry>& entries = m_list->entries();
    const RecordingEntry& e = entries[m_current];
    const auto found = m_data.constFind(e.path);
    if (found == m_data.constEnd()) {
        // Read on the worker, before the rest of the drive.
        m_graph->setData({}, m_player->durationSecs(), {});
        m_slider->setMarks({});
        m_dataWorker->prepend(e.path);
        return;
    }
    const quenor::files::DataTrack& fileData = **found;
    QVector<EventMark> marks = impactsOf(fileData.gsensor, kImpactG);
    // Event clips started while this file was recorded (an impact or the button).
    for (const RecordingEntry& other : entries)
        if (other.kind == RecordingKind::Event && e.kind != RecordingKind::Event) {
            // In a file begun at 10:00:00 and 60 s long, a clip begun at 10:00:20 is marked at 20
            // s. One begun at 10:01:00 is not marked here, as 60 is no longer inside.
            const double at = double(e.start.msecsTo(other.start)) / 1000.0;
            if (at >= 0 && at < e.durationSecs)
                marks.push_back({at, false});
        }
    m_graph->setData(fileData, m_player->durationSecs(), marks);
    QVector<CSeekBar::Mark> barMarks;
    // In milliseconds, like the slider's range.
    for (const EventMark& m : marks)
        barMarks.push_back({int(m.timeSecs * 1000), m.impact});
    m_slider->setMarks(barMarks);
}

void CViewerWindow::loadDriveTrack() {
    // The drive's files are read one by one on the worker, the one playing first.
    QStringList paths;
    // Files already read, for example in an earlier visit to the drive, are not asked for again.
    for (int i : m_drive)
        if (!m_data.contains(m_list->entries()[i].path))
            paths << m_list->entries()[i].path;
    // The current file moves to the front if it was in the queue at all; one already read must not
    // get back in this way.
    if (m_current >= 0 && paths.removeAll(m_list->entries()[m_current].path) > 0)
        paths.prepend(m_list->entries()[m_current].path);
    // This replaces what was waiting, so the rest of a drive just left is not read before this
    // one.
    m_dataWorker->request(paths);
    // Shows at once what is already known. When the whole drive was read before, no result will
    // come to cause a rebuild.
    rebuildTrack();
}

// Joins the files' tracks on one time axis by moving each file's times by the lengths of those
// before it. A point 5 s into the second file, after a first one of 60 s, is at 65 s.
void CViewerWindow::rebuildTrack() {
    QVector<TrackPoint> track;
    QVector<double> events;
    double offset = 0;
    for (int i = 0; i < m_drive.size(); ++i) {
        const RecordingEntry& e = m_list->entries()[m_drive[i]];
        if (const auto fileData = m_data.value(e.path)) {
            for (const auto& g : fileData->gps)
                track.push_back({offset + g.fileSecs, g.lat, g.lon, g.speedKmh});
            for (const EventMark& m : impactsOf(fileData->gsensor, kImpactG))
                events.push_back(offset + m.timeSecs);
        }
        // Added for files without data too, or the ones after them would slide to an earlier time.
        offset += e.durationSecs;
    }
    m_track->setTrack(track);
    m_track->setEventTimes(events);
    m_track->setPositionSecs(drivePositionSecs());
    showProgress();
}

// The text is empty once the drive is complete, and also with no drive, as 0 of 0 is not less.
void CViewerWindow::showProgress() {
    const int loaded = driveDataLoaded();
    m_progress->setText(loaded < m_drive.size()
                            ? tr("Drive data: %1 of %2 files").arg(loaded).arg(m_drive.size())
                            : QString());
}

// The name carries the span, and the folder is the one above the recording's. For B/C/rec.avi with
// marks at 5 and 12.5 s it is B/rec_5.0-12.5.mp4.
QString CViewerWindow::suggestedMp4Path() const {
    if (!m_player->isOpen())
        return {};
    const QFileInfo rec(m_player->path());
    const double from = m_markFrom >= 0 ? m_markFrom : 0;
    const double to = m_markTo >= 0 ? m_markTo : m_player->durationSecs();
    const QString name = QStringLiteral("%1_%2-%3.mp4")
                             .arg(rec.completeBaseName(), QString::number(from, 'f', 1), QString::number(to, 'f', 1));
    QDir folder = rec.dir();
    folder.cdUp();
    return folder.filePath(name);
}

// An empty result means that the dialog was cancelled, and `replace` is then left as it was.
QString CViewerWindow::askSaveMp4Path(const QString& title, bool& replace) {
    QString out = QFileDialog::getSaveFileName(this, title, suggestedMp4Path(), QStringLiteral("MP4 (*.mp4)"));
    if (out.isEmpty())
        return {};
    if (!out.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive))
        out += QLatin1String(".mp4");
    // The dialog asked before a file of that name was replaced.
    replace = QFileInfo::exists(out);
    return out;
}

// Writes the marked span of the open recording, or the whole of it without marks. A failure goes
// to the status bar and, when `error` is not null, to the caller, who can show a dialog.
bool CViewerWindow::saveMp4(const QString& chosen, bool rear, QString* error, bool replace) {
    auto fail = [&](const QString& e) {
        if (error)
            *error = e;
        report(e);
        return false;
    };
    if (!m_player->isOpen())
        return fail(tr("No recording is open"));
    QString out = chosen;
    if (!out.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive))
        out += QLatin1String(".mp4");
    const QFileInfo target(out);
    // exists() follows a link and is false when its target is gone, so links are asked for
    // separately.
    const bool exists = target.exists() || target.isSymLink();
    // Even with `replace` a link, something other than a plain file, or the recording being read
    // is refused. The canonical paths are compared so that another spelling of the same file is
    // noticed.
    if (exists && (!replace || target.isSymLink() || !target.isFile() ||
                   target.canonicalFilePath() == QFileInfo(m_player->path()).canonicalFilePath()))
        return fail(tr("%1 exists already").arg(out));
    quenor::files::Mp4Span span;
    span.fromSecs = m_markFrom >= 0 ? m_markFrom : 0;
    span.toSecs = m_markTo >= 0 ? m_markTo : m_player->durationSecs();
    span.rear = rear;
    // A file replaced is written under a new name first and put in its place when whole.
    const QString writing =
        exists ? out + QStringLiteral(".part-%1").arg(QCoreApplication::applicationPid()) : out;
    std::string e;
    if (!quenor::files::exportMp4(m_player->path().toStdString(), span, writing.toStdString(), e))
        return fail(inLanguage(e));
    // The new file lies in the same folder, so this is a rename within one file system. On POSIX
    // systems rename() replaces the old file in one step, whereas QFile::rename() refuses a name
    // that exists.
    if (exists && ::rename(QFile::encodeName(writing).constData(), QFile::encodeName(out).constData()) != 0) {
        QFile::remove(writing);
        return fail(tr("Cannot save %1").arg(out));
    }
    report(tr("Saved %1").arg(out));
    return true;
}

// With no picture on view the frame is null, which counts as a failure and writes no file.
bool CViewerWindow::saveStill(const QString& out) {
    const QImage frame = m_video->currentFrame();
    const bool ok = !frame.isNull() && frame.save(out, "PNG");
    if (ok)
        report(tr("Saved %1").arg(out));
    else
        reportError(tr("Cannot save %1").arg(out), {});
    return ok;
}

bool CViewerWindow::saveGpx(const QString& out, QString* error) {
    return saveDriveData(out, true, error);
}

bool CViewerWindow::saveCsv(const QString& out, QString* error) {
    return saveDriveData(out, false, error);
}

// True means only that the save has begun. Its outcome comes later by driveDataSaved(), and for a
// failed write also by reportError(). The file names are copied into the job, so the list may
// change while it runs.
bool CViewerWindow::saveDriveData(const QString& out, bool gpx, QString* error) {
    std::vector<std::string> files;
    for (const QString& f : driveFiles())
        files.push_back(f.toStdString());
    // m_saveWorker is set while a save runs, so a second one is turned away until the first has
    // reported.
    if (files.empty() || m_saveWorker) {
        if (error)
            *error = files.empty() ? tr("No recording is open") : tr("A save is still running");
        return false;
    }
    // A drive of many files takes a while to read: on a thread, the window answering.
    m_saveWorker = new CFileWorker(
        [files, gpx](const QString& path) {
            std::string e;
            const std::string text = gpx ? quenor::files::gpxOf(files, e) : quenor::files::csvOf(files, e);
            // Written even when some records could not be read; `e` then goes along and is shown
            // beside the success.
            const bool written = writeWhole(path, QByteArray::fromStdString(text));
            // Two texts make up the result: the first is not empty when the file was written, the
            // second is the library's message.
            return QVariant(QStringList{written ? QStringLiteral("1") : QString(), QString::fromStdString(e)});
        },
        this);
    connect(m_saveWorker, &CFileWorker::done, this, [this](const QString& path, const QVariant& result) {
        const QStringList r = result.toStringList();
        const bool ok = !r.value(0).isEmpty();
        // The worker is the sender of the signal being handled, so its deletion is left to the
        // event loop. The pointer is cleared before reportError(), whose dialog may let the user
        // start another save.
        m_saveWorker->deleteLater();
        m_saveWorker = nullptr;
        m_progress->clear();
        if (ok)
            report(r.value(1).isEmpty() ? tr("Saved %1").arg(path)
                                         : tr("Saved %1 (records that could not be read: %2)").arg(path, r.value(1)));
        else
            reportError(tr("Cannot save %1").arg(path), r.value(1));
        emit driveDataSaved(ok, path);
    });
    m_progress->setText(tr("Saving %1…").arg(QFileInfo(out).fileName()));
    // The one path in this worker's queue is the file to write, not one to read; the job already
    // holds the recordings.
    m_saveWorker->request({out});
    return true;
}

// Reads the source again after a change on the disk. Playing ends with it, as the old places in
// the list no longer hold.
void CViewerWindow::reloadList() {
    forgetPlayList();
    if (!m_sourceFolder.isEmpty()) {
        m_list->setEntries(scanFolder(m_sourceFolder));
        return;
    }
    QStringList files;
    // Files that are gone, such as one just deleted, drop out of the remembered names as well.
    for (const QString& f : m_sourceFiles)
        if (QFileInfo::exists(f))
            files << f;
    m_sourceFiles = files;
    m_list->setEntries(describeFiles(files));
}

bool CViewerWindow::protectEntry(int index, bool move, QString* error) {
    if (index < 0 || index >= m_list->entries().size())
        return false;
    // A copy of the path, as the entry itself is gone once reloadList() has replaced the list.
    const QString path = m_list->entries()[index].path;
    // The player lets go of the file before it is moved; for a copy it can stay open during the
    // work.
    if (move && m_player->path() == path)
        m_player->close();
    QString e;
    const QString to = protectRecording(path, move, e);
    // An empty path is how protectRecording() tells of a failure, with the reason in `e`.
    if (to.isEmpty()) {
        if (error)
            *error = e;
        return false;
    }
    // A card folder lists EVENT as well; files given one by one list a moved one by its new name.
    if (m_sourceFolder.isEmpty() && move)
        for (QString& f : m_sourceFiles)
            if (f == path)
                f = to;
    reloadList();
    report(tr("Protected: %1").arg(QFileInfo(to).fileName()));
    return true;
}

// False with `error` left empty means that nothing was tried: a wrong index, or the user said no.
// askDelete() relies on this to show a dialog for real failures alone.
bool CViewerWindow::deleteEntry(int index, bool ask, QString* error) {
    if (index < 0 || index >= m_list->entries().size())
        return false;
    const QString path = m_list->entries()[index].path;
    // No is the default button, so that pressing Enter by habit does not delete.
    if (ask && QMessageBox::question(this, windowTitle(), tr("Delete %1 for good?").arg(QFileInfo(path).fileName()),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return false;
    // Closed before the removal, because some systems do not remove a file that is still open.
    if (m_player->path() == path)
        m_player->close();
    QFile f(path);
    if (!f.remove()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    reloadList();
    report(tr("Deleted %1").arg(QFileInfo(path).fileName()));
    return true;
}

// Starts the copying and returns; the handler of done() counts the results and reports at the end.
// One backup runs at a time, and a second call gives false while m_backupWorker is set.
bool CViewerWindow::backUp(const QVector<int>& entries, const QString& folder) {
    if (m_backupWorker || entries.isEmpty())
        return false;
    QStringList paths;
    for (int i : entries)
        if (i >= 0 && i < m_list->entries().size())
            paths << m_list->entries()[i].path;
    m_backupTotal = int(paths.size());
    m_backupDone = 0;
    m_backupFailures.clear();
    m_backupFolder = folder;
    m_backupWorker = new CFileWorker(
        [folder](const QString& path) {
            QString error;
            // An empty text stands for success, otherwise it is the line shown for this file. The
            // job has its own copy of the folder and touches nothing of the window.
            return QVariant(backUpOne(path, folder, error) ? QString() : path + QStringLiteral(": ") + error);
        },
        this);
    connect(m_backupWorker, &CFileWorker::done, this, [this](const QString&, const QVariant& result) {
        const QString failure = result.toString();
        if (failure.isEmpty())
            ++m_backupDone;
        else
            m_backupFailures.append(failure);
        // Failures count as seen too, or a backup with one bad file would not come to its end:
        // with 3 files, 2 copies and 1 failure make 3.
        const int seen = m_backupDone + int(m_backupFailures.size());
        m_progress->setText(tr("Backing up: %1 of %2").arg(seen).arg(m_backupTotal));
        if (seen < m_backupTotal)
            return;
        // As with the save, the sender is deleted later and the pointer cleared before a dialog
        // can open.
        m_backupWorker->deleteLater();
        m_backupWorker = nullptr;
        m_progress->clear();
        if (m_backupFailures.isEmpty())
            report(tr("%1 recordings backed up to %2, each copy checked").arg(m_backupDone).arg(m_backupFolder));
        else
            reportError(tr("%1 of %2 recordings could not be backed up.").arg(m_backupFailures.size()).arg(m_backupTotal),
                        m_backupFailures.join(QLatin1Char('\n')));
    });
    // Asked for after the connection is made, so that the first result finds its handler.
    m_backupWorker->request(paths);
    return true;
}

void CViewerWindow::askDelete() {
    const QVector<int> chosen = m_list->selectedEntries();
    // Deletes one recording at a time; with none or several selected nothing happens.
    if (chosen.size() == 1) {
        QString error;
        if (!deleteEntry(chosen[0], true, &error) && !error.isEmpty())
            reportError(tr("The recording could not be deleted."), error);
    }
}

void CViewerWindow::askBackUp(bool all) {
    QVector<int> chosen = m_list->selectedEntries();
    if (all) {
        chosen.clear();
        for (int i = 0; i < m_list->entries().size(); ++i)
            chosen.push_back(i);
    }
    // Checked before the dialog, so that no folder is asked for when there is nothing to copy.
    if (chosen.isEmpty())
        return;
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Back up to folder"));
    if (!folder.isEmpty())
        backUp(chosen, folder);
}

void CViewerWindow::setTileFolder(const QString& folder) {
    m_track->setTileFolder(folder);
}

// Goes through the box, whose signal sets the view, so that both show the same layout. 0 and 1 are
// the first two items filled in by retranslate().
void CViewerWindow::setInset(bool inset) {
    m_layout->setCurrentIndex(inset ? 1 : 0);
}

// The graph and the track keep the unit themselves. retranslate() sets the ticks and, by way of
// updateTime(), the speed under the pictures.
void CViewerWindow::setSpeedInMph(bool mph) {
    m_mph = mph;
    m_graph->setSpeedInMph(mph);
    m_track->setSpeedInMph(mph);
    retranslate();
}

QString CViewerWindow::pictureInfo() const {
    if (m_current < 0 || !m_player->isOpen())
        return {};
    const RecordingEntry& e = m_list->entries()[m_current];
    // The name gives the moment the file began, to the second.
    const QDateTime at = e.start.addMSecs(qint64(std::lround(m_player->positionSecs() * 1000)));
    QString text = QLocale().toString(at, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const auto fileData = m_data.value(e.path);
    QVector<TrackPoint> points;
    if (fileData)
        for (const auto& g : fileData->gps)
            points.push_back({g.fileSecs, g.lat, g.lon, g.speedKmh});
    TrackPoint here;
    // The speed is shown up to 1.5 s before the first and after the last point. With points from 2
    // to 58 s that is from 0.5 to 59.5 s; outside it the text has the date and time alone.
    if (!points.isEmpty() && m_player->positionSecs() >= points.front().timeSecs - 1.5 &&
        m_player->positionSecs() <= points.back().timeSecs + 1.5 && positionAt(points, m_player->positionSecs(), here))
        text += QStringLiteral("   ") + (m_mph ? tr("%1 mph") : tr("%1 km/h")).arg(std::lround(speedIn(here.speedKmh, m_mph)));
    return text;
}

void CViewerWindow::showTrackTab() {
    m_tabs->setCurrentWidget(m_track);
}

void CViewerWindow::askOpenFolder() {
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Open card folder"));
    if (!folder.isEmpty())
        openFolder(folder);
}

void CViewerWindow::askOpenFiles() {
    const QStringList files =
        QFileDialog::getOpenFileNames(this, tr("Open files"), QString(), tr("Recordings (*.avi *.AVI)"));
    if (!files.isEmpty())
        openFiles(files);
}

void CViewerWindow::askSaveMp4() {
    bool replace = false;
    const QString out = askSaveMp4Path(tr("Save span as MP4"), replace);
    QString error;
    if (!out.isEmpty() && !saveMp4(out, true, &error, replace))
        reportError(tr("The span could not be saved as MP4."), error);
}

void CViewerWindow::askSaveStill() {
    const QString out =
        QFileDialog::getSaveFileName(this, tr("Save picture"), QString(), QStringLiteral("PNG (*.png)"));
    if (!out.isEmpty())
        saveStill(out);
}

void CViewerWindow::askSaveGpx() {
    const QString out =
        QFileDialog::getSaveFileName(this, tr("Save track"), QString(), QStringLiteral("GPX (*.gpx)"));
    if (!out.isEmpty())
        saveGpx(out);
}

void CViewerWindow::askSaveCsv() {
    const QString out =
        QFileDialog::getSaveFileName(this, tr("Save G-sensor"), QString(), QStringLiteral("CSV (*.csv)"));
    if (!out.isEmpty())
        saveCsv(out);
}

void CViewerWindow::askTileFolder() {
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Map tile folder (z/x/y.png)"));
    if (!folder.isEmpty())
        setTileFolder(folder);
}

void CViewerWindow::askTileFile() {
    const QString file =
        QFileDialog::getOpenFileName(this, tr("Map tiles (MBTiles)"), QString(), tr("MBTiles (*.mbtiles)"));
    QString error;
    // The track view takes a tile file by the same call as a folder. A cancelled dialog gives an
    // empty name and changes nothing.
    if (!file.isEmpty() && !m_track->setTileFolder(file, &error))
        reportError(tr("The map tiles could not be read."), error);
}

// Without accepting here Qt would not send the drop. What the links point to is sorted out in
// dropEvent().
void CViewerWindow::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void CViewerWindow::dropEvent(QDropEvent* e) {
    QStringList files;
    for (const QUrl& url : e->mimeData()->urls()) {
        const QString path = url.toLocalFile();
        // The first folder among the dropped items is opened alone, and files gathered before it
        // are left out.
        if (QFileInfo(path).isDir()) {
            openFolder(path);
            return;
        }
        // A link that is not to a local file gives an empty path and is passed over.
        if (!path.isEmpty())
            files << path;
    }
    if (!files.isEmpty())
        openFiles(files);
}
