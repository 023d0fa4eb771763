/*
 * Serves map tiles from a folder of PNG files or an SQLite database through one call. open()
 * settles which, and an empty m_connection means a folder. tile() checks the range and the cache
 * before read() goes to the source, and keeps what it gets.
 */
#include "tilesource.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

CTileSource::~CTileSource() {
    close();
}

void CTileSource::close() {
    // Cache keys do not name the source, so the old tiles must go before another opens.
    m_cache.clear();
    m_path.clear();
    if (!m_connection.isEmpty()) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
        m_connection.clear();
    }
}

bool CTileSource::open(const QString& path, QString* error) {
    close();
    if (path.isEmpty())
        return true;
    if (!path.endsWith(QLatin1String(".mbtiles"), Qt::CaseInsensitive)) {
        m_path = path;
        return true;
    }
    static std::atomic<int> connections{0};
    const QString name = QStringLiteral("mbtiles-%1").arg(++connections);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QString why;
        if (!QFileInfo(path).isFile())
            why = QStringLiteral("no such file");
        else if (!db.open())
            why = db.lastError().text();
        else if (QSqlQuery q(QStringLiteral("SELECT count(*) FROM tiles"), db); !q.next())
            why = QStringLiteral("not an MBTiles file: %1").arg(q.lastError().text());
        if (!why.isEmpty()) {
            if (error)
                *error = why;
            db.close();
            // removeDatabase() expects the connection to be out of use, so this handle is let go
            // first; the query has already ended with its if chain.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            return false;
        }
    }
    m_connection = name;
    m_path = path;
    return true;
}

QImage CTileSource::read(int z, int x, int y) const {
    if (m_connection.isEmpty())
        return QImage(QDir(m_path).filePath(QStringLiteral("%1/%2/%3.png").arg(z).arg(x).arg(y)));
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT tile_data FROM tiles WHERE zoom_level = ? AND tile_column = ? AND tile_row = ?"));
    q.addBindValue(z);
    q.addBindValue(x);
    // The table counts rows from the south: at zoom 3, y = 2 becomes 8 - 1 - 2 = 5.
    q.addBindValue((1 << z) - 1 - y);
    if (!q.exec() || !q.next())
        return {};
    return QImage::fromData(q.value(0).toByteArray());
}

QImage CTileSource::tile(int z, int x, int y) {
    if (!isOpen() || z < 0 || z > 22 || x < 0 || y < 0 || x >= (1 << z) || y >= (1 << z))
        return {};
    // With zoom at most 22, x and y stay below 2^22 and fit their 24 bits without overlap.
    const quint64 key = quint64(z) << 48 | quint64(x) << 24 | quint64(y);
    if (const QImage* cached = m_cache.object(key))
        return *cached;
    const QImage image = read(z, x, y);
    // A null image is stored too, so a missing tile is not looked up again while it stays cached.
    // The cache owns this copy.
    m_cache.insert(key, new QImage(image));
    return image;
}
