/*
 * A dialog that edits the PMAX timing fields and two PMAX flags of a CTestConfig. The constructor
 * builds three integer edits from the config's current values, each paired with the rule that
 * accept later checks it against, and adds two check boxes. accept reads all three edits through
 * ReadIntegerEdits and writes the config only when every value passes. Otherwise it leaves the
 * dialog open. OnRandomize disables the post-run edit while Randomize is ticked, and the
 * constructor calls it once so the initial state matches.
 */
#include "PmaxConfigDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include "engine/TestConfig.h"
#include "gui/IntegerEdits.h"

CPmaxConfigDlg::CPmaxConfigDlg(CTestConfig& config, QWidget* parent) : QDialog(parent), m_config(config)
{
    setObjectName("CPmaxConfigDlg");
    setWindowTitle("Edit PMAX Test Configuration");
    auto* group = new QGroupBox("PMAX Options", this);
    group->setObjectName("grpPmaxOptions");
    auto* grid = new QGridLayout(group);
    // Each shared field is read once with load() to give the edit its starting value.
    m_editPreSync = MakeIntegerEdit(group, "m_editPreSync", config.m_nPmaxPreSyncMs.load(), kPreSyncRule);
    m_editPostRun = MakeIntegerEdit(group, "m_editPostRun", config.m_nPmaxPostRunMs.load(), kPostRunRule);
    m_editIdle = MakeIntegerEdit(group, "m_editIdle", config.m_nPmaxIdleSec.load(), kIdleRule);
    m_chkRandomize = new QCheckBox("Randomize post spike run time", group);
    m_chkRandomize->setObjectName("m_chkRandomize");
    // The flags are stored as ints, and any nonzero value counts as on.
    m_chkRandomize->setChecked(config.m_bPmaxRandomPostRun != 0);
    m_chkSyncAfterRun = new QCheckBox("Synchronize after post spike run", group);
    m_chkSyncAfterRun->setObjectName("m_chkSyncAfterRun");
    m_chkSyncAfterRun->setChecked(config.m_bPmaxSyncAfterRun != 0);

    grid->addWidget(new QLabel("Enter PMAX pre spike sync time (msec)", group), 0, 0, 1, 2);
    grid->addWidget(m_editPreSync, 1, 0);
    grid->addWidget(new QLabel("Max. 15 sec", group), 1, 1);
    grid->addWidget(new QLabel("Enter PMAX post spike sync time (msec)", group), 2, 0, 1, 2);
    grid->addWidget(m_editPostRun, 3, 0);
    grid->addWidget(new QLabel("Max. 30 sec", group), 3, 1);
    grid->addWidget(m_chkRandomize, 4, 0, 1, 2);
    grid->addWidget(m_chkSyncAfterRun, 5, 0, 1, 2);
    auto* idleRow = new QHBoxLayout;
    auto* idleLabel = new QLabel("Idle time (sec):", group);
    idleLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    idleRow->addWidget(idleLabel);
    idleRow->addWidget(m_editIdle);
    idleRow->addStretch(1);
    grid->addLayout(idleRow, 6, 0, 1, 2);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("buttonBox");
    // OK reaches this class's accept override, which validates before closing.
    connect(buttons, &QDialogButtonBox::accepted, this, &CPmaxConfigDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);

    // This is set before any accept can run. The box takes the dialog's title.
    m_showError = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
    connect(m_chkRandomize, &QCheckBox::toggled, this, &CPmaxConfigDlg::OnRandomize);
    OnRandomize();
}

void CPmaxConfigDlg::OnRandomize()
{
    // A randomised post-spike time replaces the typed one.
    m_editPostRun->setEnabled(!m_chkRandomize->isChecked());
}

void CPmaxConfigDlg::accept()
{
    // The order of the pairs fixes the order of the values read back below.
    const auto values = ReadIntegerEdits(
        {{m_editPreSync, kPreSyncRule}, {m_editPostRun, kPostRunRule}, {m_editIdle, kIdleRule}}, m_showError);
    // On failure the message has already been shown, and QDialog::accept is not reached, so the
    // dialog stays open.
    if (!values)
        return;
    m_config.m_nPmaxPreSyncMs = (*values)[0];
    m_config.m_nPmaxPostRunMs = (*values)[1];
    // The post-run value is stored even while its edit is disabled.
    m_config.m_nPmaxIdleSec = (*values)[2];
    m_config.m_bPmaxRandomPostRun = m_chkRandomize->isChecked() ? 1 : 0;
    m_config.m_bPmaxSyncAfterRun = m_chkSyncAfterRun->isChecked() ? 1 : 0;
    QDialog::accept();
}
