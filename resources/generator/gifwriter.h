#pragma once

#include <QImage>
#include <QString>
#include <QVector>

// Writes an endlessly looping GIF89a animation. Pixels below half opacity
// become the transparent index; the others are mapped to a 6x6x6 colour cube.
bool writeGifAnimation(const QString& path, const QVector<QImage>& frames, int delayMs);
