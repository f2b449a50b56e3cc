#pragma once
#include <QProxyStyle>

// The window's style for a report tree whose many columns share one view's width: a cell's text
// and a header's title keep only a narrow margin, and every cell draws its vertical grid line
// at its right edge. A view that takes it owns it.
class ReportTreeStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
