#pragma once
#include <QColor>
#include <QTabBar>
#include <vector>

// A tab strip whose selected tab shows its own colour with white text; the others are white
// with black text.
class DataLogTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit DataLogTabBar(QWidget* parent = nullptr) : QTabBar(parent) {}
    // A colour for a tab that does not exist (yet) is kept and has no effect until it does.
    void SetTabColor(int index, const QColor& color);
    QColor TabColor(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QColor> m_colors;
};

#include <QTabWidget>

// A tab widget over a DataLogTabBar.
class DataLogTabWidget : public QTabWidget {
    Q_OBJECT
public:
    explicit DataLogTabWidget(QWidget* parent = nullptr) : QTabWidget(parent), m_bar(new DataLogTabBar(this))
    {
        setTabBar(m_bar);
    }
    DataLogTabBar* Bar() const { return m_bar; }

private:
    DataLogTabBar* m_bar;
};
