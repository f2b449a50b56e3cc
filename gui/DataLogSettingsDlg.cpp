/*
 * Builds the log settings dialog over a copy of the caller's settings: a path field with a browse
 * button, plus two integer fields checked against the limits in LogSettings. OK runs accept(),
 * which validates both integer fields through ReadIntegerEdits. It writes the copy only when both
 * pass, so Settings() still holds the original values after Cancel or a failed OK. Validation
 * messages go through the replaceable m_showError callback.
 */
#include "DataLogSettingsDlg.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/IntegerEdits.h"

namespace {

QLabel* RightLabel(const char* text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

}  // namespace

CDataLogSettingsDlg::CDataLogSettingsDlg(const LogSettings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings)
{
    setObjectName("CDataLogSettingsDlg");
    setWindowTitle("KLF Log Settings");
    m_editLogPath = new QLineEdit(QString::fromStdString(settings.m_strLogPath), this);
    m_editLogPath->setObjectName("m_editLogPath");
    m_btnBrowse = new QToolButton(this);
    m_btnBrowse->setObjectName("m_btnBrowse");
    m_btnBrowse->setText("...");
    // Each field starts from the current setting and is built with the same rule that accept()
    // later validates it against.
    m_editStopAfter = MakeIntegerEdit(this, "m_editStopAfter", settings.m_nStopAfterSec, RuleOf(LogSettings::kStopAfterLimits));
    m_editMaxRecords = MakeIntegerEdit(this, "m_editMaxRecords", settings.m_nMaxRecords, RuleOf(LogSettings::kMaxRecordsLimits));

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_editLogPath, 1);
    pathRow->addWidget(m_btnBrowse);
    auto* grid = new QGridLayout;
    grid->addWidget(RightLabel("Stop logging after:", this), 0, 0);
    grid->addWidget(m_editStopAfter, 0, 1);
    grid->addWidget(new QLabel("seconds (0= Log until manually stopped)", this), 0, 2);
    grid->addWidget(RightLabel("Max. records:", this), 1, 0);
    grid->addWidget(m_editMaxRecords, 1, 1);
    // Only the hint column stretches, so the label and field columns keep their natural widths.
    grid->setColumnStretch(2, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("buttonBox");
    connect(buttons, &QDialogButtonBox::accepted, this, &CDataLogSettingsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_btnBrowse, &QToolButton::clicked, this, &CDataLogSettingsDlg::OnBrowse);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Log Path:", this));
    layout->addLayout(pathRow);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    setMinimumWidth(480);

    // By default this shows a warning box titled like the dialog; tests can assign their own
    // before accept() runs.
    m_showError = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
}

void CDataLogSettingsDlg::OnBrowse()
{
    const QString current = m_editLogPath->text();
    // The browser starts at the typed folder only if that folder exists; otherwise an empty start
    // lets the file dialog pick its own.
    const QString start = !current.isEmpty() && QDir(current).exists() ? current : QString();
    const QString chosen = QFileDialog::getExistingDirectory(this, "Log Path", start);
    // An empty result means the browser was cancelled, so the typed path is kept.
    if (!chosen.isEmpty())
        m_editLogPath->setText(QDir::toNativeSeparators(chosen));
}

void CDataLogSettingsDlg::accept()
{
    const auto values = ReadIntegerEdits({{m_editStopAfter, RuleOf(LogSettings::kStopAfterLimits)},
                                          {m_editMaxRecords, RuleOf(LogSettings::kMaxRecordsLimits)}},
                                         m_showError);
    // Returning before QDialog::accept() keeps the dialog open and leaves m_settings unchanged.
    if (!values)
        return;
    // The path is taken as typed: any text, an empty one included.
    m_settings.m_strLogPath = m_editLogPath->text().toStdString();
    // Values come back in the order the fields were passed: stop-after first, record limit second.
    m_settings.m_nStopAfterSec = (*values)[0];
    m_settings.m_nMaxRecords = (*values)[1];
    QDialog::accept();
}
