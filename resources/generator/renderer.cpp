/*
 * Paints the rows of the picture table into images. The constructor settles on one font family,
 * which render() then hands to the paint function chosen by the row's kind; renderFrames() draws
 * the turning ring of dots for animations. The paint functions work in picture pixels with the
 * origin at the top left and build on a few shared helpers for boxes, fitted text and symbols.
 * Those helpers leave their pen, brush or font set on the painter, except drawSymbol(), which
 * restores it, so code that draws shapes after them sets its own.
 */
#include "renderer.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QtMath>

namespace {

// The fourth number is alpha. Panels and buttons are slightly transparent, so whatever lies under
// the finished picture shows through a little.
const QColor kPanel(28, 31, 40, 215);
const QColor kPanelEdge(92, 98, 118);
const QColor kPressed(0, 112, 224, 240);
const QColor kPressedEdge(140, 200, 255);
const QColor kDisabled(38, 40, 46, 170);
const QColor kDisabledInk(104, 106, 114);
const QColor kInk(245, 246, 250);
const QColor kAccent(243, 156, 17);
const QColor kWarning(255, 72, 60);
const QColor kSignBlue(0, 98, 204);

// The colours of one box: ink is for symbols and the first text line, value for the second line of
// a button.
struct Look {
    QColor fill;
    QColor edge;
    QColor ink;
    QColor value;
};

// Kinds other than the two tested here, button_nor among them, get the normal panel colours. A
// disabled button uses the same dull ink for both lines, so its value does not stand out.
Look lookFor(const QString& kind) {
    if (kind == QLatin1String("button_press"))
        return {kPressed, kPressedEdge, kInk, QColor(255, 236, 170)};
    if (kind == QLatin1String("button_dis"))
        return {kDisabled, QColor(70, 72, 80), kDisabledInk, kDisabledInk};
    return {kPanel, kPanelEdge, kInk, kAccent};
}

// Sizes are rounded to whole pixels and never go below 6, which also keeps setPixelSize() away
// from the zero or negative sizes it refuses for very small boxes.
QFont fontOf(const QString& family, qreal pixelSize, bool bold = true) {
    QFont font(family);
    font.setPixelSize(qMax(6, qRound(pixelSize)));
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// The largest font up to maxPixel whose text fits the width.
QFont fittedFont(const QString& family, const QString& text, qreal maxWidth, qreal maxPixel,
                 bool bold = true) {
    // The size drops by half a pixel a step, but fontOf() rounds, so about every second step
    // changes the font: 20 and 19.5 both give 20 pixels, 19 gives 19. The search ends at 6 even if
    // the text is still too wide, so a long text in a narrow box can overflow.
    qreal px = maxPixel;
    QFont font = fontOf(family, px, bold);
    while (px > 6 && QFontMetricsF(font).horizontalAdvance(text) > maxWidth) {
        px -= 0.5;
        font = fontOf(family, px, bold);
    }
    return font;
}

// Font and pen stay changed on the painter afterwards. TextSingleLine keeps the text on one line,
// which the vertical alignment and the width check in fittedFont() both count on.
void drawText(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& colour,
              Qt::Alignment align = Qt::AlignCenter) {
    p.setFont(font);
    p.setPen(colour);
    p.drawText(rect, int(align) | Qt::TextSingleLine, text);
}

QPainterPath triangle(const QPointF& a, const QPointF& b, const QPointF& c) {
    QPainterPath path(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    return path;
}

// All measures are fractions of r, so the car stretches with the rectangle. The cabin reaches down
// to 0.40 of the height and the body starts at 0.38; this small overlap lets united() merge them
// into one outline without a seam. The wheels end at 0.96 of the height, just inside r.
QPainterPath carShape(const QRectF& r) {
    QPainterPath body;
    const qreal w = r.width(), h = r.height();
    body.addRoundedRect(QRectF(r.left(), r.top() + h * 0.38, w, h * 0.40), h * 0.12, h * 0.12);
    QPainterPath cabin;
    cabin.moveTo(r.left() + w * 0.18, r.top() + h * 0.40);
    cabin.lineTo(r.left() + w * 0.30, r.top() + h * 0.08);
    cabin.lineTo(r.left() + w * 0.70, r.top() + h * 0.08);
    cabin.lineTo(r.left() + w * 0.82, r.top() + h * 0.40);
    cabin.closeSubpath();
    body = body.united(cabin);
    QPainterPath wheels;
    const qreal wr = h * 0.16;
    wheels.addEllipse(QPointF(r.left() + w * 0.24, r.top() + h * 0.80), wr, wr);
    wheels.addEllipse(QPointF(r.left() + w * 0.76, r.top() + h * 0.80), wr, wr);
    return body.united(wheels);
}

// Draws one symbol into the square (or rectangle) r with the ink colour.
void drawSymbol(QPainter& p, const QString& name, const QRectF& area, const QColor& ink,
                const PictureRow& row) {
    // Symbols are drawn in the largest square centred in the area, so they keep their proportions:
    // an area of 60 x 40 gives a 40 x 40 square starting 10 pixels from the left.
    const qreal side = qMin(area.width(), area.height());
    const QRectF r(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
    const qreal s = side;
    const qreal x = r.left(), y = r.top();
    // Maps fractions of the square to pixels; (0, 0) is its top left corner and (1, 1) its bottom
    // right. Coordinates given through pt scale with the symbol.
    auto pt = [&](qreal fx, qreal fy) { return QPointF(x + fx * s, y + fy * s); };
    // Line widths grow with the symbol but have a lower limit, so tiny icons keep visible lines.
    // At a side of 40 the stroke is 3.6 pixels and the thin pen 2.4.
    const QPen stroke(ink, qMax(1.5, s * 0.09), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPen thin(ink, qMax(1.0, s * 0.06), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Pairs with the restore() at the end, so the branches may change pen, brush and font freely
    // without affecting the caller. For the same reason no branch may return early. A name that
    // matches no branch draws nothing.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(stroke);

    if (name == QLatin1String("play")) {
        p.fillPath(triangle(pt(0.28, 0.18), pt(0.82, 0.5), pt(0.28, 0.82)), ink);
    } else if (name == QLatin1String("pause")) {
        p.fillRect(QRectF(pt(0.24, 0.18), pt(0.42, 0.82)), ink);
        p.fillRect(QRectF(pt(0.58, 0.18), pt(0.76, 0.82)), ink);
    } else if (name == QLatin1String("prev")) {
        p.fillRect(QRectF(pt(0.16, 0.2), pt(0.26, 0.8)), ink);
        p.fillPath(triangle(pt(0.52, 0.2), pt(0.26, 0.5), pt(0.52, 0.8)), ink);
        p.fillPath(triangle(pt(0.84, 0.2), pt(0.56, 0.5), pt(0.84, 0.8)), ink);
    } else if (name == QLatin1String("next")) {
        p.fillRect(QRectF(pt(0.74, 0.2), pt(0.84, 0.8)), ink);
        p.fillPath(triangle(pt(0.48, 0.2), pt(0.74, 0.5), pt(0.48, 0.8)), ink);
        p.fillPath(triangle(pt(0.16, 0.2), pt(0.44, 0.5), pt(0.16, 0.8)), ink);
    } else if (name == QLatin1String("cross")) {
        p.drawLine(pt(0.25, 0.25), pt(0.75, 0.75));
        p.drawLine(pt(0.75, 0.25), pt(0.25, 0.75));
    } else if (name == QLatin1String("circlecross")) {
        p.drawEllipse(QRectF(pt(0.12, 0.12), pt(0.88, 0.88)));
        p.drawLine(pt(0.36, 0.36), pt(0.64, 0.64));
        p.drawLine(pt(0.64, 0.36), pt(0.36, 0.64));
    } else if (name == QLatin1String("up")) {
        p.fillPath(triangle(pt(0.5, 0.22), pt(0.86, 0.72), pt(0.14, 0.72)), ink);
    } else if (name == QLatin1String("down")) {
        p.fillPath(triangle(pt(0.14, 0.28), pt(0.86, 0.28), pt(0.5, 0.78)), ink);
    } else if (name == QLatin1String("left")) {
        p.fillPath(triangle(pt(0.7, 0.16), pt(0.7, 0.84), pt(0.24, 0.5)), ink);
    } else if (name == QLatin1String("right")) {
        p.fillPath(triangle(pt(0.3, 0.16), pt(0.76, 0.5), pt(0.3, 0.84)), ink);
    } else if (name == QLatin1String("plus")) {
        p.setPen(QPen(ink, s * 0.14, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(pt(0.5, 0.2), pt(0.5, 0.8));
        p.drawLine(pt(0.2, 0.5), pt(0.8, 0.5));
    } else if (name == QLatin1String("minus")) {
        p.setPen(QPen(ink, s * 0.14, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(pt(0.2, 0.5), pt(0.8, 0.5));
    } else if (name == QLatin1String("gear")) {
        QPainterPath gear;
        const QPointF c = pt(0.5, 0.5);
        const int teeth = 8;
        // Sixteen steps alternate between the outer radius (even i, a tooth) and the inner one
        // (odd i, a gap). Each step covers 22.5 degrees, the first from -11.25 to 11.25. The end
        // of one step and the start of the next share an angle but not a radius, and the line
        // between them forms the side of a tooth.
        for (int i = 0; i < teeth * 2; ++i) {
            const qreal a0 = (i - 0.5) * M_PI / teeth, a1 = (i + 0.5) * M_PI / teeth;
            const qreal rad = (i % 2 == 0 ? 0.42 : 0.32) * s;
            const QPointF p0(c.x() + rad * qCos(a0), c.y() + rad * qSin(a0));
            const QPointF p1(c.x() + rad * qCos(a1), c.y() + rad * qSin(a1));
            if (i == 0)
                gear.moveTo(p0);
            else
                gear.lineTo(p0);
            gear.lineTo(p1);
        }
        gear.closeSubpath();
        QPainterPath hole;
        hole.addEllipse(c, 0.14 * s, 0.14 * s);
        // The hole is subtracted instead of painted over, so the background shows through the
        // middle of the gear.
        p.fillPath(gear.subtracted(hole), ink);
    } else if (name == QLatin1String("speaker") || name == QLatin1String("speaker_mute")) {
        QPainterPath body(pt(0.1, 0.38));
        body.lineTo(pt(0.26, 0.38));
        body.lineTo(pt(0.46, 0.2));
        body.lineTo(pt(0.46, 0.8));
        body.lineTo(pt(0.26, 0.62));
        body.lineTo(pt(0.1, 0.62));
        body.closeSubpath();
        p.fillPath(body, ink);
        if (name == QLatin1String("speaker_mute")) {
            p.setPen(QPen(kWarning, s * 0.08, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(pt(0.58, 0.36), pt(0.86, 0.64));
            p.drawLine(pt(0.86, 0.36), pt(0.58, 0.64));
        } else {
            // The level is the number of bars drawn in full ink, from 0 to 5; the remaining bars
            // are faint. Without the option it is 3, and a value that is not a number becomes 0
            // and lights none.
            const int level = row.option(QStringLiteral("level"), QStringLiteral("3")).toInt();
            for (int i = 0; i < 5; ++i) {
                const qreal bx = 0.54 + i * 0.085;
                // The bars share a bottom edge at 0.66 and rise by 0.085 each: the first has its
                // top at 0.535, the fifth at 0.195.
                const qreal top = 0.62 - (i + 1) * 0.085;
                p.fillRect(QRectF(pt(bx, top), pt(bx + 0.06, 0.66)),
                           i < level ? ink : QColor(ink.red(), ink.green(), ink.blue(), 60));
            }
        }
    } else if (name == QLatin1String("gps") || name == QLatin1String("gps_off")) {
        const bool on = name == QLatin1String("gps");
        const QColor c = on ? QColor(90, 220, 120) : QColor(130, 132, 140);
        QPainterPath pin;
        // The outline starts at the tip at the bottom, curves up the left side to the top, and
        // comes back down a mirrored curve on the right.
        pin.moveTo(pt(0.5, 0.95));
        pin.cubicTo(pt(0.1, 0.55), pt(0.18, 0.06), pt(0.5, 0.06));
        pin.cubicTo(pt(0.82, 0.06), pt(0.9, 0.55), pt(0.5, 0.95));
        QPainterPath dot;
        dot.addEllipse(pt(0.5, 0.38), 0.13 * s, 0.13 * s);
        p.fillPath(pin.subtracted(dot), c);
        if (!on) {
            p.setPen(QPen(kWarning, qMax(1.5, s * 0.1), Qt::SolidLine, Qt::RoundCap));
            p.drawLine(pt(0.15, 0.15), pt(0.85, 0.85));
        }
    } else if (name == QLatin1String("monitor") || name == QLatin1String("monitor_off")) {
        p.setPen(thin);
        p.drawRoundedRect(QRectF(pt(0.12, 0.18), pt(0.88, 0.68)), s * 0.04, s * 0.04);
        p.drawLine(pt(0.5, 0.68), pt(0.5, 0.8));
        p.drawLine(pt(0.32, 0.82), pt(0.68, 0.82));
        if (name == QLatin1String("monitor_off")) {
            // Qt gives arc angles in sixteenths of a degree, counted anticlockwise from three
            // o'clock. Starting at 120 and running 300 degrees ends at 60, which leaves the top 60
            // degrees open for the short vertical line drawn next.
            p.drawArc(QRectF(pt(0.38, 0.3), pt(0.62, 0.56)), 120 * 16, 300 * 16);
            p.drawLine(pt(0.5, 0.26), pt(0.5, 0.42));
        }
    } else if (name == QLatin1String("camera")) {
        p.fillPath(
            [&] {
                QPainterPath path;
                path.addRoundedRect(QRectF(pt(0.1, 0.3), pt(0.64, 0.72)), s * 0.06, s * 0.06);
                return path;
            }(),
            ink);
        p.fillPath(triangle(pt(0.66, 0.51), pt(0.9, 0.32), pt(0.9, 0.7)), ink);
    } else if (name == QLatin1String("film")) {
        QPainterPath strip;
        strip.addRoundedRect(QRectF(pt(0.14, 0.2), pt(0.86, 0.8)), s * 0.05, s * 0.05);
        for (int i = 0; i < 4; ++i) {
            strip.addRect(QRectF(pt(0.2 + i * 0.17, 0.25), pt(0.28 + i * 0.17, 0.33)));
            strip.addRect(QRectF(pt(0.2 + i * 0.17, 0.67), pt(0.28 + i * 0.17, 0.75)));
        }
        strip.addRect(QRectF(pt(0.22, 0.4), pt(0.78, 0.6)));
        // Under the odd-even rule an area enclosed twice is not filled, so the small rectangles
        // inside the strip become openings. They must lie fully inside the outer rectangle and
        // must not overlap each other.
        strip.setFillRule(Qt::OddEvenFill);
        p.fillPath(strip, ink);
    } else if (name == QLatin1String("mic")) {
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(pt(0.38, 0.12), pt(0.62, 0.58)), s * 0.12, s * 0.12);
        p.fillPath(capsule, ink);
        p.setPen(thin);
        // Starts at nine o'clock and runs 180 degrees through the bottom, giving the lower half of
        // the ellipse. It ends at a height of 0.7, where the stem below begins.
        p.drawArc(QRectF(pt(0.28, 0.3), pt(0.72, 0.7)), 180 * 16, 180 * 16);
        p.drawLine(pt(0.5, 0.7), pt(0.5, 0.84));
        p.drawLine(pt(0.36, 0.86), pt(0.64, 0.86));
    } else if (name == QLatin1String("burst")) {
        QPainterPath star;
        const QPointF c = pt(0.5, 0.52);
        // Sixteen corners, 22.5 degrees apart, alternate between the radii 0.42 and 0.2 and so
        // form eight spikes. Subtracting a quarter turn puts the first spike at the top, since y
        // grows downwards.
        for (int i = 0; i < 16; ++i) {
            const qreal a = i * M_PI / 8 - M_PI / 2;
            const qreal rad = (i % 2 == 0 ? 0.42 : 0.2) * s;
            const QPointF q(c.x() + rad * qCos(a), c.y() + rad * qSin(a));
            if (i == 0)
                star.moveTo(q);
            else
                star.lineTo(q);
        }
        star.closeSubpath();
        p.fillPath(star, ink);
    } else if (name == QLatin1String("clock") || name == QLatin1String("timer")) {
        p.setPen(thin);
        p.drawEllipse(QRectF(pt(0.14, 0.14), pt(0.86, 0.86)));
        p.drawLine(pt(0.5, 0.5), pt(0.5, 0.26));
        p.drawLine(pt(0.5, 0.5), pt(0.68, 0.58));
        if (name == QLatin1String("timer"))
            p.drawLine(pt(0.42, 0.06), pt(0.58, 0.06));
    } else if (name == QLatin1String("sd")) {
        QPainterPath card(pt(0.26, 0.12));
        card.lineTo(pt(0.64, 0.12));
        card.lineTo(pt(0.76, 0.26));
        card.lineTo(pt(0.76, 0.88));
        card.lineTo(pt(0.26, 0.88));
        card.closeSubpath();
        QPainterPath cuts;
        for (int i = 0; i < 4; ++i)
            cuts.addRect(QRectF(pt(0.33 + i * 0.1, 0.18), pt(0.39 + i * 0.1, 0.34)));
        // Taking the contact strips out of the card leaves them transparent, whatever colour the
        // background has.
        p.fillPath(card.subtracted(cuts), ink);
        // The chosen font family is not passed to this function, so lettering that belongs to a
        // symbol uses the generic Sans font.
        QFont f(QStringLiteral("Sans"));
        f.setPixelSize(qMax(5, qRound(s * 0.22)));
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(20, 22, 30));
        p.drawText(QRectF(pt(0.26, 0.44), pt(0.76, 0.82)), Qt::AlignCenter, QStringLiteral("SD"));
    } else if (name == QLatin1String("refresh")) {
        p.setPen(stroke);
        // The arcs cover 40 to 190 and 220 to 370 degrees, leaving two gaps of 30 degrees. The
        // triangles drawn next sit over the starting ends at 40 and 220, so a change of these
        // angles means moving the triangles too.
        p.drawArc(QRectF(pt(0.2, 0.2), pt(0.8, 0.8)), 40 * 16, 150 * 16);
        p.drawArc(QRectF(pt(0.2, 0.2), pt(0.8, 0.8)), 220 * 16, 150 * 16);
        p.fillPath(triangle(pt(0.66, 0.1), pt(0.86, 0.34), pt(0.6, 0.36)), ink);
        p.fillPath(triangle(pt(0.34, 0.9), pt(0.14, 0.66), pt(0.4, 0.64)), ink);
    } else if (name == QLatin1String("battery")) {
        p.setPen(thin);
        p.drawRoundedRect(QRectF(pt(0.12, 0.3), pt(0.8, 0.74)), s * 0.05, s * 0.05);
        p.fillRect(QRectF(pt(0.8, 0.42), pt(0.88, 0.62)), ink);
        QPainterPath bolt(pt(0.5, 0.34));
        bolt.lineTo(pt(0.36, 0.55));
        bolt.lineTo(pt(0.48, 0.55));
        bolt.lineTo(pt(0.42, 0.7));
        bolt.lineTo(pt(0.58, 0.48));
        bolt.lineTo(pt(0.46, 0.48));
        bolt.closeSubpath();
        // The bolt is in the accent colour whatever ink was passed, so it keeps that colour on a
        // disabled button as well.
        p.fillPath(bolt, kAccent);
    } else if (name == QLatin1String("hand")) {
        QPainterPath handPath;
        handPath.addRoundedRect(QRectF(pt(0.42, 0.1), pt(0.56, 0.6)), s * 0.07, s * 0.07);
        handPath.addRoundedRect(QRectF(pt(0.3, 0.46), pt(0.76, 0.9)), s * 0.1, s * 0.1);
        // The finger reaches down to 0.6 while the palm starts at 0.46. A path is filled odd-even
        // by default, which would leave this overlap empty; simplified() merges the two shapes
        // first.
        p.fillPath(handPath.simplified(), ink);
        p.setPen(QPen(ink, qMax(1.0, s * 0.04)));
        p.drawArc(QRectF(pt(0.3, 0.0), pt(0.68, 0.22)), 20 * 16, 140 * 16);
    } else if (name == QLatin1String("letter_p")) {
        drawText(p, r, QStringLiteral("P"), fontOf(QStringLiteral("Sans"), s * 0.7), ink);
    } else if (name == QLatin1String("prohibit")) {
        p.setPen(stroke);
        p.drawEllipse(QRectF(pt(0.16, 0.16), pt(0.84, 0.84)));
        p.drawLine(pt(0.28, 0.72), pt(0.72, 0.28));
    } else if (name == QLatin1String("updown")) {
        p.fillPath(triangle(pt(0.5, 0.06), pt(0.74, 0.36), pt(0.26, 0.36)), ink);
        p.fillPath(triangle(pt(0.26, 0.64), pt(0.74, 0.64), pt(0.5, 0.94)), ink);
        p.fillRect(QRectF(pt(0.45, 0.34), pt(0.55, 0.66)), ink);
    } else if (name == QLatin1String("exclaim")) {
        p.fillPath(
            [&] {
                QPainterPath bar;
                bar.addRoundedRect(QRectF(pt(0.43, 0.1), pt(0.57, 0.64)), s * 0.05, s * 0.05);
                bar.addEllipse(pt(0.5, 0.82), s * 0.08, s * 0.08);
                return bar;
            }(),
            ink);
    } else if (name == QLatin1String("car") || name == QLatin1String("adas")) {
        p.fillPath(carShape(QRectF(pt(0.1, 0.18), pt(0.9, 0.7))), ink);
        if (name == QLatin1String("adas")) {
            p.setPen(QPen(kAccent, s * 0.07, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(pt(0.64, 0.1), pt(0.9, 0.36));
            p.drawEllipse(pt(0.62, 0.08), s * 0.06, s * 0.06);
        }
    } else if (name == QLatin1String("moon")) {
        QPainterPath moon;
        moon.addEllipse(QRectF(pt(0.16, 0.14), pt(0.84, 0.82)));
        QPainterPath bite;
        bite.addEllipse(QRectF(pt(0.36, 0.04), pt(1.0, 0.68)));
        // The second circle is shifted up and to the right, and cutting it out of the first leaves
        // a crescent with a transparent inside.
        p.fillPath(moon.subtracted(bite), ink);
    } else if (name == QLatin1String("gauge")) {
        p.setPen(stroke);
        // The upper half of a circle whose centre is (0.5, 0.58). The needle and its hub use the
        // same point, so the three must move together.
        p.drawArc(QRectF(pt(0.12, 0.2), pt(0.88, 0.96)), 0, 180 * 16);
        p.drawLine(pt(0.5, 0.58), pt(0.74, 0.34));
        p.setBrush(ink);
        p.drawEllipse(pt(0.5, 0.58), s * 0.05, s * 0.05);
    } else if (name == QLatin1String("lane")) {
        p.setPen(stroke);
        p.drawLine(pt(0.38, 0.12), pt(0.12, 0.88));
        p.drawLine(pt(0.62, 0.12), pt(0.88, 0.88));
        // Flat caps keep the dashes apart; round caps would lengthen each dash at both ends and
        // eat into the gaps.
        p.setPen(QPen(kAccent, s * 0.06, Qt::DashLine, Qt::FlatCap));
        p.drawLine(pt(0.5, 0.12), pt(0.5, 0.88));
    } else if (name == QLatin1String("collision")) {
        p.fillPath(carShape(QRectF(pt(0.04, 0.36), pt(0.5, 0.74))), ink);
        p.fillPath(carShape(QRectF(pt(0.5, 0.36), pt(0.96, 0.74))), ink);
        p.setPen(QPen(kWarning, s * 0.06, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(pt(0.5, 0.08), pt(0.5, 0.3));
        p.drawLine(pt(0.36, 0.14), pt(0.44, 0.3));
        p.drawLine(pt(0.64, 0.14), pt(0.56, 0.3));
    } else if (name == QLatin1String("depart")) {
        p.fillPath(carShape(QRectF(pt(0.2, 0.46), pt(0.8, 0.9))), ink);
        p.fillPath(triangle(pt(0.5, 0.04), pt(0.7, 0.26), pt(0.3, 0.26)), kAccent);
        p.fillRect(QRectF(pt(0.45, 0.24), pt(0.55, 0.4)), kAccent);
    } else if (name == QLatin1String("target")) {
        p.setPen(thin);
        p.drawEllipse(QRectF(pt(0.14, 0.14), pt(0.86, 0.86)));
        p.drawEllipse(QRectF(pt(0.32, 0.32), pt(0.68, 0.68)));
        p.drawLine(pt(0.5, 0.04), pt(0.5, 0.96));
        p.drawLine(pt(0.04, 0.5), pt(0.96, 0.5));
    } else if (name == QLatin1String("file")) {
        QPainterPath doc(pt(0.24, 0.1));
        doc.lineTo(pt(0.6, 0.1));
        doc.lineTo(pt(0.78, 0.28));
        doc.lineTo(pt(0.78, 0.9));
        doc.lineTo(pt(0.24, 0.9));
        doc.closeSubpath();
        p.fillPath(doc, ink);
        p.setPen(QPen(QColor(20, 22, 30), qMax(1.0, s * 0.05)));
        for (int i = 0; i < 3; ++i)
            p.drawLine(pt(0.34, 0.46 + i * 0.13), pt(0.68, 0.46 + i * 0.13));
    } else if (name == QLatin1String("colon")) {
        // Unlike the other symbols this one uses the whole area instead of the centred square, so
        // it can fill a tall, narrow picture. For 10 x 60 the radius is min(10, 15) * 0.42 = 4.2,
        // with the dots at heights 18 and 42.
        const qreal rad = qMin(area.width(), area.height() / 4) * 0.42;
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(area.center().x(), area.top() + area.height() * 0.3), rad, rad);
        p.drawEllipse(QPointF(area.center().x(), area.top() + area.height() * 0.7), rad, rad);
    }
    p.restore();
}

// The shade runs from a lighter tone at the top to the plain fill at the bottom. The outline is
// centred on the rectangle's edge, so 0.75 pixels fall outside it, which is why callers pass a
// rectangle set in from the picture's border. The gradient brush and the edge pen stay set
// afterwards.
void paintBox(QPainter& p, const QRectF& rect, const Look& look, qreal radius) {
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient shade(rect.topLeft(), rect.bottomLeft());
    shade.setColorAt(0, look.fill.lighter(125));
    shade.setColorAt(1, look.fill);
    p.setBrush(shade);
    p.setPen(QPen(look.edge, 1.5));
    p.drawRoundedRect(rect, radius, radius);
}

// Chooses a layout from what the row contains: box only, text only, symbol only, symbol beside
// text, or symbol above one or two lines. Each case returns as soon as it is drawn, so later cases
// rely on the earlier ones having been ruled out; from the wide layout on, both a symbol and at
// least one line exist.
void paintButton(QPainter& p, const PictureRow& row, const QString& family) {
    const Look look = lookFor(row.kind);
    // The inset keeps the outline inside the picture. A button of 80 x 60 gets a box of 77 x 57
    // and a corner radius of 6.84.
    const QRectF box = QRectF(QPointF(0, 0), QSizeF(row.size)).adjusted(1.5, 1.5, -1.5, -1.5);
    const qreal radius = qMin(box.width(), box.height()) * 0.12;
    paintBox(p, box, look, radius);
    if (row.kind == QLatin1String("button_press")) {
        // A pressed button looks pushed in: an inner glow along the top edge.
        p.setPen(QPen(QColor(255, 255, 255, 90), 2));
        // paintBox() left its gradient brush set; without this the inner rectangle would be filled
        // instead of only outlined.
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(3, 3, -3, -3), radius * 0.8, radius * 0.8);
    }
    const QRectF inner = box.adjusted(4, 4, -4, -4);
    const QStringList& lines = row.textLines;
    const bool hasSymbol = !row.symbol.isEmpty();
    if (!hasSymbol && lines.isEmpty())
        return;
    if (!hasSymbol) {
        if (lines.size() == 1) {
            drawText(p, inner, lines[0],
                     fittedFont(family, lines[0], inner.width() - 4, inner.height() * 0.48), look.ink);
        } else {
            // The first line acts as a title in the upper 45 percent, and the second is the value,
            // larger and in its own colour, in the rest.
            const QRectF top(inner.left(), inner.top(), inner.width(), inner.height() * 0.45);
            const QRectF bottom(inner.left(), top.bottom(), inner.width(), inner.height() * 0.55);
            drawText(p, top, lines[0], fittedFont(family, lines[0], inner.width(), top.height() * 0.6),
                     look.ink);
            drawText(p, bottom, lines[1], fittedFont(family, lines[1], inner.width(), bottom.height() * 0.7),
                     look.value);
        }
        return;
    }
    if (lines.isEmpty()) {
        drawSymbol(p, row.symbol,
                   inner.adjusted(inner.width() * 0.12, inner.height() * 0.12, -inner.width() * 0.12,
                                  -inner.height() * 0.12),
                   look.ink, row);
        return;
    }
    // The test uses the inset box: a button of 120 x 60 has a box of 117 x 57, and 117 is more
    // than 85.5, so it counts as wide. One of 80 x 60 does not.
    if (box.width() > box.height() * 1.5) {
        // Wide buttons: the symbol on the left, the word beside it.
        const QRectF sym(inner.left(), inner.top(), inner.height(), inner.height());
        const QRectF text(sym.right() + 2, inner.top(), inner.right() - sym.right() - 2, inner.height());
        drawSymbol(p, row.symbol, sym.adjusted(4, 4, -4, -4), look.ink, row);
        drawText(p, text, lines[0], fittedFont(family, lines[0], text.width(), text.height() * 0.5),
                 look.ink);
        return;
    }
    if (lines.size() == 1) {
        const QRectF sym(inner.left(), inner.top() + inner.height() * 0.06, inner.width(),
                         inner.height() * 0.58);
        const QRectF text(inner.left(), sym.bottom(), inner.width(), inner.bottom() - sym.bottom());
        drawSymbol(p, row.symbol, sym.adjusted(sym.width() * 0.18, 0, -sym.width() * 0.18, 0), look.ink, row);
        drawText(p, text, lines[0], fittedFont(family, lines[0], text.width() - 2, text.height() * 0.62),
                 look.ink);
        return;
    }
    // From the top: symbol 36 percent of the height, title 20 percent, and the value takes what is
    // left. Each rectangle starts from the bottom of the one before, so changing one height shifts
    // those below it and the value absorbs the difference.
    const QRectF sym(inner.left(), inner.top() + inner.height() * 0.04, inner.width(), inner.height() * 0.36);
    const QRectF title(inner.left(), sym.bottom() + 2, inner.width(), inner.height() * 0.2);
    const QRectF value(inner.left(), title.bottom(), inner.width(), inner.bottom() - title.bottom());
    drawSymbol(p, row.symbol, sym, look.ink, row);
    drawText(p, title, lines[0], fittedFont(family, lines[0], title.width() - 2, title.height() * 0.72),
             look.ink);
    drawText(p, value, lines[1], fittedFont(family, lines[1], value.width() - 4, value.height() * 0.6),
             look.value);
}

// Draws a box with an optional symbol on the left and the text lines sharing the height equally. A
// line may begin with '^' to be shown in the warning colour, and may hold "___" where a gap is to
// stay free.
void paintMessage(QPainter& p, const PictureRow& row, const QString& family) {
    const QRectF box = QRectF(QPointF(0, 0), QSizeF(row.size)).adjusted(1, 1, -1, -1);
    paintBox(p, box, {QColor(18, 20, 28, 225), QColor(70, 76, 96), kInk, kInk}, 8);
    QRectF textArea = box.adjusted(8, 2, -8, -2);
    if (!row.symbol.isEmpty()) {
        // The symbol gets a square with the height of the text area less 8 pixels, and the text
        // area then begins 6 pixels to its right. In a picture 60 high the text area is 54 high
        // and the square 46.
        const QRectF sym(textArea.left(), textArea.top() + 4, textArea.height() - 8, textArea.height() - 8);
        drawSymbol(p, row.symbol, sym, kInk, row);
        textArea.setLeft(sym.right() + 6);
    }
    const int n = row.textLines.size();
    // Also guards the division by the number of lines below.
    if (n == 0)
        return;
    const qreal lineHeight = textArea.height() / n;
    const qreal px = n == 1 ? 21 : 17;
    for (int i = 0; i < n; ++i) {
        QString line = row.textLines[i];
        QColor colour = kInk;
        // The marker is removed before the line is measured or drawn, so it neither shows nor
        // takes up width.
        if (line.startsWith(QLatin1Char('^'))) {
            line.remove(0, 1);
            colour = kWarning;
        }
        const QRectF lineRect(textArea.left(), textArea.top() + i * lineHeight, textArea.width(), lineHeight);
        // The option has the form x:width in pixels of the whole picture, not of the text area. It
        // applies to every line of the row that contains "___".
        const QStringList gap = row.option(QStringLiteral("gap")).split(QLatin1Char(':'));
        // Both the underscores and a gap of exactly two parts are needed. Otherwise the line is
        // drawn as ordinary text, underscores included.
        if (line.contains(QLatin1String("___")) && gap.size() == 2) {
            // The count is drawn by a label laid over the picture: leave its place free.
            const qreal gx = gap[0].toDouble(), gw = gap[1].toDouble();
            const QString before = line.section(QStringLiteral("___"), 0, 0).trimmed();
            // Takes everything after the first "___", so any later underscores stay in the text.
            const QString after = line.section(QStringLiteral("___"), 1).trimmed();
            const QFont font = fontOf(family, px);
            // The two halves lean against the gap with 4 pixels to spare: for gap=120:40 the first
            // ends at 116 and the second starts at 164. Both use one unfitted font, so the halves
            // cannot end up in different sizes, but the text has to be short enough to fit.
            drawText(p, QRectF(lineRect.left(), lineRect.top(), gx - 4 - lineRect.left(), lineHeight), before,
                     font, colour, Qt::AlignRight | Qt::AlignVCenter);
            drawText(p, QRectF(gx + gw + 4, lineRect.top(), box.right() - gx - gw - 8, lineHeight), after,
                     font, colour, Qt::AlignLeft | Qt::AlignVCenter);
            continue;
        }
        drawText(p, lineRect, line, fittedFont(family, line, lineRect.width(), px), colour);
    }
}

// The style option selects the layout: dim, split and menu each draw their own boxes and return,
// while any other style gets the shaded screen with a bottom line, an optional heading and the
// texts of the place options.
void paintBackground(QPainter& p, const PictureRow& row, const QString& family) {
    const QRectF all(QPointF(0, 0), QSizeF(row.size));
    const QString style = row.option(QStringLiteral("style"));
    p.setRenderHint(QPainter::Antialiasing);
    if (style == QLatin1String("dim")) {
        // The black veil goes on first so that the box lies over it and stands out from the
        // darkened surroundings.
        p.fillRect(all, QColor(0, 0, 0, 150));
        paintBox(p, all.adjusted(24, 36, -24, -24),
                 {QColor(26, 30, 42, 235), QColor(80, 88, 110), kInk, kInk}, 14);
        return;
    }
    // Screens over the live picture let a little of it through; the clock
    // stands in for a dark screen and hides it, and the menu, whose panels
    // lie over the live view's status line, hides that text.
    const bool opaque = style == QLatin1String("split") || style == QLatin1String("menu");
    const int alpha = opaque ? 255 : 235;
    QLinearGradient shade(all.topLeft(), all.bottomLeft());
    shade.setColorAt(0, QColor(30, 34, 46, alpha));
    shade.setColorAt(1, QColor(12, 13, 20, alpha));
    p.fillRect(all, shade);
    if (style == QLatin1String("menu")) {
        // The clock, date and GPS state of the menu sit on an inset panel.
        paintBox(p, QRectF(24, 12, 214, 128), {QColor(14, 15, 22, 235), QColor(60, 64, 80), kInk, kInk}, 12);
        return;
    }
    if (style == QLatin1String("split")) {
        const Look half{QColor(34, 36, 44, 235), QColor(60, 64, 78), kInk, kInk};
        // The two halves span 36 to 216 and 264 to 444, mirrored about x = 240, so they are
        // centred only in a picture 480 pixels wide.
        paintBox(p, QRectF(36, 66, 180, 160), half, 12);
        paintBox(p, QRectF(264, 66, 180, 160), half, 12);
        return;
    }
    p.setPen(QPen(QColor(70, 76, 96), 1));
    // The half pixel puts the line on the centre of the last pixel row. On a whole coordinate,
    // antialiasing would spread it over two rows.
    p.drawLine(QPointF(0, all.height() - 0.5), QPointF(all.width(), all.height() - 0.5));
    if (!row.textLines.isEmpty()) {
        qreal left = 20;
        if (!row.symbol.isEmpty()) {
            drawSymbol(p, row.symbol, QRectF(16, 14, 40, 40), kAccent, row);
            left = 64;
        }
        drawText(p, QRectF(left, 10, 300, 48), row.textLines[0], fontOf(family, 28), kInk,
                 Qt::AlignLeft | Qt::AlignVCenter);
    }
    // The key may occur several times in a row, so values() is needed to get all entries; option()
    // would return just one. Each is x:y:text, and an entry without exactly three parts is
    // skipped.
    for (const QString& place : row.options.values(QStringLiteral("place"))) {
        const QStringList parts = place.split(QLatin1Char(':'));
        if (parts.size() != 3)
            continue;
        const QPointF at(parts[0].toDouble(), parts[1].toDouble());
        // x is the left edge of the text and y its vertical middle: place=100:50:A is drawn in a
        // 40 x 40 area whose top left corner is (100, 30).
        drawText(p, QRectF(at.x(), at.y() - 20, 40, 40), parts[2], fontOf(family, 20), kInk,
                 Qt::AlignLeft | Qt::AlignVCenter);
    }
}

void paintDigit(QPainter& p, const PictureRow& row, const QString& family) {
    const QRectF all(QPointF(0, 0), QSizeF(row.size));
    // value(0) gives an empty string when the row has no text, so the picture then simply has no
    // digit.
    const QString digit = row.textLines.value(0);
    const QString style = row.option(QStringLiteral("style"));
    p.setRenderHint(QPainter::Antialiasing);
    if (style == QLatin1String("watch")) {
        paintBox(p, all.adjusted(1, 1, -1, -1), {QColor(22, 24, 30, 240), QColor(64, 68, 82), kInk, kInk}, 8);
        // The digit has to come before the split line, which is meant to cut across it.
        drawText(p, all, digit, fontOf(family, all.height() * 0.86), kInk);
        // The split of a flip-clock card across the middle of the digit.
        p.setPen(QPen(QColor(0, 0, 0, 200), 2));
        p.drawLine(QPointF(1, all.height() / 2), QPointF(all.width() - 1, all.height() / 2));
        return;
    }
    const QColor ink = style == QLatin1String("date") ? QColor(200, 204, 214) : kInk;
    // The font size is slightly more than the picture's height, because a font's pixel size
    // includes room above and below the digits. A height of 40 gives 41.6, rounded to 42.
    drawText(p, all.adjusted(0, -1, 0, 1), digit, fontOf(family, all.height() * 1.04), ink);
}

void paintSign(QPainter& p, const PictureRow& row, const QString& family) {
    const QRectF all(QPointF(0, 0), QSizeF(row.size));
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath tri =
        triangle(QPointF(all.center().x(), 3), QPointF(all.width() - 5, all.height() - 3),
                 QPointF(5, all.height() - 3));
    p.setPen(QPen(QColor(200, 226, 255), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kSignBlue);
    p.drawPath(tri);
    const qreal h = all.height();
    // A square of 0.44 of the height, centred sideways. With a caption it moves up to make room:
    // at a height of 100 it spans 36 to 80 without one and 30 to 74 with one, while the caption's
    // area runs from 72 to 92.
    QRectF sym(all.center().x() - h * 0.22, h * 0.36, h * 0.44, h * 0.44);
    if (!row.textLines.isEmpty()) {
        sym.translate(0, -h * 0.06);
        drawText(p, QRectF(all.left(), h * 0.72, all.width(), h * 0.2), row.textLines[0],
                 fontOf(family, h * 0.15), kInk);
    }
    drawSymbol(p, row.symbol, sym, kInk, row);
}

void paintPanel(QPainter& p, const PictureRow& row, const QString& family) {
    const QRectF all(QPointF(0, 0), QSizeF(row.size));
    // The corner radius is 6, but shrinks on panels less than 24 pixels high, so that low bars are
    // not rounded too strongly.
    paintBox(p, all.adjusted(1, 1, -1, -1), {QColor(16, 18, 26, 225), QColor(70, 76, 96), kInk, kInk},
             qMin(6.0, all.height() / 4));
    if (!row.textLines.isEmpty()) {
        // The heading takes at most 24 pixels, or 45 percent of a low panel, and leaves the
        // remaining area empty.
        const QRectF title(2, 2, all.width() - 4, qMin(24.0, all.height() * 0.45));
        drawText(p, title, row.textLines[0], fittedFont(family, row.textLines[0], title.width() - 2, 14),
                 kAccent);
    }
}

// Draws a centred row of dots with one highlighted. lit counts from 1, so 0 or a number above
// count highlights none.
void paintDots(QPainter& p, const PictureRow& row) {
    const QRectF all(QPointF(0, 0), QSizeF(row.size));
    const int count = row.option(QStringLiteral("count"), QStringLiteral("3")).toInt();
    const int lit = row.option(QStringLiteral("lit"), QStringLiteral("1")).toInt();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal rad = all.height() * 0.28;
    // Centres are four radii apart, which leaves a gap as wide as a dot. At a height of 20 the
    // radius is 5.6 and the step 22.4.
    const qreal step = rad * 4;
    // Half the distance between the first and last centres goes to each side of the middle: three
    // dots start one step left of it, two dots half a step.
    const qreal x0 = all.center().x() - step * (count - 1) / 2;
    for (int i = 1; i <= count; ++i) {
        p.setBrush(i == lit ? kAccent : QColor(120, 124, 136, 200));
        p.drawEllipse(QPointF(x0 + (i - 1) * step, all.center().y()), rad, rad);
    }
}

} // namespace

// Needs a running QGuiApplication. The family is looked for in three stages: the font files in the
// nanum folder, then an installed family with Nanum in its name, then the application's default
// font, so m_family is empty only if even that has no name.
PictureRenderer::PictureRenderer() {
    const QDir nanum(QStringLiteral("/usr/share/fonts/truetype/nanum"));
    for (const QString& file : {QStringLiteral("NanumGothicBold.ttf"), QStringLiteral("NanumGothic.ttf")}) {
        const int id = QFontDatabase::addApplicationFont(nanum.filePath(file));
        // A file that cannot be loaded gives a negative id. The loop goes on after the first
        // success so that the other file is registered too, while the family name comes from the
        // first that worked.
        if (id >= 0 && m_family.isEmpty())
            m_family = QFontDatabase::applicationFontFamilies(id).value(0);
    }
    if (m_family.isEmpty()) {
        for (const QString& family : QFontDatabase().families()) {
            if (family.contains(QLatin1String("Nanum"), Qt::CaseInsensitive)) {
                m_family = family;
                break;
            }
        }
    }
    if (m_family.isEmpty())
        m_family = QFont().family();
    // One Hangul syllable stands for the whole script here. The raw font is asked because it
    // reports its own characters only, not those Qt would borrow from a fallback font when
    // drawing.
    m_hangul = QRawFont::fromFont(fontOf(m_family, 20)).supportsCharacter(QChar(0xC7AC));
}

// The image starts out fully transparent and the paint function for the row's kind draws on it. A
// kind without a branch gives an empty picture; animation is such a kind, and main() sends it to
// renderFrames() instead.
QImage PictureRenderer::render(const PictureRow& row) const {
    QImage image(row.size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it must be filled before anything translucent is
    // blended onto it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    // This covers text only; the functions that draw shapes switch on Antialiasing themselves.
    p.setRenderHint(QPainter::TextAntialiasing);
    const QString& kind = row.kind;
    if (kind.startsWith(QLatin1String("button_")))
        paintButton(p, row, m_family);
    else if (kind == QLatin1String("message"))
        paintMessage(p, row, m_family);
    else if (kind == QLatin1String("background"))
        paintBackground(p, row, m_family);
    else if (kind == QLatin1String("digit"))
        paintDigit(p, row, m_family);
    else if (kind == QLatin1String("sign"))
        paintSign(p, row, m_family);
    else if (kind == QLatin1String("panel"))
        paintPanel(p, row, m_family);
    else if (kind == QLatin1String("dots"))
        paintDots(p, row);
    else if (kind == QLatin1String("label"))
        drawText(p, QRectF(QPointF(0, 0), QSizeF(row.size)), row.textLines.value(0),
                 fittedFont(m_family, row.textLines.value(0), row.size.width() - 2, row.size.height() * 0.8),
                 row.option(QStringLiteral("style")) == QLatin1String("lit") ? kAccent
                                                                             : QColor(220, 224, 232));
    else if (kind == QLatin1String("icon"))
        drawSymbol(p, row.symbol, QRectF(QPointF(0, 0), QSizeF(row.size)), kInk, row);
    // The painter has to let go of the image before it is returned.
    p.end();
    return image;
}

// The frame count is also the number of dots on the ring, so the head moves on by exactly one dot
// per frame and the step from the last frame back to the first looks like the others. The minimum
// of 2 also keeps the divisions by frames valid.
QVector<QImage> PictureRenderer::renderFrames(const PictureRow& row) const {
    const int frames = qMax(2, row.option(QStringLiteral("frames"), QStringLiteral("12")).toInt());
    QVector<QImage> out;
    const QRectF all(QPointF(0, 0), QSizeF(row.size));
    const QPointF c = all.center();
    // The dots reach out to 0.36 * 1.2 = 0.432 of the shorter side from the centre, so they stay
    // inside the picture.
    const qreal ring = qMin(all.width(), all.height()) * 0.36;
    const qreal dot = ring * 0.2;
    for (int f = 0; f < frames; ++f) {
        QImage image(row.size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Age counts how many steps a dot lies behind the head. Adding frames first keeps the
        // remainder from going negative: with 12 frames, f = 0 and i = 11 give 1, the dot just
        // behind the head.
        for (int i = 0; i < frames; ++i) {
            // The dot at the head of the turn is brightest; the ones behind it fade.
            const int age = (f - i + frames) % frames;
            // Dot 0 sits at the top, and since y grows downwards, larger i and therefore the
            // movement go clockwise.
            const qreal a = 2 * M_PI * i / frames - M_PI / 2;
            // With 12 frames the level falls from 255 at the head to 72 at age 11. The floor of 60
            // keeps the oldest dots visible when there are many frames.
            const int level = qMax(60, 255 - age * 200 / frames);
            // Red and green are fixed shares of the blue level, so the dots keep one hue while
            // they fade; the head comes out as (140, 204, 255).
            p.setBrush(QColor(level * 55 / 100, level * 80 / 100, level));
            p.drawEllipse(QPointF(c.x() + ring * qCos(a), c.y() + ring * qSin(a)), dot, dot);
        }
        p.end();
        out.append(image);
    }
    return out;
}
