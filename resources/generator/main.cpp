// Renders every picture of the table and writes one Qt resource file per
// group: picturegen <table.tsv> <output folder>

#include "gifwriter.h"
#include "picturetable.h"
#include "renderer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>

namespace {

// QSaveFile collects the output in a temporary file and puts it in place only in commit(), so a
// failed write leaves an existing .qrc as it was. The result of commit() is the function's result.
bool writeQrc(const QString& path, const QString& prefix, const QStringList& files, const QString& group) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream s(&out);
    s.setCodec("UTF-8");
    s << "<!DOCTYPE RCC><RCC version=\"1.0\">\n";
    // Rows hold the prefix as ":/name", while a qrc file wants "/name", so the colon is cut off.
    // This relies on readPictureTable() having refused prefixes that do not start with ":/".
    s << "<qresource prefix=\"" << prefix.mid(1) << "\">\n";
    for (const QString& file : files)
        s << "  <file alias=\"" << file << "\">" << group << '/' << file << "</file>\n";
    s << "</qresource>\n</RCC>\n";
    // The stream has its own buffer, which must reach the file before commit() closes it, or the
    // end of the text would be lost.
    s.flush();
    return out.commit();
}

} // namespace

int main(int argc, char** argv) {
    // The application object must exist before PictureRenderer loads fonts. Its arguments() also
    // drops the options Qt itself consumes, so the count below covers only the program's own.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: %s <table.tsv> <output folder>\n", argv[0]);
        return 2;
    }
    QVector<PictureRow> rows;
    QString error;
    if (!readPictureTable(args[1], &rows, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const PictureRenderer renderer;
    if (!renderer.hasHangul())
        std::fprintf(stderr, "warning: font '%s' has no Hangul; Korean texts will not show properly\n",
                     qPrintable(renderer.family()));

    const QDir out(args[2]);
    QMap<QString, QStringList> filesOfGroup;
    QMap<QString, QString> prefixOfGroup;
    for (const PictureRow& row : rows) {
        if (!out.mkpath(row.group)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(out.filePath(row.group)));
            return 1;
        }
        const QString path = out.filePath(row.group + QLatin1Char('/') + row.file);
        bool written = false;
        if (row.kind == QLatin1String("animation"))
            written = writeGifAnimation(path, renderer.renderFrames(row),
                                        row.option(QStringLiteral("delay"), QStringLiteral("80")).toInt());
        else
            written = renderer.render(row).save(path, "PNG");
        // The first failure ends the run. Pictures saved so far stay on disk, but no .qrc has been
        // written yet, because those follow only after the last picture.
        if (!written) {
            std::fprintf(stderr, "line %d: cannot write %s\n", row.line, qPrintable(path));
            return 1;
        }
        filesOfGroup[row.group].append(row.file);
        // Overwriting on each row is harmless: the table reader rejects a group that has two
        // different prefixes.
        prefixOfGroup[row.group] = row.prefix;
    }
    for (auto it = filesOfGroup.cbegin(); it != filesOfGroup.cend(); ++it) {
        const QString qrc = out.filePath(it.key() + QStringLiteral(".qrc"));
        if (!writeQrc(qrc, prefixOfGroup.value(it.key()), it.value(), it.key())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(qrc));
            return 1;
        }
    }
    std::printf("%d pictures in %d groups, font %s\n", int(rows.size()), int(filesOfGroup.size()),
                qPrintable(renderer.family()));
    return 0;
}
