#pragma once
#include <QDialog>

#include "gui/model/RunTimeModel.h"

class CTestConfig;
class QCheckBox;
class QComboBox;
class QLabel;

// Edits how long a GUI test runs: days, hours and minutes, or until stopped. Writes the
// configuration only on OK.
class CEditRunTimeDlg : public QDialog {
    Q_OBJECT
public:
    CEditRunTimeDlg(CTestConfig& config, QWidget* parent = nullptr);

    void accept() override;

private:
    // Shows the model: lists, box and total, without feeding the changes back.
    void ShowModel();

    CTestConfig& m_config;
    RunTimeModel m_model;
    QComboBox* m_cbDays;
    QComboBox* m_cbHours;
    QComboBox* m_cbMinutes;
    QCheckBox* m_chkLoop;
    QLabel* m_lblTotal;
};
