#pragma once
#include <QDialog>
#include <functional>

#include "gui/model/IntegerField.h"

class CTestConfig;
class QCheckBox;
class QLineEdit;

// Edits the five PMAX spike timings; the next spike thread of a running test reads them.
class CPmaxConfigDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr IntegerFieldRule kPreSyncRule{1, 15000, 5};
    static constexpr IntegerFieldRule kPostRunRule{0, 30000, 6};
    static constexpr IntegerFieldRule kIdleRule{0, 1000, 6};

    CPmaxConfigDlg(CTestConfig& config, QWidget* parent = nullptr);

    // Stores the values, or shows the first field's error, focuses it and stays open.
    void accept() override;

    // Shows a validation message; tests replace it.
    std::function<void(const QString& text)> m_showError;

private:
    void OnRandomize();

    CTestConfig& m_config;
    QLineEdit* m_editPreSync;
    QLineEdit* m_editPostRun;
    QLineEdit* m_editIdle;
    QCheckBox* m_chkRandomize;
    QCheckBox* m_chkSyncAfterRun;
};
