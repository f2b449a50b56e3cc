/*
 * Supplies the default SheetPrompter, a warning box titled with the application's name.
 */
#include "gui/SheetPrompter.h"

#include <QApplication>
#include <QMessageBox>

SheetPrompter WarningBoxPrompter()
{
    return [](QWidget* parent, const QString& message) {
        QMessageBox::warning(parent, QApplication::applicationName(), message);
    };
}
