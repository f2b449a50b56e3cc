#pragma once
#include <QString>
#include <functional>

class QWidget;

// Asks for a folder starting at `current`; an empty result means the user cancelled.
// Tests inject their own.
using FolderChooser = std::function<QString(QWidget* parent, const QString& current)>;

// The platform's folder dialog.
FolderChooser DialogFolderChooser();
