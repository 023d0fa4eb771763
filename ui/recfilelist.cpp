/*
 * Shows the card's .avi recordings by category, five to a page, and hands a chosen one to the
 * player. A tab click or the first show scans a folder into the shared list in g_ShData; painting
 * and touches then work on indices into that list, bounded by the file count, the page start and
 * the selection. The first tap on a row selects it, and a tap on the selected row stores its index
 * for the player and asks for that screen. Ten seconds without input close the widget, and closing
 * asks for the preview.
 */
#include "ui/recfilelist.h"
#include "ui_recfilelist.h"

#include "base/boardroot.h"
#include "base/trace.h"
#include "board/system.h"
#include "config/cardlayout.h"
#include "config/log.h"
#include "media/shareddata.h"

#include <QButtonGroup>
#include <QDirIterator>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace {

// Painting and touch handling rest on five rows of 50 pixels from y 65, with literal coordinates
// in both, so a new row count means changing those too.
constexpr int kRowsPerPage = 5;
constexpr int kInactivityMs = 10000;
constexpr int kPlayerScreen = 3;
constexpr int kPreviewScreen = 4;

// A category's position in the table is also its tab's button id, so the table order must match
// the ids given in the constructor.
struct Category {
    const char* folder;
    const char* pressed;
    const char* normal;
};

// Folder and tab pictures of categories 0 (continuous), 1 (event), 2 (parking).
const Category kCategories[3] = {
    {cardlayout::kDrivingFolder,
     "#AllTimeBtn { border-image: url(:/FileList/vidoe_playerlist_all_press.png); }",
     "#AllTimeBtn { border-image: url(:/FileList/vidoe_playerlist_all_nor.png); }"},
    {cardlayout::kEventFolder,
     "#EventBtn { border-image: url(:/FileList/vidoe_playerlist_event_press.png); }",
     "#EventBtn { border-image: url(:/FileList/vidoe_playerlist_event_nor.png); }"},
    {cardlayout::kParkingFolder,
     "#ParkingBtn { border-image: url(:/FileList/vidoe_playerlist_parking_press.png); }",
     "#ParkingBtn { border-image: url(:/FileList/vidoe_playerlist_parking_nor.png); }"},
};

} // namespace

// Category 3 stands for "nothing loaded yet" and makes the first showEvent scan the continuous
// folder. The inactivity timer is set up here but starts counting only on show or input.
CRecFileList::CRecFileList(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), ui(new Ui::CRecFileList), m_nListX(21), m_nListTop(65),
      m_nPageStart(0), m_nRowHeight(50), m_selected(-1), m_nFileCount(0), m_usCategory(3),
      m_pInactivityTimer(new QTimer(this)), m_pTabGroup(new QButtonGroup(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_MouseTracking);
    ui->setupUi(this);

    m_pInactivityTimer->setObjectName(QStringLiteral("inactivityTimer"));
    m_pInactivityTimer->setInterval(kInactivityMs);
    connect(m_pInactivityTimer, &QTimer::timeout, this, &QWidget::close);

    m_pTabGroup->addButton(ui->AllTimeBtn, 0);
    m_pTabGroup->addButton(ui->EventBtn, 1);
    m_pTabGroup->addButton(ui->ParkingBtn, 2);
    m_pTabGroup->addButton(ui->ExitBtn, 3);
    connect(m_pTabGroup, &QButtonGroup::idClicked, this, &CRecFileList::ChangeList);

    // Clears the index left by an earlier list, so that showEvent does not take it as the
    // selection.
    g_ShData.m_nPlayIndex = -1;
}

// The shared list outlives this widget, so it is emptied here. Deleting the timer by hand also
// removes it from its parent's children, so Qt does not delete it twice.
CRecFileList::~CRecFileList() {
    cDebug(32, "~CRecFileList()");
    g_ShData.m_RecFileList.clear();
    m_pInactivityTimer->stop();
    delete m_pInactivityTimer;
    delete ui;
}

void CRecFileList::ResetListFields() {
    m_nListX = 21;
    m_nListTop = 65;
    m_nPageStart = 0;
    m_nFileCount = 0;
    m_nRowHeight = 50;
    m_selected = -1;
}

void CRecFileList::SetTabPictures(int category) {
    QPushButton* tabs[3] = {ui->AllTimeBtn, ui->EventBtn, ui->ParkingBtn};
    for (int i = 0; i < 3; ++i)
        tabs[i]->setStyleSheet(QLatin1String(i == category ? kCategories[i].pressed : kCategories[i].normal));
}

// Index of the first row on the last page: 12 files give 10, and 10 files give 5 rather than an
// empty page at 10. An empty list gives -1, so the callers that page or draw check the file count
// first.
int CRecFileList::LastPageStart() const {
    if (m_nFileCount <= 0)
        return -1;
    if (m_nFileCount % kRowsPerPage == 0)
        return m_nFileCount - kRowsPerPage;
    return m_nFileCount - m_nFileCount % kRowsPerPage;
}

void CRecFileList::RestartInactivity() {
    m_pInactivityTimer->start(kInactivityMs);
}

void CRecFileList::ScanFileList(QString folder) {
    QStringList& list = g_ShData.m_RecFileList;
    list.clear();
    // Regular files only: a folder that happens to be named like a recording
    // is walked into, never offered for playing. The walk reads directory
    // entries, not the recordings themselves.
    const QString root = boardroot::root();
    QDirIterator it(boardroot::path(folder), QStringList{QStringLiteral("*.avi")},
                    QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // The list holds system paths; the board root is only where they live.
        const QString real = it.next();
        // Cuts the root prefix off by length: with root "/tmp/b", "/tmp/b/x/a.avi" becomes
        // "/x/a.avi".
        list.append(root.isEmpty() ? real : real.mid(root.length()));
    }
    m_nFileCount = list.size();
    g_ShData.RecFileSort();
    // Opens on the last page with the last file selected: 12 files give page start 10 and
    // selection 11, no files give -1 for both.
    m_nPageStart = LastPageStart();
    m_selected = m_nFileCount - 1;
}

void CRecFileList::ChangeList(int newDesert) {
    RestartInactivity();
    // A tap on the tab already shown keeps its page and selection and does not rescan, but has
    // still restarted the idle period.
    if (newDesert == m_usCategory)
        return;
    ResetListFields();
    switch (newDesert) {
    case 0:
    case 1:
    case 2:
        SetTabPictures(newDesert);
        ScanFileList(QLatin1String(kCategories[newDesert].folder));
        update();
        m_usCategory = qint16(newDesert);
        cDebug(32, "file list tab %d: %d files", newDesert, m_nFileCount);
        break;
    case 3:
        close();
        break;
    default:
        qWarning("Unhandled case! %d", newDesert);
        m_usCategory = qint16(newDesert);
        break;
    }
}

void CRecFileList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (g_ShData.m_nPlayIndex != -1)
        m_selected = g_ShData.m_nPlayIndex;
    // The first show loads the continuous category; the scan replaces any selection taken just
    // above.
    if (m_usCategory == 3) {
        RestartInactivity();
        ResetListFields();
        SetTabPictures(0);
        ScanFileList(QLatin1String(cardlayout::kDrivingFolder));
        update();
        m_usCategory = 0;
        return;
    }
    // Turns to the page holding the selection: index 7 gives page start 5.
    m_nPageStart = m_selected < 1 ? 0 : (m_selected / kRowsPerPage) * kRowsPerPage;
    update();
    RestartInactivity();
}

// Behind another screen the list sees no touch: its quiet spell starts when
// it shows again.
void CRecFileList::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_pInactivityTimer->stop();
}

// show() on a widget that is already visible sends no show event, so the idle period is restarted
// explicitly.
void CRecFileList::ShowAgain() {
    show();
    RestartInactivity();
}

void CRecFileList::on_UpBtn_released() {
    RestartInactivity();
    if (m_nFileCount < 1)
        return;
    // Wraps from the first page to the last. Page starts stay multiples of five, so stepping back
    // reaches exactly 0.
    m_nPageStart = m_nPageStart == 0 ? LastPageStart() : m_nPageStart - kRowsPerPage;
    update();
}

void CRecFileList::on_DownBtn_released() {
    RestartInactivity();
    if (m_nFileCount < 1)
        return;
    m_nPageStart = m_nPageStart == LastPageStart() ? 0 : m_nPageStart + kRowsPerPage;
    update();
}

void CRecFileList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(22, 23, 31));
    p.fillRect(QRect(0, 65, 383, 255), QColor(48, 49, 58));
    p.setPen(QPen(QColor(79, 81, 96), 1));
    for (int y : {115, 166, 217, 268})
        p.drawLine(18, y, 365, y);

    if (m_nFileCount <= 0)
        return;
    // A short last page ends at the file count; with 12 files and page start 10, two rows are
    // drawn.
    const int end = qMin(m_nFileCount, m_nPageStart + kRowsPerPage);
    for (int i = m_nPageStart; i < end; ++i) {
        const int k = i - m_nPageStart;
        const QRect row(m_nListX, m_nListTop + m_nRowHeight * k, 385 - m_nListX, m_nRowHeight);
        p.setPen(i == m_selected ? QColor(0, 137, 253) : QColor(150, 153, 172));
        p.drawText(row, Qt::AlignLeft | Qt::AlignVCenter,
                   QString::asprintf("%03d.%s", i + 1, qPrintable(g_ShData.GetRecFileName(i))));
    }
}

void CRecFileList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        RestartInactivity();
        return;
    }
    m_pInactivityTimer->stop();
    const QPoint pos = event->pos();
    // The y limits keep the row within 0 to 4: 66 gives 0 and 314 gives 4, while 315 would already
    // name a file of the next page.
    if (pos.x() < 384 && pos.y() >= 66 && pos.y() <= 314 && m_nFileCount > 0) {
        const int index = m_nPageStart + (pos.y() - 65) / 50;
        // Rows past the end of a short last page name no file.
        if (index >= 0 && index < m_nFileCount) {
            if (index == m_selected) {
                g_ShData.m_nPlayIndex = index;
                cDebug(32, "player list m_selected = %d", m_selected);
                emit OverlappedPage(kPlayerScreen);
                // Leaves with the timer stopped, so the list does not close itself while the
                // player is being opened.
                return;
            }
            m_selected = index;
            update();
        }
    }
    RestartInactivity();
}

void CRecFileList::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    m_pInactivityTimer->stop();
    if (g_SystemFn.bSystemDestory)
        return;
    cDebug(32, "CRecFileList::closeEvent()  bSavedAcc = %d, bAcc = %d", int(g_Log.bSavedACC),
           int(g_Log.bACC));
    // Both signals carry the preview page; which one goes out depends on whether the ACC state
    // still equals the saved one.
    if (g_Log.bSavedACC == g_Log.bACC)
        emit ExitAndShowPopup(kPreviewScreen);
    else
        emit OverlappedPage(kPreviewScreen);
}
