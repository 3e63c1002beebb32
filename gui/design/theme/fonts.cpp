#include "theme/fonts.h"

#include <QDir>
#include <QFontDatabase>

namespace wendrel::gui {

namespace {

const QString fallbackFamily = QStringLiteral("Space Grotesk");

QString addEmbeddedFonts()
{
    QString family;
    const QDir dir(QStringLiteral(":/wendrel/fonts"));
    for (const QString& file : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files)) {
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
