#pragma once
// The About box: the program's icon, name and version, what it does, its licence, the libraries
// it runs with and theirs, and a link to the manual.

#include <QDialog>
#include <QString>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    // What the box says, as rich text (the link to the manual in it).
    static QString Text();
};

// Where the manual is read.
inline constexpr char kManualUrl[] = "https://github.com/orrisvanthel/orrisvanthel/blob/main/docs/usage.md";
