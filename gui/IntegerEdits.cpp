/*
 * Builds integer line edits, and reads a set of them through the shared field check, stopping at
 * the first refused field.
 */
#include "gui/IntegerEdits.h"

#include <QLineEdit>

QLineEdit* MakeIntegerEdit(QWidget* parent, const char* name, int value, const IntegerFieldRule& rule)
{
    auto* edit = new QLineEdit(QString::number(value), parent);
    edit->setObjectName(name);
    // Input only limits the length; the number itself is checked later by ReadIntegerEdits.
    edit->setMaxLength(rule.maxChars);
    return edit;
}

std::optional<std::vector<int>> ReadIntegerEdits(const std::vector<IntegerEdit>& fields,
                                                 const std::function<void(const QString&)>& showError)
{
    std::vector<int> values;
    for (const IntegerEdit& field : fields) {
        const IntegerFieldCheck check = CheckIntegerField(field.edit->text().toStdString(), field.rule);
        if (!check.Ok()) {
            if (showError)
                showError(QString::fromStdString(check.message));
            // Fields after the refused one are not checked, and no partial values are returned.
            field.edit->setFocus();
            field.edit->selectAll();
            return std::nullopt;
        }
        values.push_back(check.value);
    }
    return values;
}
