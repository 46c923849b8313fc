#include "ui/about_dlg.h"

#include "io/catalog.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "ui/window_look.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromStdString(OwnText("About Orrisvanthel")));
    setFont(WindowFont());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap(":/icons/orrisvanthel-32.png"));
    icon->setGeometry(17, 26, 32, 32);
    auto* name = new QLabel(QString("Orrisvanthel Version ") + ORRISVANTHEL_VERSION, this);
    name->setGeometry(60, 15, 240, 16);
    auto* line = new QLabel(QString::fromStdString(OwnText("Convert many images at once")), this);
    line->setGeometry(60, 38, 240, 16);
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    ok->setGeometry(267, 11, 75, 26);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    setFixedSize(353, 84);
}
