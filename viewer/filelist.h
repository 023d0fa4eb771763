#pragma once

// The list of recordings: grouped by day, newest first, with kind, time,
// length, cameras, a thumbnail and the repaired or damaged mark; filtered by
// kind. Thumbnails fill in as they are made.

#include <QTreeWidget>
#include <QVector>

#include "recordings.h"

class CThumbnailer;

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
    // The status text of an entry as the list shows it.
    static QString statusText(const RecordingEntry& e);
    static QString kindText(RecordingKind kind);
    int thumbnailsShown() const { return m_thumbnailsShown; }

signals:
    void entryActivated(int index);

protected:
    void changeEvent(QEvent* e) override;

private:
    void rebuild();
    void onThumbnail(const QString& path, const QImage& image);
    QVector<RecordingEntry> m_entries;
    Filter m_filter = All;
    CThumbnailer* m_thumbnailer;
    QHash<QString, QIcon> m_thumbnails;
    QHash<int, QTreeWidgetItem*> m_rows;
    QHash<QString, int> m_indexOfPath;
    int m_thumbnailsShown = 0;
};
