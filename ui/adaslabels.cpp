/*
 * Places text labels next to detected boxes, and finds a free spot for a further block. Labels are
 * placed greedily in box order: each tries a fixed list of positions, pays for what it would
 * cover, and then counts as an obstacle for the labels after it. Earlier boxes therefore get the
 * better places, and placed labels are not moved again.
 */
#include "adaslabels.h"

#include <algorithm>
#include <limits>

namespace {

int overlapArea(const QRect& a, const QRect& b) {
    const QRect both = a.intersected(b);
    // QRect edges are inclusive: 10x10 rectangles at (0,0) and (8,8) share columns and rows 8 to
    // 9, giving 4.
    return both.isEmpty() ? 0 : both.width() * both.height();
}

// The rectangle moved (not resized) to lie within `screen`.
QRect within(QRect r, const QRect& screen) {
    if (r.right() > screen.right())
        r.moveRight(screen.right());
    // Left is corrected after right, so a label wider than the screen keeps its start visible.
    if (r.left() < screen.left())
        r.moveLeft(screen.left());
    if (r.bottom() > screen.bottom())
        r.moveBottom(screen.bottom());
    if (r.top() < screen.top())
        r.moveTop(screen.top());
    return r;
}

} // namespace

QVector<QRect> PlaceAdasLabels(const QVector<QRect>& boxes, const QVector<QSize>& sizes, const QRect& screen,
                               const QVector<QRect>& taken) {
    QVector<QRect> placed;
    for (int i = 0; i < boxes.size() && i < sizes.size(); ++i) {
        const QRect& b = boxes[i];
        const QSize s = sizes[i];
        // One row stays free: box top 100 and height 20 give 79, so the label ends at row 98.
        const int above = b.top() - s.height() - 1;
        // Listed by preference, since a tie keeps the earlier position.
        const QVector<QPoint> corners{
            {b.left(), above},
            {b.right() - s.width() + 1, above},
            {b.left(), b.bottom() + 2},
            {b.right() - s.width() + 1, b.bottom() + 2},
            {b.left() + 3, b.top() + 3},
            {b.left(), above - (s.height() + 1)},
            {b.left(), above - 2 * (s.height() + 1)},
        };
        QRect best;
        int bestCost = std::numeric_limits<int>::max();
        for (const QPoint& corner : corners) {
            const QRect label(corner, s);
            if (!screen.contains(label))
                continue;
            // Over another label is unreadable; over another box hides it.
            int cost = 0;
            // Ten pixels over a label cost 40, as much as forty over another box.
            for (const QRect& other : placed + taken)
                cost += 4 * overlapArea(label, other);
            for (int j = 0; j < boxes.size(); ++j)
                if (j != i)
                    cost += overlapArea(label, boxes[j]);
            if (cost < bestCost) {
                bestCost = cost;
                best = label;
            }
            if (cost == 0)
                break;
        }
        // Still null when no position fitted the screen; the first is then shifted inside,
        // whatever it covers.
        if (best.isNull())
            best = within(QRect(corners[0], s), screen);
        placed.push_back(best);
    }
    return placed;
}

// Takes the first clear choice; on false, corner is unchanged. Screen bounds are not checked here.
bool PlaceClearOf(const QVector<QRect>& boxes, const QSize& size, const QVector<QPoint>& choices, QPoint& corner) {
    for (const QPoint& c : choices) {
        const QRect block(c, size);
        if (std::none_of(boxes.begin(), boxes.end(), [&](const QRect& b) { return block.intersects(b); })) {
            corner = c;
            return true;
        }
    }
    return false;
}
