// Turns the help text (Markdown) into help.pdf at build time, with Qt's own PDF writer.
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QScreen>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <cstdio>
#include <memory>

namespace {

// The help text is a few pages; anything far larger is not the help text.
constexpr qint64 MaxSourceBytes = 4 * 1024 * 1024;

int fail(const QString &message)
{
    std::fprintf(stderr, "pultaro-helppdf: %s\n", qPrintable(message));
    return 1;
}

QList<QTextTable *> tablesOf(const QTextDocument &doc)
{
    QList<QTextTable *> tables;
    QList<QTextFrame *> pending{doc.rootFrame()};
    while (!pending.isEmpty()) {
        QTextFrame *frame = pending.takeFirst();
        if (auto *table = qobject_cast<QTextTable *>(frame))
            tables << table;
        pending = frame->childFrames() + pending;
    }
    return tables;
}

// The document laid out as QTextDocument::print lays out an unpaginated document: on the
// printer's pixels, one page the size of the printer's, with a 2 cm margin given at the screen's
// resolution (the layout scales it to the printer's).
std::unique_ptr<QTextDocument> layoutForPrint(const QTextDocument &doc, QPagedPaintDevice &printer)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpiX = screen ? qRound(screen->logicalDotsPerInchX()) : 100;
    const qreal dpiY = screen ? qRound(screen->logicalDotsPerInchY()) : 100;
    std::unique_ptr<QTextDocument> probe(doc.clone());
    probe->documentLayout()->setPaintDevice(&printer);
    QTextFrameFormat root = probe->rootFrame()->frameFormat();
    root.setLeftMargin(int((2 / 2.54) * dpiX));
    root.setRightMargin(int((2 / 2.54) * dpiX));
    root.setTopMargin(int((2 / 2.54) * dpiY));
    root.setBottomMargin(int((2 / 2.54) * dpiY));
    probe->rootFrame()->setFrameFormat(root);
    probe->setPageSize(QSizeF(printer.width(), printer.height()));
    return probe;
}

// A table that fits on a page starts on a new page rather than leave its head, or half a row,
// at the foot of the page before; a longer one repeats its head on every page.
void keepTablesWhole(QTextDocument &doc, QPagedPaintDevice &printer)
{
    for (QTextTable *table : tablesOf(doc)) {
        QTextTableFormat format = table->format();
        format.setHeaderRowCount(1);
        table->setFormat(format);
    }
    // Moving one table moves those after it: lay out again after each move.
    for (;;) {
        const std::unique_ptr<QTextDocument> probe = layoutForPrint(doc, printer);
        const qreal pageHeight = probe->pageSize().height();
        // Well inside a page less its margins, whatever their scale.
        const qreal usable = pageHeight * 0.75;
        const QList<QTextTable *> laidOut = tablesOf(*probe);
        const QList<QTextTable *> tables = tablesOf(doc);
        qsizetype straddling = -1;
        for (qsizetype i = 0; i < laidOut.size() && straddling < 0; ++i) {
            const QRectF box = probe->documentLayout()->frameBoundingRect(laidOut[i]);
            const bool split = int(box.top() / pageHeight) != int((box.bottom() - 1) / pageHeight);
            const bool moved = tables[i]->format().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore;
            if (split && !moved && box.height() < usable)
                straddling = i;
        }
        if (straddling < 0)
            return;
        QTextTableFormat format = tables[straddling]->format();
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        tables[straddling]->setFormat(format);
    }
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
        keepTablesWhole(doc, writer);
        doc.print(&writer);
        // The writer finishes the file when it goes out of scope, before the commit.
    }
    if (out.error() != QFileDevice::NoError)
        return fail(QStringLiteral("cannot write %1: %2").arg(args.at(2), out.errorString()));
    if (!out.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(args.at(2), out.errorString()));
    return 0;
}
