#pragma once

#include <QString>
#include <optional>
#include <string>

class CSquadMemberStateMachineView;
class CWaypointNetworkView;

// Pictures of what the panes show, at the panes' own scale: the state-machine diagram at its drawing's
// extent, and the network view's whole drawing area (25 pixels to a world unit), grown to take in the whole
// world where that reaches beyond the area. PNG is the pixels as the pane paints them; SVG keeps lines,
// shapes and text as drawing elements.
enum class PictureFormat { kPng, kSvg };

// The file dialog's filter, PNG first.
QString PictureFileFilter();
// The format a file name asks for by its suffix (either case); empty for any other name.
std::optional<PictureFormat> PictureFormatOf(const QString& path);
// `path` with the suffix of the filter the user chose added when it has no picture suffix of its own.
QString WithPictureSuffix(const QString& path, const QString& selectedFilter);

// The largest picture written as pixels; a larger drawing is refused with a message rather than attempted.
inline constexpr long long kMaxPicturePixels = 1LL << 27;
inline constexpr int kMaxPictureSide = 32767;

// Write the picture to `path` in the format its suffix names. The file is replaced only once the new picture
// is complete. False with `error` set when there is nothing to draw, the suffix names no format, the drawing
// is too large, or the file cannot be written.
bool ExportDiagram(const CSquadMemberStateMachineView& view, const QString& path, std::string& error);
bool ExportWorld(CWaypointNetworkView& view, const QString& path, std::string& error);
