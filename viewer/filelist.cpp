/*
 * Shows recordings as a two-level tree, day rows with recording rows beneath, built from the
 * stored entries. A change of entries, filter or language throws the whole tree away and builds it
 * again, so item pointers live only until the next rebuild, while icons are kept by path and
 * outlast it. New entries also start a thumbnail request; each finished picture finds its row from
 * path to entry index to item.
 */
#include "filelist.h"

#include <QEvent>
#include <QHeaderView>
#include <QLocale>

#include "thumbnailer.h"

namespace {

constexpr int kIndexRole = Qt::UserRole + 1;

// Rounds before splitting into minutes and seconds, so 59.6 becomes 60 and shows as 1:00, not
// 0:60.
QString lengthText(double secs) {
    const int s = int(secs + 0.5);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

CFileList::CFileList(QWidget* parent) : QTreeWidget(parent), m_thumbnailer(new CThumbnailer(this)) {
    setColumnCount(5);
    setIconSize(QSize(96, 54));
    setRootIsDecorated(true);
    header()->setStretchLastSection(true);
    header()->setDefaultSectionSize(90);
    header()->resizeSection(0, 230);
    header()->resizeSection(1, 130);
    connect(m_thumbnailer, &CThumbnailer::thumbnailReady, this, &CFileList::onThumbnail);
    // Day rows give -1 from indexOf, so activating one emits nothing.
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        const int i = indexOf(item);
        if (i >= 0)
            emit entryActivated(i);
    });
    rebuild();
}

// Stops the thumbnailer while the members that onThumbnail uses still exist. As a child object it
// is deleted later, by the base class destructor.
CFileList::~CFileList() {
    m_thumbnailer->stop();
}

QString CFileList::kindText(RecordingKind kind) {
    switch (kind) {
    case RecordingKind::Continuous:
        return tr("Continuous");
    case RecordingKind::Event:
        return tr("Event");
    case RecordingKind::Parking:
        return tr("Parking motion");
    case RecordingKind::Other:
        break;
    }
    return tr("Other");
}

// The first match wins: a fault hides the unfinished mark, and that hides the repaired mark.
QString CFileList::statusText(const RecordingEntry& e) {
    if (!e.fault.isEmpty())
        return tr("Damaged: %1").arg(e.fault);
    if (e.unfinished)
        return tr("Unfinished (power cut)");
    if (e.repaired)
        return tr("Repaired");
    return {};
}

void CFileList::setEntries(const QVector<RecordingEntry>& entries) {
    m_entries = entries;
    m_thumbnails.clear();
    m_thumbnailsShown = 0;
    // The path lookup must be complete before the request below, because onThumbnail finds rows
    // through it.
    m_indexOfPath.clear();
    for (int i = 0; i < m_entries.size(); ++i)
        m_indexOfPath.insert(m_entries[i].path, i);
    rebuild();
    QStringList paths;
    for (const RecordingEntry& e : m_entries)
        if (e.playable())
            paths << e.path;
    m_thumbnailer->request(paths);
}

void CFileList::setFilter(Filter filter) {
    m_filter = filter;
    rebuild();
}

void CFileList::rebuild() {
    setHeaderLabels({tr("Time"), tr("Kind"), tr("Length"), tr("Cameras"), tr("Status")});
    // clear() deletes the items, so the pointers in m_rows have to go with them.
    clear();
    m_rows.clear();
    QTreeWidgetItem* day = nullptr;
    QDate dayDate;
    QList<QTreeWidgetItem*> days;
    for (int i = 0; i < m_entries.size(); ++i) {
        const RecordingEntry& e = m_entries[i];
        const bool shown = m_filter == All ||
                           (m_filter == Continuous && e.kind == RecordingKind::Continuous) ||
                           (m_filter == Event && e.kind == RecordingKind::Event) ||
                           (m_filter == Parking && e.kind == RecordingKind::Parking);
        if (!shown)
            continue;
        // Compares with the last shown entry only, so entries must come sorted by time to get one
        // row per day. A day whose entries are all filtered out gets no row.
        if (!day || e.start.date() != dayDate) {
            dayDate = e.start.date();
            day = new QTreeWidgetItem({QLocale().toString(dayDate, QLocale::LongFormat)});
            days << day;
        }
        auto* item =
            new QTreeWidgetItem(day, {e.start.time().toString(QStringLiteral("HH:mm:ss")), kindText(e.kind),
                                      e.playable() ? lengthText(e.durationSecs) : QString(),
                                      e.cameras ? QString::number(e.cameras) : QString(), statusText(e)});
        // The index into m_entries, not the row's place in the tree, so filtering does not shift
        // it.
        item->setData(0, kIndexRole, i);
        m_rows.insert(i, item);
        item->setToolTip(0, e.path);
        const auto thumb = m_thumbnails.constFind(e.path);
        if (thumb != m_thumbnails.constEnd())
            item->setIcon(0, *thumb);
        if (!e.playable())
            item->setForeground(4, QColor(190, 0, 0));
    }
    // Spanning and expanding take effect only on items already in the tree, so they follow this
    // call.
    addTopLevelItems(days);
    for (QTreeWidgetItem* d : days)
        d->setFirstColumnSpanned(true);
    expandAll();
}

QTreeWidgetItem* CFileList::itemOf(int index) const {
    return m_rows.value(index, nullptr);
}

int CFileList::indexOf(const QTreeWidgetItem* item) const {
    if (!item || !item->parent())
        return -1;
    return item->data(0, kIndexRole).toInt();
}

void CFileList::select(int index) {
    if (QTreeWidgetItem* item = itemOf(index))
        setCurrentItem(item);
}

// The icon is stored even when its row is filtered out, and rebuild puts it on later. An unknown
// path becomes index -1, which has no row.
void CFileList::onThumbnail(const QString& path, const QImage& image) {
    const QIcon icon(QPixmap::fromImage(image));
    m_thumbnails.insert(path, icon);
    ++m_thumbnailsShown;
    if (QTreeWidgetItem* item = itemOf(m_indexOfPath.value(path, -1)))
        item->setIcon(0, icon);
}

void CFileList::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange)
        rebuild();
    QTreeWidget::changeEvent(e);
}
