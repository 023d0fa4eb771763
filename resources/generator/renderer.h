#pragma once

#include "picturetable.h"

#include <QImage>
#include <QString>
#include <QVector>

// Draws the pictures of the table. The Korean texts need a font with Hangul;
// the renderer looks for the Nanum fonts and falls back to the default font.
class PictureRenderer {
public:
    PictureRenderer();

    // The family used for every text, and whether it covers Hangul.
    QString family() const { return m_family; }
    bool hasHangul() const { return m_hangul; }

    QImage render(const PictureRow& row) const;
    QVector<QImage> renderFrames(const PictureRow& row) const;

private:
    QString m_family;
    bool m_hangul = false;
};
