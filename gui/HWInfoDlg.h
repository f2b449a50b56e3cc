#pragma once
#include <QWidget>

#include "gui/model/SummaryModel.h"

class QTreeWidget;
class System;

// The Summary page: a read-only two-column tree of the machine's identity, limits and
// thresholds, one expanded group per processor, per memory and for the chipset.
class CHWInfoDlg : public QWidget {
    Q_OBJECT
public:
    // `system` may be null: the page then stays empty.
    explicit CHWInfoDlg(System* system, QWidget* parent = nullptr);

    QTreeWidget* Report() const { return m_report; }

public slots:
    // Empties the report and builds it again from the hardware model. The window calls it
    // after the CPU sheet's OK and after the turbo and uncore toggles.
    void RefreshInfo();

protected:
    // Any key released on the page refreshes it too.
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    SummaryModel m_model;
    QTreeWidget* m_report = nullptr;
};
