/*
 * Converts packed 32-bit colour values to QColor and picks readable status text.
 */
#include "Colors.h"

QColor ColorFromColorref(uint32_t colorref)
{
    // Red is the low byte: 0x0000FF is pure red.
    return QColor(static_cast<int>(colorref & 0xFF), static_cast<int>((colorref >> 8) & 0xFF),
                  static_cast<int>((colorref >> 16) & 0xFF));
}

QColor ColorFromArgb(uint32_t argb)
{
    return QColor(static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
                  static_cast<int>(argb & 0xFF), static_cast<int>(argb >> 24));
}

QColor StatusTextColor(const QColor& background, const QColor& paletteText)
{
    // Lightness below 128 of 255 counts as dark.
    return background.lightness() < 128 ? ColorFromColorref(0xFFFFFF) : paletteText;
}
