#pragma once

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "math/math.h"
#include "network/unique_id.h"
#include "network/waypoint.h"
#include "network/wpn_writer.h"

class QAction;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class QPainter;
class QUndoStack;
class QWidget;
class CPrivateFolder;
class CWaypointNetworkView;

// The network as the edit mode holds it between edits: copies of the waypoints and points of interest,
// by id, written out whole whenever the world is to have them.
struct NetworkDraft {
    std::map<UniqueId, cWaypoint> waypoints;
    std::map<UniqueId, wpn::PointRecord> points;

    // The .wpn text of the draft; false with `error` when some number cannot be written.
    bool Write(std::string& text, std::string& error) const;
};

// Edit mode of the network view (View / Edit Network, E). The mouse changes the network:
//   drag a waypoint: moves it; drag a point of interest: moves it;
//   Ctrl+drag from a waypoint, or a drag from the small handle at its right: an edge to the waypoint it is
//     let go over, one-way; with Shift held when it is let go, both ways;
//   double-click on empty ground: a new waypoint there;
//   right-click: a menu for what is under the pointer (a waypoint: delete it, make it or unmake it a point
//     of interest; an edge: open or close it, make it two-way, delete it; empty ground: add a waypoint or a
//     point of interest there; a point of interest: delete it).
// Every gesture is one command on the undo stack. After each one (and each undo or redo) the world is given
// the edited network the way File / Open gives it a file: the squad re-plans, and the run's journal records
// the network's bytes, so time travel and run files stay exact. A gesture, undo or redo whose network the
// run's journal has no room for is refused with the reason before anything changes: neither the draft nor
// the undo stack keeps it. Save Network writes the .wpn file (through a
// temporary file and a rename, the previous version kept as FILE~).
class CNetworkEditMode : public QObject {
public:
    enum class UnsavedAnswer { kSave, kDiscard, kCancel };

    explicit CNetworkEditMode(CWaypointNetworkView& view);
    ~CNetworkEditMode() override;
    CNetworkEditMode(const CNetworkEditMode&) = delete;
    CNetworkEditMode& operator=(const CNetworkEditMode&) = delete;

    void SetActive(bool active);
    bool IsActive() const { return m_active; }

    // Every edit of the network, for Edit / Undo and Redo. While the view has the focus in edit mode, Ctrl+Z
    // and Ctrl+Shift+Z (and Ctrl+Y) act on it directly.
    QUndoStack* GetUndoStack() const { return m_undo.get(); }
    // One step back or forward, after taking in what the world did to the network since the last edit.
    void Undo();
    void Redo();
    // Edits made since the network was read or last saved.
    bool IsModified() const;
    // The .wpn file the edited network is saved to: the one the document last opened, else the scenario's.
    std::string GetFilePath();
    const NetworkDraft& GetDraft();

    // Writes the network to its file (or `path`, which then becomes its file). False with `error` when it
    // cannot be written; the edits stay, unsaved, and the file stays as it was.
    bool Save(std::string& error);
    bool SaveAs(const std::string& path, std::string& error);
    // The commands of the File menu: a failure is reported through m_reportProblem; Save As asks for the
    // file through m_chooseSavePath.
    bool SaveCommand();
    bool SaveAsCommand();
    // Before another network replaces this one: true when there is nothing unsaved, or the user saved it or
    // gave it up; false (and nothing changes) when the user cancelled or the save failed.
    bool MayReplaceNetwork();

    // The edits the gestures make, for whoever drives them by id (a test, a script of the window). Each is
    // one undo step and gives the world the edited network; false when it changes nothing.
    bool MoveWaypoint(const UniqueId& id, const Vector3& to);
    // The new waypoint's id, or the null id when there is no network to add to. It takes the radius,
    // orientation and blind data (the colour a member shows there) of the nearest waypoint.
    UniqueId AddWaypoint(const Vector3& at);
    bool DeleteWaypoint(const UniqueId& id);  // with every edge from and to it
    bool Connect(const UniqueId& from, const UniqueId& to, bool bothWays);
    // Every edge between the two waypoints, whichever way it runs.
    bool SetEdgesOpen(const UniqueId& a, const UniqueId& b, bool open);
    bool DeleteEdges(const UniqueId& a, const UniqueId& b);
    UniqueId AddPoint(const Vector3& at);
    bool MovePoint(const UniqueId& id, const Vector3& to);
    bool DeletePoint(const UniqueId& id);
    // A point of interest on the waypoint (its centre within the waypoint's radius) goes; with none there,
    // one is made at the waypoint's centre.
    bool TogglePointAt(const UniqueId& waypoint);
    // The points of interest on a waypoint.
    std::vector<UniqueId> PointsOn(const UniqueId& waypoint);

    // What lies under a point of the view's viewport (the null id for nothing); an edge by its two ends.
    UniqueId WaypointAt(const QPoint& viewport);
    UniqueId PointAt(const QPoint& viewport);
    bool EdgeAt(const QPoint& viewport, UniqueId& a, UniqueId& b);
    // Where the small connecting handle of a waypoint is drawn, in viewport pixels.
    QPointF ConnectHandle(const cWaypoint& waypoint) const;
    QPointF ToWorld(const QPoint& viewport) const;
    QPointF ToViewport(const Vector3& world) const;

    // Asked before unsaved edits would be lost; the default asks in a box.
    std::function<UnsavedAnswer(const QString& file)> m_askUnsaved;
    // The file of Save Network As; an empty text cancels. The default is a file dialog.
    std::function<QString(const QString& suggested)> m_chooseSavePath;
    // Tells the user what failed; the default shows a warning box.
    std::function<void(const QString& text)> m_reportProblem;
    // Shows the right-click menu and returns the entry chosen (null: none). The default runs the menu.
    std::function<QAction*(QMenu& menu, const QPoint& global)> m_execMenu;
    // Told when edit mode is turned on or off, so the menu's tick follows.
    std::function<void(bool active)> m_onActiveChanged;

    // The window whose closing must ask about unsaved edits first.
    void WatchClosing(QWidget& window);
    // Paints the mode's marks (banner, handles, what the pointer is over, the gesture in progress) over the
    // viewport; the overlay calls it.
    void Paint(QPainter& painter);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class CDraftCommand;
    struct Gesture;
    class CDraftEdit;

    // Brings the draft up to date with the document: after another network was opened, it is read anew
    // and the undo stack starts empty (unless it holds unsaved edits, which are never dropped unasked).
    bool Sync();
    // Gives the world the draft, as File / Open would a file.
    bool Apply();
    // Whether the run takes the draft as it now stands (one more journal entry of its text); when it does
    // not, the user is told why `what` was not done. The text it wrote is what Apply hands over next.
    bool MayHandOver(const QString& what);
    // The gesture's command onto the undo stack, once the run takes it; otherwise the draft is put back and
    // false comes back.
    bool Push(CDraftEdit& edit, const QString& text);
    // Undo (`back`) or Redo, when the run takes the network the step leads to.
    void Step(bool back);
    // The name the world's copy of the draft goes by: the network file's own.
    std::string CopyName() const;
    bool WriteFile(const std::string& path, std::string& error);
    void Report(const QString& text);
    void Refresh();
    bool MousePress(QMouseEvent& event);
    bool MouseMove(QMouseEvent& event);
    bool MouseRelease(QMouseEvent& event);
    bool ContextMenu(const QPoint& at, const QPoint& global);
    bool ShortcutOverride(QKeyEvent& event, bool press);
    double PixelsPerUnit() const;

    CWaypointNetworkView& m_view;
    // The view and its viewport as the event filter meets them, compared and never called into: both pass
    // events through the filter while they are destroyed.
    const QObject* m_viewObject;
    QPointer<QWidget> m_viewport;
    QPointer<QWidget> m_overlay;
    std::unique_ptr<QUndoStack> m_undo;
    NetworkDraft m_draft;
    bool m_loaded = false;
    std::uint64_t m_appliedRevision = 0;
    std::string m_filePath;
    std::unique_ptr<CPrivateFolder> m_folder;
    std::optional<std::string> m_handover;
    bool m_active = false;
    bool m_spaceHeld = false;
    std::unique_ptr<Gesture> m_gesture;
    // What the pointer is over, for the highlight.
    UniqueId m_hoverWaypoint;
    UniqueId m_hoverPoint;
    std::optional<std::pair<UniqueId, UniqueId>> m_hoverEdge;
};
