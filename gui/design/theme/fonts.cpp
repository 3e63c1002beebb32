#include "theme/fonts.h"

#include <QDir>
#include <QFontDatabase>

namespace wendrel::gui {

namespace {

const QString fallbackFamily = QStringLiteral("Space Grotesk");

QString addEmbeddedFonts()
{
    QString family;
    // Sorted, so the first family is the same on every start. A name filter would
    // compile a regular expression, a good part of this at start-up.
    const QDir dir(QStringLiteral(":/wendrel/fonts"));
    for (const QString& file : dir.entryList(QDir::Files, QDir::Name)) {
        if (!file.endsWith(QLatin1String(".ttf")))
            continue;
        const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
        if (id < 0)
            continue;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (family.isEmpty() && !families.isEmpty())
            family = families.first();
    }
    return family.isEmpty() ? fallbackFamily : family;
}

} // namespace

QString registerAppFonts()
{
    static const QString family = addEmbeddedFonts();
    return family;
}

} // namespace wendrel::gui
