#pragma once
#include <QColor>
#include <cstdint>

// A colour of the 0x00BBGGRR tables.
QColor ColorFromColorref(uint32_t colorref);
// A colour of the 0xAARRGGBB tables, alpha included.
QColor ColorFromArgb(uint32_t argb);
// White text on a dark background, else the palette's text colour `paletteText`.
QColor StatusTextColor(const QColor& background, const QColor& paletteText);
