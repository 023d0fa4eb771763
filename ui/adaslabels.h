#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

// Where the live view's driver-assistance texts go so that a driver can read
// them: one distance label a vehicle box, none over another label or
// another vehicle's box, and the diagnostic block over no box.

// One label of `sizes[i]` for each of `boxes`, in the boxes' order: just
// above the box's top-left corner where that is clear (of the other labels,
// the other boxes and `taken`, other texts on the screen), else above its
// top-right corner, below it, inside its top, or higher above it; a label
// that finds no clear place takes the one that covers the least of the
// others. Every label lies within `screen`.
QVector<QRect> PlaceAdasLabels(const QVector<QRect>& boxes, const QVector<QSize>& sizes, const QRect& screen,
                               const QVector<QRect>& taken = {});

// The first of `choices` (top-left corners) where a block of `size` covers
// none of `boxes`; false when every choice covers one.
bool PlaceClearOf(const QVector<QRect>& boxes, const QSize& size, const QVector<QPoint>& choices, QPoint& corner);
