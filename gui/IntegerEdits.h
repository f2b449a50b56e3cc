#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "gui/model/IntegerField.h"

class QLineEdit;
class QWidget;

// An integer edit field of a dialog and what it accepts.
struct IntegerEdit {
    QLineEdit* edit = nullptr;
    IntegerFieldRule rule;
};

// An edit named `name` holding `value`, taking no more characters than `rule` allows.
QLineEdit* MakeIntegerEdit(QWidget* parent, const char* name, int value, const IntegerFieldRule& rule);

// Checks `fields` in order with the shared field check. All accepted: their numbers, in the same
// order. Otherwise the first refused field takes the focus with its text selected, `showError`
// (when set) gets its message, and the result is empty.
std::optional<std::vector<int>> ReadIntegerEdits(const std::vector<IntegerEdit>& fields,
                                                 const std::function<void(const QString&)>& showError);
