#pragma once
#include <QDialog>
#include <functional>

#include "gui/model/IntegerField.h"
#include "gui/model/LogSettings.h"

class QLineEdit;
class QToolButton;

// "KLF Log Settings": the Data Log page's folder of exported files, stop-after seconds and
// record limit. The page reads Settings() only after OK.
class CDataLogSettingsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDataLogSettingsDlg(const LogSettings& settings, QWidget* parent = nullptr);

    const LogSettings& Settings() const { return m_settings; }

    // Takes the values, or shows the first bad field's message, focuses it and stays open.
    void accept() override;

    // Shows a validation message; tests replace it.
    std::function<void(const QString& text)> m_showError;

private:
    void OnBrowse();

    LogSettings m_settings;
    QLineEdit* m_editLogPath;
    QToolButton* m_btnBrowse;
    QLineEdit* m_editStopAfter;
    QLineEdit* m_editMaxRecords;
};

// The shared integer-field rule of one of the settings' limits.
constexpr IntegerFieldRule RuleOf(const IntegerFieldLimits& limits)
{
    return {limits.minimum, limits.maximum, limits.maxChars};
}
