/*
 * Renders a view's drawing to a PNG or SVG file by handing a paint callback to one shared writer.
 * The two export functions take the size and resolution from their view and wrap its drawing
 * method in a lambda, which WritePicture runs before it returns, so capturing the view by
 * reference is enough. WritePicture picks the format from the path's suffix and paints into either
 * an image or an SVG generator. Both branches meet at a single commit, and a return before it
 * leaves an existing file as it was. The error string is written only on failure.
 */
#include "app/shell/picture_export.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QWidget>
#include <cmath>
#include <functional>

#include "app/views/squad_member_state_machine_view.h"
#include "app/views/waypoint_network_view.h"

namespace {

constexpr double kInchesPerMetre = 1.0 / 0.0254;

// A path ending in a slash has no file name part, so the whole path is shown instead of empty
// quotes.
QString DisplayName(const QString& path) {
    return QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
}

// Paints with `paint` onto a picture of `size` in the format of `path`, text measured at `dpi` (the pane's
// own resolution, so labels come out as large as on screen), and writes it in one piece.
bool WritePicture(const QString& path, const QSize& size, int dpi,
                  const std::function<void(QPainter&)>& paint, std::string& error) {
    const std::optional<PictureFormat> format = PictureFormatOf(path);
    if (!format) {
        error = "\"" + DisplayName(path).toStdString() + "\" names no picture format; use .png or .svg.";
        return false;
    }
    if (size.width() <= 0 || size.height() <= 0) {
        error = "There is nothing to draw.";
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = "Cannot write \"" + path.toStdString() + "\": " + file.errorString().toStdString();
        return false;
    }
    // The side test comes first, then the area test: 32767 x 4096 is 134213632 pixels and passes,
    // while 32767 x 4097 is 134246399 and exceeds 1 << 27.
    if (*format == PictureFormat::kPng) {
        if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide ||
            static_cast<long long>(size.width()) * size.height() > kMaxPicturePixels) {
            error = "The picture would be " + std::to_string(size.width()) + " x " +
                    std::to_string(size.height()) +
                    " pixels, too large for a PNG file; SVG has no such limit.";
            file.cancelWriting();
            return false;
        }
        // At four bytes a pixel the largest permitted image takes about 512 MiB; a failed
        // allocation shows up as a null image.
        QImage image(size, QImage::Format_RGB32);
        if (image.isNull()) {
            error = "There is not enough memory for a picture of " + std::to_string(size.width()) + " x " +
                    std::to_string(size.height()) + " pixels.";
            file.cancelWriting();
            return false;
        }
        // 96 dpi gives 3779.53, rounded to 3780. It must be set before the painter starts, because
        // fonts sized in points are scaled by the image's resolution.
        const int dotsPerMetre = static_cast<int>(std::lround(dpi * kInchesPerMetre));
        image.setDotsPerMeterX(dotsPerMetre);
        image.setDotsPerMeterY(dotsPerMetre);
        // A new QImage holds uninitialised pixels, so the background has to be filled before
        // painting.
        image.fill(Qt::white);
        {
            // The inner scope ends the painter before the image is encoded.
            QPainter painter(&image);
            paint(painter);
        }
        if (!image.save(&file, "PNG")) {
            error = "Cannot write \"" + path.toStdString() + "\": the PNG encoder failed.";
            file.cancelWriting();
            return false;
        }
    } else {
        QSvgGenerator generator;
        generator.setOutputDevice(&file);
        generator.setSize(size);
        generator.setViewBox(QRect(QPoint(0, 0), size));
        generator.setResolution(dpi);
        generator.setTitle(QFileInfo(path).completeBaseName());
        generator.setDescription(QStringLiteral("Drawn by Trellwick"));
        QPainter painter;
        if (!painter.begin(&generator)) {
            error = "Cannot write \"" + path.toStdString() + "\": the SVG writer could not start.";
            file.cancelWriting();
            return false;
        }
        paint(painter);
        // Ending the painter makes the generator write out the document, so this has to come
        // before the commit.
        painter.end();
    }
    // Write errors that QSaveFile met earlier also make the commit fail, so they are reported
    // here.
    if (!file.commit()) {
        error = "Cannot write \"" + path.toStdString() + "\": " + file.errorString().toStdString();
        return false;
    }
    return true;
}

}  // namespace

QString PictureFileFilter() {
    return QStringLiteral("PNG Images (*.png);;SVG Images (*.svg)");
}

// Only the part after the last dot counts: "map.svg.PNG" is a PNG.
std::optional<PictureFormat> PictureFormatOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png")) {
        return PictureFormat::kPng;
    }
    if (suffix == QLatin1String("svg")) {
        return PictureFormat::kSvg;
    }
    return std::nullopt;
}

// An unrecognised suffix is kept and extended, so "map.txt" with the SVG filter becomes
// "map.txt.svg". The test relies on the "*.svg" text in PictureFileFilter; a filter without it
// yields ".png".
QString WithPictureSuffix(const QString& path, const QString& selectedFilter) {
    if (path.isEmpty() || PictureFormatOf(path)) {
        return path;
    }
    return path + (selectedFilter.contains(QLatin1String("*.svg")) ? QStringLiteral(".svg")
                                                                   : QStringLiteral(".png"));
}

bool ExportDiagram(const CSquadMemberStateMachineView& view, const QString& path, std::string& error) {
    const QSize size = view.GetDiagramSize();
    // Checked ahead of WritePicture so that the user gets this specific message rather than its
    // general one.
    if (size.isEmpty()) {
        error =
            "There is no diagram to export yet: it appears once the watched entity's state changes, or "
            "when an entity is picked.";
        return false;
    }
    return WritePicture(
        path, size, view.viewport()->logicalDpiY(),
        [&view](QPainter& painter) { view.PaintDiagram(painter); }, error);
}

bool ExportWorld(CWaypointNetworkView& view, const QString& path, std::string& error) {
    return WritePicture(
        path, view.GetWorldPictureSize(), view.viewport()->logicalDpiY(),
        [&view](QPainter& painter) { view.DrawWorld(painter); }, error);
}
