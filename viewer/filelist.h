#pragma once

// The list of recordings: grouped by day, newest first, with kind, time,
// length, cameras, a thumbnail and the repaired or damaged mark; filtered by
// kind. Thumbnails fill in as they are made.

#include <QTreeWidget>
#include <QVector>
#include <memory>

#include "recordings.h"

class CFileWorker;

Q_DECLARE_METATYPE(std::shared_ptr<const quenor::files::ChunkIndex>)

class CFileList : public QTreeWidget {
    Q_OBJECT
public:
    enum Filter { All, Continuous, Event, Parking };
    explicit CFileList(QWidget* parent = nullptr);
    ~CFileList() override;

    void setEntries(const QVector<RecordingEntry>& entries);
    const QVector<RecordingEntry>& entries() const { return m_entries; }
    void setFilter(Filter filter);
    // The row of entry `index`, or null when it is filtered out.
    QTreeWidgetItem* itemOf(int index) const;
    int indexOf(const QTreeWidgetItem* item) const;
    void select(int index);
    // The entries of the rows selected, in list order.
    QVector<int> selectedEntries() const;
    // The status text of an entry as the list shows it.
    static QString statusText(const RecordingEntry& e);
    static QString kindText(RecordingKind kind);
    // The thumbnail (or an empty frame of its size) with the integrity mark.
    static QIcon iconOf(const RecordingEntry& e, const QImage& thumbnail);
    int thumbnailsShown() const { return m_thumbnailsShown; }
    int walksDone() const { return m_walksDone; }
    // Walks entry `index`'s file before the others waiting.
    void walkFirst(int index);

signals:
    void entryActivated(int index);
    // A walk of entry `index`'s file is in (the entry is updated).
    void entryWalked(int index, std::shared_ptr<const quenor::files::ChunkIndex> walk);

protected:
    void changeEvent(QEvent* e) override;

private:
    void rebuild();
    void onThumbnail(const QString& path, const QImage& image);
    void onWalk(const QString& path, std::shared_ptr<const quenor::files::ChunkIndex> walk);
    void fillRow(QTreeWidgetItem* item, const RecordingEntry& e);
    QVector<RecordingEntry> m_entries;
    Filter m_filter = All;
    CFileWorker* m_thumbnailer;
    CFileWorker* m_walker;
    QHash<QString, QImage> m_thumbnails;
    int m_walksDone = 0;
    QHash<int, QTreeWidgetItem*> m_rows;
    QHash<QString, int> m_indexOfPath;
    int m_thumbnailsShown = 0;
};
