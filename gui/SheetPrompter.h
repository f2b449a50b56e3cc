#pragma once
#include <QString>
#include <functional>

class QWidget;

// Shows a configuration sheet's message about a bad field; tests inject their own.
using SheetPrompter = std::function<void(QWidget* parent, const QString& message)>;

// The platform's warning box.
SheetPrompter WarningBoxPrompter();
