// Build-time tool: renders the program's SVG icon into square images, one per size
// given, as raw pixels: <prefix>-<size>.argb holds size x size 32-bit premultiplied
// ARGB words in the machine's byte order, row by row. The program sets its window
// icon from these: a window manager asks for several sizes when the window
// appears, and drawing them from SVG then would mean loading the SVG icon engine
// and parsing the file on every start, before the first frame; decoding PNG files
// would make Qt load every image format plugin it has.
//
//   render_icon ICON.svg OUTPUT_PREFIX SIZE...
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: render_icon ICON.svg OUTPUT_PREFIX SIZE...\n");
        return EXIT_FAILURE;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render_icon: cannot read %s\n", argv[1]);
        return EXIT_FAILURE;
    }
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "render_icon: not a size: %s\n", argv[i]);
            return EXIT_FAILURE;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter);
        }
        const QString path = QString::fromLocal8Bit(argv[2]) + QLatin1Char('-') + QString::number(size)
                             + QStringLiteral(".argb");
        QFile file(path);
        const auto bytes = static_cast<qint64>(image.sizeInBytes());
        if (!file.open(QIODevice::WriteOnly)
            || file.write(reinterpret_cast<const char*>(image.constBits()), bytes) != bytes) {
            std::fprintf(stderr, "render_icon: cannot write %s\n", qPrintable(path));
            return EXIT_FAILURE;
        }
    }
    return EXIT_SUCCESS;
}
