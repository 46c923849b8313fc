/*
 * Builds a small dialog with an icon, a rich text and an OK button. The text is put together as
 * HTML from the program's own phrases and a table of libraries, and the constructor shows it in a
 * label whose links open outside the program.
 */
#include "ui/about_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtGlobal>

#include "codecs/libraries.h"
#include "io/catalog.h"
#include "ui/window_look.h"

namespace {

// Phrases are escaped after their values are filled in, so a character such as < shows as itself
// and is not read as markup.
QString Said(const CReason& text) { return QString::fromStdString(OwnText(text)).toHtmlEscaped(); }

QString Escaped(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

}  // namespace

QString CAboutDlg::Text()
{
    QString text = "<p><b>Orrisvanthel</b> " + Said({"Version {1}", {ORRISVANTHEL_VERSION}}) + "<br>" +
                   Said("Convert many images at once") + "<br>" + Said({"Licence: {1}", {"MIT"}}) + "</p><p>" +
                   Said("Libraries used, with their licences:") + "</p><table>";
    std::vector<CLibraryUsed> libraries = LibrariesUsed();
    // Qt is added here with the version found at run time, which can differ from the one used to
    // build.
    libraries.push_back({"Qt", qVersion(), "LGPL-3.0"});
    for (const CLibraryUsed& l : libraries)
        text += "<tr><td>" + Escaped(l.name) + "&nbsp;&nbsp;</td><td>" + Escaped(l.version) + "&nbsp;&nbsp;</td><td>" +
                Escaped(l.licence) + "</td></tr>";
    text += QString("</table><p><a href=\"%1\">").arg(kManualUrl) + Said("The manual") + "</a></p>";
    return text;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromStdString(OwnText("About Orrisvanthel")));
    setFont(WindowFont());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap(":/icons/orrisvanthel-32.png"));
    icon->setAlignment(Qt::AlignTop);
    auto* words = new QLabel(Text(), this);
    words->setTextFormat(Qt::RichText);
    words->setOpenExternalLinks(true);
    words->setTextInteractionFlags(Qt::TextBrowserInteraction);
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* right = new QVBoxLayout;
    right->addWidget(ok);
    right->addStretch();
    // Giving the layout the dialog as parent installs it there.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(17, 11, 11, 11);
    row->setSpacing(11);
    row->addWidget(icon);
    row->addWidget(words, 1);
    row->addLayout(right);
    // The size is fixed last, once the layout holds everything that the hint depends on.
    setFixedSize(sizeHint());
}
