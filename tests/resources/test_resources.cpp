// The compiled-in picture groups against the table they are rendered from.
// Nothing here calls into the registration: the pictures must be there
// because linking dashcam_system keeps and runs it.

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QMovie>
#include <QPainter>
#include <QPixmap>
#include <QRawFont>
#include <QTextStream>
#include <QtTest>

namespace {

// One line of the picture table. Fields stand in column order because readTable fills them by
// position, so moving one means changing that initialiser too.
struct Row {
    QString group;
    QString prefix;
    QString file;
    QSize size;
    QString kind;
    QString symbol;
    QString text;
    QString options;

    QString path() const { return prefix + QLatin1Char('/') + file; }
};

// Returns an empty list when the file can't be opened. Callers have to check for that, as
// initTestCase does, or their loops would pass without testing anything.
QVector<Row> readTable() {
    QVector<Row> rows;
    QFile file(QStringLiteral(DASHCAM_PICTURE_TABLE));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return rows;
    QTextStream in(&file);
    // The text columns hold Hangul, so decoding must not depend on the locale of the machine
    // running the test.
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // split keeps empty fields, so a row with a blank symbol or text still has ten columns.
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() != 10)
            continue;
        // A size that isn't a number becomes 0 through toInt, which then fails the size comparison
        // in picture().
        rows.append({f[0], f[1], f[2], QSize(f[3].toInt(), f[4].toInt()), f[5], f[6], f[7], f[8]});
    }
    return rows;
}

// Covers precomposed syllables only, 0xAC00 to 0xD7A3. Single jamo, Latin letters and digits fall
// outside and are not looked up in the font.
bool isHangul(QChar c) {
    return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3;
}

} // namespace

// Qt Test runs initTestCase once before the other slots, and calls each _data slot to supply the
// rows for the test of the same name.
class TestResources : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void picture_data();
    void picture();
    void groupContents_data();
    void groupContents();
    void picturesAreDistinct();
    void koreanTextRenders();

private:
    // Filled by initTestCase and only read afterwards.
    QVector<Row> m_rows;
};

void TestResources::initTestCase() {
    m_rows = readTable();
    // A failure here stops the whole run, so the later loops over m_rows never pass on an empty
    // table.
    QVERIFY2(!m_rows.isEmpty(), DASHCAM_PICTURE_TABLE);
}

// Makes one test row per picture, named group/file, so a failure points at a single table line.
void TestResources::picture_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("animated");
    for (const Row& row : readTable())
        QTest::newRow(qPrintable(row.group + QLatin1Char('/') + row.file))
            << row.path() << row.size << (row.kind == QLatin1String("animation"));
}

void TestResources::picture() {
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(bool, animated);

    QVERIFY2(QFile::exists(path), qPrintable(path));
    const QPixmap pixmap(path);
    QVERIFY2(!pixmap.isNull(), qPrintable(path));
    QCOMPARE(pixmap.size(), size);

    // Not blank: every picture draws something opaque enough to be seen.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int visible = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            visible += qAlpha(image.pixel(x, y)) > 100;
    // More than a fiftieth of the area must have alpha above 100. A 100x50 picture has 5000
    // pixels, so it needs at least 101 visible ones.
    QVERIFY2(visible > image.width() * image.height() / 50, qPrintable(path));

    if (animated) {
        // The popup plays it with QMovie: every frame whole, and the frames move.
        QMovie movie(path);
        QVERIFY(movie.isValid());
        QVERIFY2(movie.frameCount() > 1, "the wait animation has more than one frame");
        QImageReader reader(path);
        QVector<QImage> frames;
        for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read()) {
            QCOMPARE(frame.size(), size);
            QVERIFY(reader.nextImageDelay() > 0);
            frames.append(frame);
        }
        // Reading until a null frame also ends on a decoding error, so the count must match
        // QMovie's to show that no frame was lost.
        QCOMPARE(frames.size(), movie.frameCount());
        // With at least two frames the middle index is never 0: 2 frames compare 0 with 1, 8
        // frames compare 0 with 4.
        QVERIFY(frames.first() != frames.at(frames.size() / 2));
    }
}

// The counts are written by hand and not taken from the table, so a row dropped from both table
// and resources is still noticed.
void TestResources::groupContents_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("expected");

    // The number of pictures each screen family is meant to hold.
    QTest::newRow("Main") << "Main"
                          << ":/Main" << 53;
    QTest::newRow("FileList") << "FileList"
                              << ":/FileList" << 17;
    QTest::newRow("player") << "player"
                            << ":/Player" << 17;
    QTest::newRow("Popup") << "Popup"
                           << ":/Popup" << 45;
    QTest::newRow("settime") << "settime"
                             << ":/SetTime" << 13;
    QTest::newRow("Setting1") << "Setting1"
                              << ":/Setting1" << 54;
    QTest::newRow("Setting2") << "Setting2"
                              << ":/Setting2" << 56;
    QTest::newRow("Setting3") << "Setting3"
                              << ":/Setting3" << 5;
    QTest::newRow("ScreenSaver") << "ScreenSaver"
                                 << ":/ScreenSaver" << 14;
    QTest::newRow("Adas") << "Adas"
                          << ":/Adas" << 38;
}

void TestResources::groupContents() {
    QFETCH(QString, group);
    QFETCH(QString, prefix);
    QFETCH(int, expected);

    QStringList listed;
    for (const Row& row : qAsConst(m_rows)) {
        if (row.group == group) {
            QCOMPARE(row.prefix, prefix);
            listed.append(row.file);
        }
    }
    // The lists are compared element by element, so both must be in name order. A file listed
    // twice in the table fails too, as the folder holds it once.
    listed.sort();

    // The resource folder holds exactly the table's pictures of the group.
    const QDir dir(prefix);
    QVERIFY2(dir.exists(), qPrintable(prefix + QStringLiteral(" is not registered")));
    QCOMPARE(dir.entryList(QDir::Files, QDir::Name), listed);

    // Pictures no screen names yet: these groups are short of their count.
    QEXPECT_FAIL("FileList", "5 pictures of the file list are not named by any screen", Continue);
    QEXPECT_FAIL("player", "2 pictures of the player are not named by any screen", Continue);
    QEXPECT_FAIL("Setting1", "4 pictures of the first settings page are not named by any screen", Continue);
    QEXPECT_FAIL("Setting2", "11 pictures of the second settings page are not named by any screen", Continue);
    QEXPECT_FAIL("Adas", "4 pictures of the driver-assistance page are not named by any screen", Continue);
    QCOMPARE(listed.size(), expected);
}

void TestResources::picturesAreDistinct() {
    // Two different rows of one size drawn alike would mean the renderer
    // ignored a text, a symbol or the pressed look.
    QMap<QString, QString> firstOfContent;
    QStringList clashes;
    for (const Row& row : qAsConst(m_rows)) {
        const QImage image = QImage(row.path()).convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(!image.isNull(), qPrintable(row.path()));
        // ARGB32 uses four bytes per pixel, so scan lines carry no padding and equal pictures give
        // equal bytes.
        const QByteArray bytes(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes()));
        // The size is part of the key, so a 10x20 and a 20x10 picture with the same bytes don't
        // clash.
        const QString key = QStringLiteral("%1x%2:").arg(image.width()).arg(image.height()) +
                            QString::fromLatin1(bytes.toBase64());
        // The first path stays in the map, so three equal pictures a, b and c are reported as "a =
        // b, a = c".
        if (firstOfContent.contains(key))
            clashes.append(firstOfContent.value(key) + QStringLiteral(" = ") + row.path());
        else
            firstOfContent.insert(key, row.path());
    }
    QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(QLatin1String(", "))));
}

void TestResources::koreanTextRenders() {
    // The pictures are drawn with a Nanum font; each Hangul syllable of the
    // table must exist in it, or the picture would show empty boxes.
    const QString fontFile = QStringLiteral("/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf");
    if (!QFile::exists(fontFile))
        QSKIP("fonts-nanum is not installed");
    const int id = QFontDatabase::addApplicationFont(fontFile);
    QVERIFY(id >= 0);
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
    font.setPixelSize(24);
    // QRawFont asks this one font. Drawing through QFont could borrow a missing glyph from another
    // font and hide the gap.
    const QRawFont raw = QRawFont::fromFont(font);
    QVERIFY(raw.isValid());

    QString missing;
    int syllables = 0;
    for (const Row& row : qAsConst(m_rows)) {
        for (const QChar c : row.text + row.options) {
            if (!isHangul(c))
                continue;
            ++syllables;
            // Each missing syllable is listed once, while the counter includes repeats.
            if (!raw.supportsCharacter(c) && !missing.contains(c))
                missing.append(c);
        }
    }
    // Guards against an empty pass: if the text columns were misread, no syllable would be looked
    // up and none would be missing.
    QVERIFY(syllables > 100);
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in the font: ") + missing));

    // And a Korean word comes out as ink, different for different words.
    auto draw = [&](const QString& text) {
        QImage image(120, 40, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, which would upset both the ink count and the
        // comparison.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(image.rect(), Qt::AlignCenter, text);
        return image;
    };
    const QImage play = draw(QStringLiteral("재생"));
    const QImage settings = draw(QStringLiteral("설정"));
    int ink = 0;
    for (int y = 0; y < play.height(); ++y)
        for (int x = 0; x < play.width(); ++x)
            ink += qAlpha(play.pixel(x, y)) > 128;
    QVERIFY(ink > 50);
    // Both words have two syllables, so if placeholder boxes were drawn instead of glyphs the
    // images would likely match.
    QVERIFY(play != settings);
}

QTEST_MAIN(TestResources)
#include "test_resources.moc"
