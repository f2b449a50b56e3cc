#pragma once
#include <QTabBar>

// Tabs along the bottom edge whose selected tab is filled with its socket's colour and
// labelled in white; the others are white with black text.
class CSocketTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit CSocketTabBar(QWidget* parent = nullptr);

    // The selected background of tab i (its socket's colour).
    QColor SelectedColor(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
