#include "theme/fonts.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QResource>

namespace wendrel::gui {

namespace {

constexpr QLatin1StringView fallbackFamily("Space Grotesk");

// A font's bytes as the resource holds them, without a copy when they are stored
// unpacked: the resources live as long as the program, and the font database
// keeps what it is given.
QByteArray resourceBytes(const QString& path)
{
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression)
        return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size());
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString addEmbeddedFonts()
{
    QString family;
    // Sorted, so the first family is the same on every start. A name filter would
    // compile a regular expression, a good part of this at start-up.
    const QDir dir(QStringLiteral(":/wendrel/fonts"));
    for (const QString& file : dir.entryList(QDir::Files, QDir::Name)) {
        if (!file.endsWith(QLatin1String(".ttf")))
            continue;
        const int id = QFontDatabase::addApplicationFontFromData(resourceBytes(dir.filePath(file)));
        if (id < 0)
            continue;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (family.isEmpty() && !families.isEmpty())
            family = families.first();
    }
    return family.isEmpty() ? QString(fallbackFamily) : family;
}

} // namespace

QString registerAppFonts()
{
    static const QString family = addEmbeddedFonts();
    return family;
}

} // namespace wendrel::gui
