/*
 * Implements the prompter with Qt's modal message boxes and the settings dialog, each parented to
 * the widget given at construction and titled "KLF".
 */
#include "DataLogPrompter.h"

#include <QMessageBox>

#include "gui/DataLogSettingsDlg.h"

void DataLogDialogPrompter::ShowSaveResult(const DataLogSaveResult& result)
{
    const QString text = QString::fromStdString(result.message);
    if (result.IsError())
        QMessageBox::critical(m_parent, "KLF", text);
    else
        QMessageBox::information(m_parent, "KLF", text);
}

std::optional<LogSettings> DataLogDialogPrompter::EditSettings(const LogSettings& current)
{
    CDataLogSettingsDlg dialog(current, m_parent);
    // Cancel or closing the window returns nothing, so the caller keeps its current settings.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Settings();
}

void DataLogDialogPrompter::ShowDisabled(const std::string& message)
{
    QMessageBox::critical(m_parent, "KLF", QString::fromStdString(message));
}
