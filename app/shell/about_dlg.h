#pragma once

#include <QDialog>

// The modal about box (dialog 100): the program's icon, "Trellwick Version 1.0" and an OK button.
class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
