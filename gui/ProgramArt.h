#pragma once
#include <QIcon>
#include <QPixmap>

// The program's own pictures, drawn from the SVG files of res/ that the build puts into the
// binary. A picture that cannot be drawn comes back null.

// The window icon, at the sizes desktops ask for.
QIcon ProgramIcon();
// The About box's picture at its own size, drawn for a screen of `devicePixelRatio`.
QPixmap AboutPicture(qreal devicePixelRatio);
