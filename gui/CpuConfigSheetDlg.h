#pragma once
#include <QDialog>
#include <map>
#include <memory>
#include <vector>

#include "gui/SheetPrompter.h"
#include "gui/model/CpuConfigSheet.h"

class COptionsTreeCtrl;
class CTestConfig;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTabWidget;
class System;

// "Edit CPU Test Configuration": the General page and one page per socket over the sheet model.
// Leaving a page and OK check it; a bad field keeps the sheet on its page with the message.
class CCpuConfigSheetDlg : public QDialog {
    Q_OBJECT
public:
    CCpuConfigSheetDlg(CTestConfig& config, System* system, int testNumber, SheetPrompter prompter,
                       QWidget* parent = nullptr);
    ~CCpuConfigSheetDlg() override;

    QTabWidget* Tabs() const { return m_tabs; }

public slots:
    // OK: stores and closes, or shows the bad field's page and message.
    void OnOk();

private:
    struct SocketControls {
        QCheckBox* select = nullptr;
        QComboBox* powerLevel = nullptr;
        COptionsTreeCtrl* cores = nullptr;
        int coreGroup = -1;
    };
    QWidget* CreateGeneralPage();
    QWidget* CreateSocketPage(size_t socket);
    void UpdateSocketEnabling(size_t socket);
    // The controls' values into the page models.
    void ReadControls();
    void OnTabChanged(int page);
    void ShowFailure(const FieldFailure& failure);

    std::unique_ptr<CpuConfigSheet> m_sheet;
    SheetPrompter m_prompter;
    QTabWidget* m_tabs = nullptr;
    QCheckBox* m_uncoreInTdp = nullptr;
    std::vector<std::pair<QLineEdit*, QLineEdit*>> m_limitEdits;  // PL1, PL2 per socket
    std::vector<SocketControls> m_socketControls;
};

// Opens the sheet modally; true when the user stored it with OK.
bool RunCpuConfigSheet(QWidget* parent, CTestConfig& config, System* system, int testNumber);
