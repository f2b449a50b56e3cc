/*
 * Wraps Qt's untitled folder dialog as the default FolderChooser.
 */
#include "gui/FolderChooser.h"

#include <QFileDialog>

FolderChooser DialogFolderChooser()
{
    return [](QWidget* parent, const QString& current) {
        return QFileDialog::getExistingDirectory(parent, QString(), current);
    };
}
