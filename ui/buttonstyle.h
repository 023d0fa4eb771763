#pragma once

#include <QString>

// The style sheet of a picture button keyed to its object name: the normal
// picture as border image without a border, and the pressed picture while it
// is held down. The resource paths are used as given.
inline QString pictureButtonStyle(const QString& objectName, const QString& normal, const QString& pressed) {
    return QStringLiteral("#%1{border-image: url(%2);border:none;} #%1:pressed{border-image: url(%3);}")
        .arg(objectName, normal, pressed);
}
