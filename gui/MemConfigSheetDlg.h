#pragma once
#include <QDialog>
#include <memory>
#include <vector>

#include "gui/FolderChooser.h"
#include "gui/SheetPrompter.h"
#include "gui/model/MemConfigSheet.h"

class COptionsTreeCtrl;
class CTestConfig;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class System;

// "Edit Memory Test Configuration": the General page (block and Pmem file sizes) and one page
// per socket (memory and Pmem cores, power level, Pmem folder) over the sheet model.
class CMemConfigSheetDlg : public QDialog {
    Q_OBJECT
public:
    CMemConfigSheetDlg(CTestConfig& config, System* system, SheetPrompter prompter, FolderChooser chooser,
                       QWidget* parent = nullptr);
    ~CMemConfigSheetDlg() override;

    QTabWidget* Tabs() const { return m_tabs; }

public slots:
    void OnOk();

private:
    struct SocketControls {
        QCheckBox* select = nullptr;
        QComboBox* powerLevel = nullptr;
        COptionsTreeCtrl* memCores = nullptr;
        COptionsTreeCtrl* pmemCores = nullptr;
        int memGroup = -1;
        int pmemGroup = -1;
        QLineEdit* pmemPath = nullptr;
        QPushButton* browse = nullptr;
    };
    QWidget* CreateGeneralPage();
    QWidget* CreateSocketPage(size_t socket);
    void UpdateEnabling();
    void ReadControls();
    void OnTabChanged(int page);
    void ShowFailure(const FieldFailure& failure);

    std::unique_ptr<MemConfigSheet> m_sheet;
    SheetPrompter m_prompter;
    FolderChooser m_chooser;
    QTabWidget* m_tabs = nullptr;
    QComboBox* m_blockSize = nullptr;
    QLineEdit* m_userBlock = nullptr;
    QComboBox* m_pmemSize = nullptr;
    std::vector<SocketControls> m_socketControls;
};

// Opens the sheet modally; true when the user stored it with OK.
bool RunMemConfigSheet(QWidget* parent, CTestConfig& config, System* system);
