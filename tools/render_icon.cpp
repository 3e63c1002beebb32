// Build-time tool: draws an SVG icon into raw square images, so that no program
// parses SVG on its way to its first frame. Two forms:
//
//   render_icon ICON.svg OUTPUT_PREFIX SIZE...
//     <prefix>-<size>.argb per size: size x size 32-bit premultiplied ARGB words
//     in the machine's byte order, row by row. The program sets its window icon
//     from these: a window manager asks for several sizes when the window
//     appears, and drawing them from SVG then would mean loading the SVG icon
//     engine and parsing the file on every start; decoding PNG files would make
//     Qt load every image format plugin it has.
//
//   render_icon --coverage ICON.svg OUTPUT_FILE SIDE...
//     One file holding, per side: the side as two bytes, most significant first,
//     then side x side bytes, row by row, each the alpha of the icon drawn in
//     black. The controls colour their icons from these (controls/icons.cpp).
//
// Both draw as the controls do at run time: antialiased, scaled to the square.
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

QImage draw(QSvgRenderer& renderer, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    return image;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        return true;
    std::fprintf(stderr, "render_icon: cannot write %s\n", qPrintable(path));
    return false;
}

QByteArray coverage(const QImage& image)
{
    QByteArray bytes;
    const int side = image.width();
    bytes.append(static_cast<char>(side >> 8));
    bytes.append(static_cast<char>(side & 0xFF));
    for (int y = 0; y < side; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < side; ++x)
            bytes.append(static_cast<char>(qAlpha(line[x])));
    }
    return bytes;
}

} // namespace

int main(int argc, char* argv[])
{
    const bool asCoverage = argc > 1 && std::strcmp(argv[1], "--coverage") == 0;
    const int first = asCoverage ? 2 : 1;
    if (argc - first < 3) {
        std::fprintf(stderr, "usage: render_icon ICON.svg OUTPUT_PREFIX SIZE...\n"
                             "       render_icon --coverage ICON.svg OUTPUT_FILE SIDE...\n");
        return EXIT_FAILURE;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[first]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render_icon: cannot read %s\n", argv[first]);
        return EXIT_FAILURE;
    }
    const QString output = QString::fromLocal8Bit(argv[first + 1]);
    std::vector<int> sizes;
    for (int i = first + 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        // The coverage form keeps each side in two bytes.
        if (size <= 0 || size > 0xFFFF) {
            std::fprintf(stderr, "render_icon: not a size: %s\n", argv[i]);
            return EXIT_FAILURE;
        }
        sizes.push_back(size);
    }

    if (asCoverage) {
        QByteArray bytes;
        for (int side : sizes)
            bytes.append(coverage(draw(renderer, side)));
        return writeFile(output, bytes) ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    for (int size : sizes) {
        const QImage image = draw(renderer, size);
        const QByteArray pixels(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
        if (!writeFile(output + QLatin1Char('-') + QString::number(size) + QStringLiteral(".argb"), pixels))
            return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
