/*
 * Builds the About dialog in code as one vertical layout: the program picture, centred labels for
 * title, version, release date and confidentiality notice, then a single OK button that accepts
 * the dialog. Every widget is created with the dialog as parent, so Qt deletes them along with it,
 * and each gets an object name so it can be found by name.
 */
#include "AboutDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/ProductIdentity.h"
#include "gui/ProgramArt.h"

namespace {

QLabel* CentredLabel(QWidget* parent, const char* name, const QString& text, bool bold)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    // Plain text, so a title or version holding markup characters is shown literally.
    label->setTextFormat(Qt::PlainText);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("CAboutDlg");
    setWindowTitle(QString("About %1").arg("KLF"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    auto* picture = new QLabel(this);
    picture->setObjectName("lblPicture");
    picture->setAlignment(Qt::AlignCenter);
    // Asks for the picture at this widget's device pixel ratio.
    picture->setPixmap(AboutPicture(devicePixelRatioF()));
    layout->addWidget(picture);
    layout->addSpacing(8);
    layout->addWidget(CentredLabel(this, "lblTitle", QString::fromUtf8(kProductTitle), true));
    layout->addWidget(CentredLabel(this, "lblVersion", QString::fromUtf8(kProductVersion), true));
    layout->addWidget(CentredLabel(this, "lblReleaseDate", QString("(%1)").arg(kReleaseDate), false));
    layout->addSpacing(24);
    layout->addWidget(CentredLabel(this, "lblConfidential", "Quorl Confidential", true));
    layout->addWidget(CentredLabel(this, "lblNda", "Non-Disclosure Agreement (NDA) required", false));
    layout->addSpacing(12);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setObjectName("buttonBox");
    buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOk");
    // OK closes the dialog with the Accepted result.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}
