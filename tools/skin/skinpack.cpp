// Builds the skin for every screen size class from a manifest:
//   svg  <source.svg> <destination> <width> <height> [colour]
//       renders the picture at the size times the class's scale; "@COLOR@"
//       in the source becomes the colour (default the skin's ink colour);
//   conf <template> <destination>
//       copies a text file, replacing "{{N}}" by N times the scale (rounded)
//       and "{{CLASS}}" by the class name.
// Writes <out>/<class>/<destination> and <out>/KeloMobile.qrc, which lists
// every file under "/<class>/<destination>".
//
//   kelo_skinpack <manifest> <source folder> <out folder>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTextStream>

#include <cmath>
#include <cstdio>

namespace {

// One variant of the skin. The name serves both as the output folder and as the text put in place
// of {{CLASS}}, so renaming it moves every resource path of that class.
struct SizeClass {
    const char* name;
    double scale;
};

// Each manifest line is built once per entry, so it adds three files to the list. A width of 24
// becomes 24, 36 and 48.
const SizeClass kClasses[] = {{"size300", 1.0}, {"size400", 1.5}, {"size500", 2.0}};
const char* const kInk = "#37474F";

// Halves round away from zero: 15 at scale 1.5 is 22.5 and gives 23.
int Scaled(double value, double scale)
{
    return int(std::lround(value * scale));
}

// Creates the missing parent folders first, since QFile does not. A short write counts as a
// failure, not only a failed open.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

// An empty file and an unreadable one both give an empty array, so callers must look at ok to tell
// them apart.
QByteArray ReadFile(const QString& path, bool* ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

// Returns the exit code, so that main can report and stop in one statement.
int Fail(const QString& message)
{
    std::fprintf(stderr, "kelo_skinpack: %s\n", message.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's own name counts as an argument, hence 4 for three parameters.
    if (args.size() != 4)
        return Fail(QStringLiteral("usage: kelo_skinpack <manifest> <source folder> <out folder>"));
    const QString source = args[2];
    const QString out = args[3];
    bool ok = false;
    const QByteArray manifest = ReadFile(args[1], &ok);
    if (!ok)
        return Fail(QStringLiteral("cannot read ") + args[1]);

    // Paths relative to the out folder, in manifest order; each is added only after its file has
    // been written.
    QStringList listed;
    int lineNumber = 0;
    for (const QByteArray& rawLine : manifest.split('\n')) {
        // Counted before blank and comment lines are skipped, so messages give the line's real
        // place in the manifest.
        ++lineNumber;
        const QString line = QString::fromUtf8(rawLine).trimmed();
        // Only a leading # makes a comment; a colour such as #FF0000 as the last field is kept.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Any run of blanks separates fields and there is no quoting, so paths cannot contain
        // spaces.
        const QStringList f = line.split(QRegularExpression(QStringLiteral("\\s+")));
        const QString where = QStringLiteral("%1:%2: ").arg(args[1]).arg(lineNumber);
        if (f[0] == QLatin1String("svg") && (f.size() == 5 || f.size() == 6)) {
            QByteArray svg = ReadFile(source + QLatin1Char('/') + f[1], &ok);
            if (!ok)
                return Fail(where + QStringLiteral("cannot read ") + f[1]);
            // Done on the raw bytes before parsing, because the placeholder is not a colour the
            // renderer would understand.
            svg.replace("@COLOR@", (f.size() == 6 ? f[5] : QString::fromLatin1(kInk)).toLatin1());
            QSvgRenderer renderer(svg);
            if (!renderer.isValid())
                return Fail(where + QStringLiteral("not a valid picture: ") + f[1]);
            for (const SizeClass& c : kClasses) {
                const QSize size(Scaled(f[3].toDouble(), c.scale), Scaled(f[4].toDouble(), c.scale));
                if (size.isEmpty())
                    return Fail(where + QStringLiteral("empty size"));
                QImage image(size, QImage::Format_ARGB32_Premultiplied);
                // A new QImage has undefined pixels, and the picture is blended over them.
                image.fill(Qt::transparent);
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                renderer.render(&painter);
                painter.end();
                const QString relative = QString::fromLatin1(c.name) + QLatin1Char('/') + f[2];
                // QImage::save does not create folders.
                QDir().mkpath(QFileInfo(out + QLatin1Char('/') + relative).absolutePath());
                if (!image.save(out + QLatin1Char('/') + relative, "PNG"))
                    return Fail(where + QStringLiteral("cannot write ") + relative);
                listed.append(relative);
            }
        } else if (f[0] == QLatin1String("conf") && f.size() == 3) {
            const QByteArray text = ReadFile(source + QLatin1Char('/') + f[1], &ok);
            if (!ok)
                return Fail(where + QStringLiteral("cannot read ") + f[1]);
            static const QRegularExpression token(QStringLiteral("\\{\\{([0-9.]+|CLASS)\\}\\}"));
            for (const SizeClass& c : kClasses) {
                QString result;
                const QString input = QString::fromUtf8(text);
                // End of the previous token in the input. With "w={{10}};" at scale 1.5 the loop
                // appends "w=" and "15", and the tail after it adds ";".
                int last = 0;
                auto it = token.globalMatch(input);
                while (it.hasNext()) {
                    const QRegularExpressionMatch m = it.next();
                    result += input.mid(last, m.capturedStart() - last);
                    result += m.captured(1) == QLatin1String("CLASS") ? QString::fromLatin1(c.name)
                                                                      : QString::number(Scaled(m.captured(1).toDouble(), c.scale));
                    last = m.capturedEnd();
                }
                // Without any token this copies the whole text.
                result += input.mid(last);
                const QString relative = QString::fromLatin1(c.name) + QLatin1Char('/') + f[2];
                if (!WriteFile(out + QLatin1Char('/') + relative, result.toUtf8()))
                    return Fail(where + QStringLiteral("cannot write ") + relative);
                listed.append(relative);
            }
        } else {
            return Fail(where + QStringLiteral("unknown line"));
        }
    }
    // The list lies in the out folder itself, so the same relative path finds the file on disk and
    // names the resource.
    QByteArray qrc = "<RCC>\n<qresource prefix=\"/\">\n";
    for (const QString& relative : listed)
        qrc += "<file>" + relative.toUtf8() + "</file>\n";
    qrc += "</qresource>\n</RCC>\n";
    // Written last: a run that fails earlier leaves any existing list untouched, though some skin
    // files may already be replaced.
    if (!WriteFile(out + QStringLiteral("/KeloMobile.qrc"), qrc))
        return Fail(QStringLiteral("cannot write the resource list"));
    return 0;
}
