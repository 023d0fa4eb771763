#pragma once

// Map tiles read from the computer, never from a network: a folder in the
// usual z/x/y.png layout, or an MBTiles file (SQLite, rows counted from the
// south as that format does). Tiles read are kept for the next paint.

#include <QCache>
#include <QImage>
#include <QString>

class CTileSource {
public:
    CTileSource() = default;
    ~CTileSource();
    CTileSource(const CTileSource&) = delete;
    CTileSource& operator=(const CTileSource&) = delete;

    // A folder of z/x/y.png, or a file ending .mbtiles; empty for none.
    // False (and no tiles) when an MBTiles file cannot be read as one.
    bool open(const QString& path, QString* error = nullptr);
    void close();
    bool isOpen() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

    // The tile at zoom `z`, column `x` and row `y` from the north; null when
    // the source has none.
    QImage tile(int z, int x, int y);

private:
    QImage read(int z, int x, int y) const;
    QString m_path;
    QString m_connection; // the SQLite connection of an MBTiles file
    QCache<quint64, QImage> m_cache{256};
};
