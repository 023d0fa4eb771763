/*
 * Shows the recordings as a tree of days and fills in the rows as two background workers report.
 * setEntries() stores the list, builds the rows and hands the paths to a thumbnail worker and a
 * chunk walker; their results come back by path and are matched to entries through m_indexOfPath.
 * The position in m_entries identifies a recording throughout: the rows carry it, m_rows maps it
 * to the visible row, and the signals pass it on. rebuild() makes all rows anew from m_entries and
 * m_thumbnails, so whatever must outlast a filter or language change has to be kept there.
 */
#include "filelist.h"

#include <QEvent>
#include <QHeaderView>
#include <QLocale>
#include <QPainter>

#include <quenor/reader.h>

#include "fileworker.h"

namespace {

constexpr int kIndexRole = Qt::UserRole + 1;
const QSize kThumbnail(96, 54);

QString seconds(double secs) {
    return QLocale().toString(secs, 'f', 1);
}

QString lengthText(double secs) {
    // Rounded before it is split, so 59.6 seconds gives 1:00 and not 0:60; 125.4 gives 2:05.
    const int s = int(secs + 0.5);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

CFileList::CFileList(QWidget* parent)
    : QTreeWidget(parent),
      m_thumbnailer(new CFileWorker([](const QString& path) -> QVariant {
          const QImage image = makeThumbnail(path, kThumbnail);
          return image.isNull() ? QVariant() : QVariant(image);
      }, this)),
      m_walker(new CFileWorker([](const QString& path) {
          return QVariant::fromValue(std::shared_ptr<const quenor::files::ChunkIndex>(
              std::make_shared<quenor::files::ChunkIndex>(quenor::files::walkChunks(path.toStdString()))));
      }, this)) {
    setColumnCount(5);
    setIconSize(kThumbnail);
    setRootIsDecorated(true);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    header()->setStretchLastSection(true);
    header()->setDefaultSectionSize(64);
    // The thumbnail and the time beside it, under the day's arrow.
    header()->resizeSection(0, 2 * indentation() + kThumbnail.width() +
                                   fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 24);
    header()->resizeSection(1, 110);
    // Length and cameras as wide as their headings, the rest for the status.
    header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    connect(m_thumbnailer, &CFileWorker::done, this,
            [this](const QString& path, const QVariant& image) { onThumbnail(path, image.value<QImage>()); });
    connect(m_walker, &CFileWorker::done, this, [this](const QString& path, const QVariant& walk) {
        onWalk(path, walk.value<std::shared_ptr<const quenor::files::ChunkIndex>>());
    });
    // One click opens a recording, as does Enter or a double click.
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const int i = indexOf(item);
        if (i >= 0)
            emit entryActivated(i);
    });
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        const int i = indexOf(item);
        if (i >= 0)
            emit entryActivated(i);
    });
    rebuild();
}

// The threads are ended before the members go. The workers themselves are children and are deleted
// only in the base class, after m_entries and the maps no longer exist.
CFileList::~CFileList() {
    m_thumbnailer->stop();
    m_walker->stop();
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

// The first case that applies decides: a fault hides the integrity, and the integrity hides the
// repaired mark.
QString CFileList::statusText(const RecordingEntry& e) {
    if (!e.fault.isEmpty())
        return tr("Damaged: %1").arg(e.fault);
    const QString found = e.rearSecs > 0 ? tr("%1 s front, %2 s rear").arg(seconds(e.frontSecs), seconds(e.rearSecs))
                                         : tr("%1 s").arg(seconds(e.frontSecs));
    switch (e.integrity) {
    case Integrity::Unfinished:
        return tr("Power cut: %1").arg(found);
    case Integrity::Truncated:
        return tr("Cut short: %1 of %2 s").arg(found, seconds(e.headerSecs));
    // The bytes are rounded up to whole KB, so 1 byte shows as 1 and 1025 bytes as 2.
    case Integrity::Damaged:
        return tr("Damaged: %n KB unreadable", nullptr, int((e.damagedBytes + 1023) / 1024));
    // Without a known integrity, the entry's own unfinished flag decides.
    case Integrity::Unknown:
        if (e.unfinished)
            return tr("Unfinished (power cut)");
        break;
    case Integrity::Whole:
        break;
    }
    if (e.repaired)
        return tr("Repaired");
    return {};
}

// The thumbnail keeps its proportions and sits in the top left corner: a 640x480 image is drawn as
// 72x54 in the 96x54 frame, with the grey fill to its right.
QIcon CFileList::iconOf(const RecordingEntry& e, const QImage& thumbnail) {
    QImage icon(kThumbnail, QImage::Format_ARGB32_Premultiplied);
    icon.fill(QColor(40, 40, 40));
    QPainter p(&icon);
    if (!thumbnail.isNull())
        p.drawImage(QRect(QPoint(0, 0), thumbnail.size().scaled(kThumbnail, Qt::KeepAspectRatio)), thumbnail);
    // The mark in the corner: red for damage, amber for a file that plays
    // only in part, blue for a repaired one.
    QColor mark;
    QString sign;
    if (!e.fault.isEmpty() || e.integrity == Integrity::Damaged) {
        mark = QColor(200, 30, 30);
        sign = QStringLiteral("✕");
    } else if (e.integrity == Integrity::Unfinished || e.integrity == Integrity::Truncated || e.unfinished) {
        mark = QColor(230, 150, 0);
        sign = QStringLiteral("!");
    } else if (e.repaired) {
        mark = QColor(30, 110, 210);
        sign = QStringLiteral("R");
    }
    // The colour stays invalid when there is nothing to mark. The badge is 22 pixels wide and
    // begins at 96 - 24 = 72, which leaves 2 pixels to the right edge.
    if (mark.isValid()) {
        const QRect badge(kThumbnail.width() - 24, 2, 22, 22);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(mark);
        p.drawEllipse(badge);
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(14);
        p.setFont(f);
        p.drawText(badge, Qt::AlignCenter, sign);
    }
    // Painting has to end before the image is converted.
    p.end();
    return QIcon(QPixmap::fromImage(icon));
}

// The path map is filled before the workers are asked, since their results are looked up in it. If
// a path occurs twice, the later entry gets the results.
void CFileList::setEntries(const QVector<RecordingEntry>& entries) {
    m_entries = entries;
    m_thumbnails.clear();
    m_thumbnailsShown = 0;
    m_indexOfPath.clear();
    for (int i = 0; i < m_entries.size(); ++i)
        m_indexOfPath.insert(m_entries[i].path, i);
    m_walksDone = 0;
    rebuild();
    QStringList paths, all;
    for (const RecordingEntry& e : m_entries) {
        // Every file is walked, also those that cannot be played; thumbnails are asked for only
        // where there is something to decode.
        all << e.path;
        if (e.playable())
            paths << e.path;
    }
    m_thumbnailer->request(paths);
    m_walker->request(all);
}

// An index outside the list is ignored. The path is put in front even if its walk has finished,
// and the file is then walked again.
void CFileList::walkFirst(int index) {
    if (index >= 0 && index < m_entries.size())
        m_walker->prepend(m_entries[index].path);
}

void CFileList::onWalk(const QString& path, std::shared_ptr<const quenor::files::ChunkIndex> walk) {
    // A walk begun for an earlier list can still arrive after setEntries(); its path is then
    // unknown, unless the new list has it too, and the result is dropped.
    const int i = m_indexOfPath.value(path, -1);
    if (i < 0 || !walk)
        return;
    ++m_walksDone;
    applyWalk(m_entries[i], *walk);
    // A filtered-out entry has no row to refresh, but it is still updated and announced.
    if (QTreeWidgetItem* item = itemOf(i))
        fillRow(item, m_entries[i]);
    emit entryWalked(i, walk);
}

void CFileList::setFilter(Filter filter) {
    m_filter = filter;
    rebuild();
}

// The old items are deleted here, so item pointers from before, the selection and the current row
// do not survive a call. The header texts are set again for a change of language.
void CFileList::rebuild() {
    setHeaderLabels({tr("Time"), tr("Kind"), tr("Length"), tr("Cameras"), tr("Status")});
    clear();
    m_rows.clear();
    QTreeWidgetItem* day = nullptr;
    QDate dayDate;
    QList<QTreeWidgetItem*> days;
    for (int i = 0; i < m_entries.size(); ++i) {
        const RecordingEntry& e = m_entries[i];
        // Recordings of the kind Other have no filter of their own and appear only under All.
        const bool shown = m_filter == All ||
                           (m_filter == Continuous && e.kind == RecordingKind::Continuous) ||
                           (m_filter == Event && e.kind == RecordingKind::Event) ||
                           (m_filter == Parking && e.kind == RecordingKind::Parking);
        if (!shown)
            continue;
        // A new heading starts whenever the date differs from that of the previous shown entry.
        // The entries must therefore come sorted by time, or one day would get several headings.
        if (!day || e.start.date() != dayDate) {
            dayDate = e.start.date();
            day = new QTreeWidgetItem({QLocale().toString(dayDate, QLocale::LongFormat)});
            days << day;
        }
        auto* item = new QTreeWidgetItem(day);
        // The row carries the index in m_entries, which differs from its place in the tree as soon
        // as there are headings or a filter.
        item->setData(0, kIndexRole, i);
        m_rows.insert(i, item);
        fillRow(item, e);
    }
    addTopLevelItems(days);
    // Spanning and expanding are kept by the view, so both must wait until the items have been
    // added to it.
    for (QTreeWidgetItem* d : days)
        d->setFirstColumnSpanned(true);
    expandAll();
}

// Used for new rows and again when a walk has changed the entry, so each column is set on every
// call, if need be to an empty text.
void CFileList::fillRow(QTreeWidgetItem* item, const RecordingEntry& e) {
    item->setText(0, e.start.time().toString(QStringLiteral("HH:mm:ss")));
    item->setText(1, kindText(e.kind));
    item->setText(2, e.playable() ? lengthText(e.durationSecs) : QString());
    item->setText(3, e.cameras ? QString::number(e.cameras) : QString());
    const QString status = statusText(e);
    item->setText(4, status);
    item->setToolTip(0, status.isEmpty() ? e.path : status + QLatin1Char('\n') + e.path);
    item->setToolTip(4, status);
    item->setIcon(0, iconOf(e, m_thumbnails.value(e.path)));
    const bool bad = !e.playable() || e.integrity == Integrity::Damaged;
    // The normal colour is set explicitly, so that a row shown in red before can lose it again.
    item->setForeground(4, bad ? QColor(190, 0, 0) : palette().text().color());
}

QTreeWidgetItem* CFileList::itemOf(int index) const {
    return m_rows.value(index, nullptr);
}

int CFileList::indexOf(const QTreeWidgetItem* item) const {
    // Day headings have no parent item and give -1, which keeps a click on them from opening a
    // recording.
    if (!item || !item->parent())
        return -1;
    return item->data(0, kIndexRole).toInt();
}

QVector<int> CFileList::selectedEntries() const {
    QVector<int> out;
    // Going through the entries gives list order, which the order of selection would not.
    // Filtered-out entries have no row and are left out.
    for (int i = 0; i < m_entries.size(); ++i)
        if (QTreeWidgetItem* item = itemOf(i); item && item->isSelected())
            out.push_back(i);
    return out;
}

void CFileList::select(int index) {
    if (QTreeWidgetItem* item = itemOf(index))
        setCurrentItem(item);
}

void CFileList::onThumbnail(const QString& path, const QImage& image) {
    // Kept by path, so that fillRow() finds it again when the rows are rebuilt or when the
    // recording is filtered out now.
    m_thumbnails.insert(path, image);
    ++m_thumbnailsShown;
    const int i = m_indexOfPath.value(path, -1);
    if (QTreeWidgetItem* item = itemOf(i))
        item->setIcon(0, iconOf(m_entries[i], image));
}

void CFileList::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange)
        rebuild();
    QTreeWidget::changeEvent(e);
}
