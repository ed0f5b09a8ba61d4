// Turns the help text (Markdown) into help.pdf at build time, with Qt's own PDF writer.
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

#include <cstdio>

namespace {

// The help text is a few pages; anything far larger is not the help text.
constexpr qint64 MaxSourceBytes = 4 * 1024 * 1024;

int fail(const QString &message)
{
    std::fprintf(stderr, "pultaro-helppdf: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // The build machine may have no display; fonts and the PDF writer need no window system.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3)
        return fail(QStringLiteral("usage: pultaro-helppdf HELP.md help.pdf"));

    QFile in(args.at(1));
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(args.at(1), in.errorString()));
    if (in.size() > MaxSourceBytes)
        return fail(QStringLiteral("%1 is larger than %2 bytes").arg(args.at(1)).arg(MaxSourceBytes));
    const QByteArray source = in.read(MaxSourceBytes);
    if (source.isEmpty())
        return fail(QStringLiteral("%1 is empty").arg(args.at(1)));

    QTextDocument doc;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10.5);
    doc.setDefaultFont(font);
    doc.setDefaultStyleSheet(QStringLiteral("h1 { color: #0b5563; } h2 { color: #0b5563; } td { padding: 3px; }"));
    doc.setMarkdown(QString::fromUtf8(source));

    QSaveFile out(args.at(2));
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1: %2").arg(args.at(2), out.errorString()));
    {
        QPdfWriter writer(&out);
        writer.setTitle(QStringLiteral("Pultaro Monitor 1.3 — справка"));
        writer.setCreator(QStringLiteral("Pultaro Monitor"));
        // The document keeps its own 2 cm margin on every side when it paginates.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                         QPageLayout::Millimeter));
        writer.setResolution(300);
        doc.print(&writer);
        // The writer finishes the file when it goes out of scope, before the commit.
    }
    if (out.error() != QFileDevice::NoError)
        return fail(QStringLiteral("cannot write %1: %2").arg(args.at(2), out.errorString()));
    if (!out.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(args.at(2), out.errorString()));
    return 0;
}
