/*
 * Shows Markdown help text in a QTextBrowser, above a Close button that accepts the dialog. Links
 * are never followed inside the browser: anchorClicked passes only the ones isWebAddress accepts
 * to ShellOpen, and any other link does nothing.
 */
#include "helpform.h"

#include "app/ui.h"
#include "bestrates/ordering.h"
#include "ratesdb/exchangersite.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

THelpForm::THelpForm(const QString &markdown, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("HelpForm"));
    setWindowTitle(QStringLiteral("Справка"));
    resize(640, 560);

    text = new QTextBrowser(this);
    text->setObjectName(QStringLiteral("text"));
    text->setAccessibleName(QStringLiteral("Текст справки"));
    // Links leave the program through the shell, as every other address does.
    text->setOpenLinks(false);
    connect(text, &QTextBrowser::anchorClicked, this, guarded([](const QUrl &url) {
                if (isWebAddress(url.toString()))
                    ShellOpen(url.toString());
            }));
    text->document()->setDefaultStyleSheet(QStringLiteral("h1, h2 { color: #0b5563; }"));
    // The default style sheet is set before the Markdown, so that it applies to the headings the
    // text produces.
    text->setMarkdown(markdown);

    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    // The stretch pushes the Close button to the right edge.
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(buttons);
}
