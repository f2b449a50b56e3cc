/*
 * Builds the run-time dialog around a RunTimeModel seeded from the test configuration's days,
 * hours, minutes and loop flag. Each list or box change goes to the model first. ShowModel then
 * redraws every control and the total from the model, so the controls always show what the model
 * holds after the change. Only accept() copies the model back into the configuration; Cancel
 * leaves it untouched.
 */
#include "EditRunTimeDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "engine/TestConfig.h"

namespace {

// Entries are added in order, so an entry's position is the index the model stores and the
// configuration receives.
QComboBox* List(QWidget* parent, const char* name, const std::vector<std::string>& entries)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    for (const auto& entry : entries)
        list->addItem(QString::fromStdString(entry));
    return list;
}

}  // namespace

CEditRunTimeDlg::CEditRunTimeDlg(CTestConfig& config, QWidget* parent)
    : QDialog(parent),
      m_config(config),
      m_model(config.m_nRunDays, config.m_nRunHours, config.m_nRunMinutes, config.m_bLoopForever)
{
    setObjectName("CEditRunTimeDlg");
    setWindowTitle("Edit Run Time");
    auto* group = new QGroupBox("Run Time Options", this);
    group->setObjectName("grpRunTimeOptions");
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel("Select Days/Hours/Mintues to run the test", group), 0, 0, 1, 3);
    m_cbDays = List(group, "m_cbDays", RunTimeDayEntries());
    m_cbHours = List(group, "m_cbHours", RunTimeHourEntries());
    m_cbMinutes = List(group, "m_cbMinutes", RunTimeMinuteEntries());
    grid->addWidget(m_cbDays, 1, 0);
    grid->addWidget(m_cbHours, 1, 1);
    grid->addWidget(m_cbMinutes, 1, 2);
    grid->addWidget(new QLabel("Total running time:", group), 2, 0);
    m_lblTotal = new QLabel(group);
    m_lblTotal->setObjectName("lblTotal");
    grid->addWidget(m_lblTotal, 2, 1, 1, 2);
    m_chkLoop = new QCheckBox("Loop until manually stopped", group);
    m_chkLoop->setObjectName("m_chkLoop");
    grid->addWidget(m_chkLoop, 3, 0, 1, 3);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("buttonBox");
    connect(buttons, &QDialogButtonBox::accepted, this, &CEditRunTimeDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);

    // Makes one slot per list: the chosen index goes to the given model setter, then the whole
    // dialog is redrawn from the model.
    const auto onList = [this](void (RunTimeModel::*set)(int)) {
        return [this, set](int index) {
            (m_model.*set)(index);
            ShowModel();
        };
    };
    connect(m_cbDays, &QComboBox::currentIndexChanged, this, onList(&RunTimeModel::SetDays));
    connect(m_cbHours, &QComboBox::currentIndexChanged, this, onList(&RunTimeModel::SetHours));
    connect(m_cbMinutes, &QComboBox::currentIndexChanged, this, onList(&RunTimeModel::SetMinutes));
    // clicked, unlike toggled, fires only on user clicks, so the setChecked in ShowModel cannot
    // call back here.
    connect(m_chkLoop, &QCheckBox::clicked, this, [this](bool ticked) {
        m_model.SetLoop(ticked);
        ShowModel();
    });
    // Shows the seeded values once; until this runs, each list sits at its first entry.
    ShowModel();
}

void CEditRunTimeDlg::ShowModel()
{
    // The controls' signals are blocked while they are set; otherwise each setCurrentIndex would
    // call a model setter and start another redraw.
    const QSignalBlocker days(m_cbDays), hours(m_cbHours), minutes(m_cbMinutes), loop(m_chkLoop);
    m_cbDays->setCurrentIndex(m_model.Days());
    m_cbHours->setCurrentIndex(m_model.Hours());
    m_cbMinutes->setCurrentIndex(m_model.Minutes());
    m_chkLoop->setChecked(m_model.LoopTicked());
    m_lblTotal->setText(QString::fromStdString(m_model.TotalText()));
}

void CEditRunTimeDlg::accept()
{
    m_config.m_nRunDays = m_model.Days();
    m_config.m_nRunHours = m_model.Hours();
    m_config.m_nRunMinutes = m_model.Minutes();
    // The configuration takes LoopForever() while the box shows LoopTicked(); the model decides
    // how the two relate.
    m_config.m_bLoopForever = m_model.LoopForever();
    QDialog::accept();
}
