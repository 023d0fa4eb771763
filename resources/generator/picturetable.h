#pragma once

#include <QHash>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

// One row of the picture table: where the picture goes, how big it is and
// what it shows.
struct PictureRow {
    int line = 0;
    QString group;
    QString prefix;
    QString file;
    QSize size;
    QString kind;
    QString symbol;
    QStringList textLines;
    QMultiHash<QString, QString> options;
    QString gloss;

    QString option(const QString& key, const QString& fallback = QString()) const {
        return options.value(key, fallback);
    }
};

// Reads the tab-separated table; '#' lines are comments. On a malformed row
// returns false and describes it in *error.
bool readPictureTable(const QString& path, QVector<PictureRow>* rows, QString* error);
