#pragma once
#include <optional>

#include "gui/model/DataLogExport.h"
#include "gui/model/LogSettings.h"

class QWidget;

// What the Data Log page asks of the user or tells them; tests answer without opening windows.
class DataLogPrompter {
public:
    virtual ~DataLogPrompter() = default;
    // One save result, an error icon when it is a failure.
    virtual void ShowSaveResult(const DataLogSaveResult& result) = 0;
    // The settings dialog; the new settings after OK, nothing after Cancel.
    virtual std::optional<LogSettings> EditSettings(const LogSettings& current) = 0;
    // The page could not be built whole and logs nothing.
    virtual void ShowDisabled(const std::string& message) = 0;
};

// Message boxes and the modal settings dialog over `parent`.
class DataLogDialogPrompter : public DataLogPrompter {
public:
    explicit DataLogDialogPrompter(QWidget* parent) : m_parent(parent) {}
    void ShowSaveResult(const DataLogSaveResult& result) override;
    std::optional<LogSettings> EditSettings(const LogSettings& current) override;
    void ShowDisabled(const std::string& message) override;

private:
    QWidget* m_parent;
};
