#pragma once
#include <QDialog>

// The About box: the program's picture, product, version, release date and the confidentiality notice.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
